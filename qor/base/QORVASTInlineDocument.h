// Public: a parsed inline VAST document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor {

// One image companion of an inline VAST ad, every URL a safe https URL.
struct QORVASTCompanionAd {
    std::string id;
    std::int64_t width = 0;   // 1 to 8192
    std::int64_t height = 0;  // 1 to 8192
    std::string imageURL;
    std::string mimeType;  // image/jpeg, image/png, image/gif or image/webp
    std::optional<std::string> clickThroughURL;
    std::vector<std::string> creativeViewTrackingURLs;  // at most 50
    std::vector<std::string> clickTrackingURLs;         // at most 50

    bool operator==(const QORVASTCompanionAd&) const = default;
};

// One inline ad of a VAST document.
struct QORVASTInlineAd {
    std::string adId;
    std::optional<std::int64_t> sequence;          // at least 1
    std::int64_t durationSeconds = 1;              // rounded up, at least 1
    std::optional<std::int64_t> skipAfterSeconds;  // rounded up
    std::vector<QORVASTCompanionAd> companions;    // at most 20

    bool operator==(const QORVASTInlineAd&) const = default;
};

// A parsed inline VAST document. A bid may carry one; it never travels in the JSON ad response.
struct QORVASTInlineDocument {
    // Ascending by sequence (an ad without one counts as 1).
    std::vector<QORVASTInlineAd> ads;

    // At least two ads, each with a sequence.
    bool isAdPod() const {
        if (ads.size() < 2) return false;
        for (const auto& ad : ads) {
            if (!ad.sequence) return false;
        }
        return true;
    }

    bool operator==(const QORVASTInlineDocument&) const = default;
};

}  // namespace qor
