// Internal: video ads, companions and breaks for the in-stream tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORVASTInlineDocument.h"
#include "qor/formats/instream/QORContentVideoSchedule.h"
#include "qor/response/AdResponse.h"
#include "qor/video/QORVideoAdData.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor::instream_testing {

// A playable video ad whose bid, request and video URL the test chooses.
inline QORVideoAdData videoAd(const std::string& bidId, const std::string& url = "https://v.example.com/ad.mp4",
                              std::optional<QORVASTInlineDocument> vast = std::nullopt) {
    // The bid is mapped with a fixed https video URL, and the test's own URL replaces it only
    // afterwards. That keeps the mapping independent of the argument, so a test can ask for an ad
    // whose URL validation refuses.
    Bid bid = Bid::make({.id = bidId,
                         .impid = "imp-" + bidId,
                         .title = "Ad " + bidId,
                         .desc = "In-stream",
                         .video = VideoAsset{.url = "https://v.example.com/ad.mp4"}});
    QORVideoAdData ad = *QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::nullopt);
    // Written after the mapping, so the ad holds the exact text the test passed, blanks included.
    ad.bidId = bidId;
    ad.videoAsset.url = url;
    ad.vastMetadata = std::move(vast);
    return ad;
}

// The id ends up in each URL, so a test can tell from a tracking or landing URL which companion it
// belongs to: id c1 gives paths ending in /track/cv/c1 and /landing/c1.
inline QORVASTCompanionAd companion(const std::string& id, const std::string& host = "media.qor.test") {
    return QORVASTCompanionAd{.id = id,
                              .width = 300,
                              .height = 250,
                              .imageURL = "https://" + host + "/companion/" + id + ".png",
                              .mimeType = "image/png",
                              .clickThroughURL = "https://" + host + "/landing/" + id,
                              .creativeViewTrackingURLs = {"https://" + host + "/track/cv/" + id},
                              .clickTrackingURLs = {"https://" + host + "/track/click/" + id}};
}

inline QORContentVideoAdBreak singleBreak(const std::string& id, QORContentVideoAdBreakPosition position,
                                          const std::string& url = "https://v.example.com/ad.mp4") {
    // The bid id derives from the break id, so break mid carries bid-mid.
    return QORContentVideoAdBreak(id, position, videoAd("bid-" + id, url));
}

// A break of `count` pod ads "<id>-1"… with bids "bid-<id>-1"…
inline QORContentVideoAdBreak podBreak(const std::string& id, QORContentVideoAdBreakPosition position, int count,
                                       const std::string& url = "https://v.example.com/ad.mp4") {
    std::vector<QORContentVideoPodAd> pod;
    // The same number, starting at 1, ends the name and is passed on as the pod ad's second
    // argument.
    for (int i = 1; i <= count; ++i) {
        const std::string n = id + "-" + std::to_string(i);
        pod.emplace_back(n, i, videoAd("bid-" + n, url));
    }
    // Callers must pass values that make accepts, since its result is dereferenced here.
    return *QORContentVideoAdBreak::make(id, position, std::move(pod));
}

}  // namespace qor::instream_testing
