// Internal: bids, requests and models for the rewarded tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadRequest.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor::rewarded_testing {

// A bid with a playable video at `videoUrl` (none when empty).
inline Bid videoBid(std::string id, std::optional<std::int64_t> price = std::nullopt,
                    std::string videoUrl = "https://cdn.example.com/v.mp4") {
    Bid bid = Bid::make({.id = std::move(id), .price = price, .title = "Title", .desc = "Desc"});
    // An empty URL leaves bid.video unset, which is different from a video with an empty URL.
    if (!videoUrl.empty()) {
        VideoAsset video;
        video.url = std::move(videoUrl);
        video.w = 720;
        video.h = 1280;
        // What the bid states, not how long a test's video plays: the show tests script 10 s for
        // the same bid.
        video.duration = 30;
        bid.video = video;
    }
    return bid;
}

// Only the load timeout varies; showTimeout stays at 10, so a test that shortens the load leaves
// the show alone.
inline QORRewardedVideoLoadRequest rewardedRequest(double timeout = 2.0) {
    return {.mediaSiteId = "ms-rv", .tagId = "tag-rv", .size = {1080, 1920}, .timeout = timeout, .showTimeout = 10};
}

// Skipping waits 15 s here, while rewardedModel below sets 0. A test that moves from one to the
// other changes when a skip is possible.
inline QORRewardedVideoPolicy defaultRewardedPolicy() {
    return QORRewardedVideoPolicy{.skipAfterSeconds = 15,
                                  .autoCloseAfterReward = false,
                                  .skipEnabled = true,
                                  .rewardOnVideoComplete = true,
                                  .maxRewardPerSession = {}};
}

// A mapped model of the bid with the given reward settings and no strategy decision.
inline QORRewardedVideoDisplayModel rewardedModel(const Bid& bid, bool rewardOnVideoComplete = true,
                                                  std::optional<std::int64_t> cap = std::nullopt,
                                                  std::string requestId = "req-1", std::string traceId = "trace-1",
                                                  std::optional<QORAdLoadDecision> decision = std::nullopt) {
    // Builds its own policy, so that the reward switch and the cap come from the arguments. With
    // no cap given, maxRewardPerSession stays without a value.
    auto model =
        QORRewardedVideoDisplayModelMapper::map(bid, requestId, traceId, 10, 5, QORVideoPlaybackConfig{},
                                                QORRewardedVideoPolicy{.skipAfterSeconds = 0,
                                                                       .autoCloseAfterReward = false,
                                                                       .skipEnabled = true,
                                                                       .rewardOnVideoComplete = rewardOnVideoComplete,
                                                                       .maxRewardPerSession = cap},
                                                decision);
    // Dereferenced unchecked: the bid has to be one that the mapper accepts, such as videoBid with
    // its default URL.
    return *model;
}

}  // namespace qor::rewarded_testing
