#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/display/QORNativeAdRenderMode.h"
#include "qor/network/AdLoadRequest.h"

namespace qor {

// The host's request for a native ad.
struct QORNativeAdLoadRequest {
    std::string mediaSiteId{};
    std::string tagId{};
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t imageCount = 0;
    std::optional<std::int64_t> bidfloor{};
    // The deep-link support flag as the ad request carries it.
    std::int64_t dplink = 0;
    QORNativeAdRenderMode renderMode = QORNativeAdRenderMode::sdkTemplate;

    // The load request of ad type 1 with a new lower-case UUID as impression id on every call; rendered by the
    // app when the host renders, else by the SDK's templates, which the strategy may style unless the ad is
    // image-only.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORNativeAdLoadRequest&) const = default;
};

// The host's request for a poster ad.
struct QORPosterAdLoadRequest {
    std::string mediaSiteId{};
    std::string tagId{};
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::int64_t> bidfloor{};
    std::int64_t dplink = 0;

    // The load request of ad type 8 for one image, with a new lower-case UUID as impression id on every call.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORPosterAdLoadRequest&) const = default;
};

}  // namespace qor
