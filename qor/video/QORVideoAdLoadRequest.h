#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/network/AdLoadRequest.h"

namespace qor {

// The host's request for a video ad.
struct QORVideoAdLoadRequest {
    std::string mediaSiteId{};
    std::string tagId{};
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t imageCount = 0;
    std::optional<std::int64_t> bidfloor{};
    std::int64_t dplink = 0;
    // The ad service's numeric ad type the request carries: 6 video, 7 full-screen video.
    std::int64_t apiAdType = 6;
    // Absent: the SDK's defaults apply when the bid is mapped; never part of the ad request.
    std::optional<QORVideoPlaybackConfig> playbackConfig{};

    // The load request of `apiAdType` with a new lower-case UUID as impression id on every call.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORVideoAdLoadRequest&) const = default;
};

// The host's request for a full-screen video ad; it loads as a video request of ad type 7.
struct QORFullScreenVideoAdLoadRequest {
    std::string mediaSiteId{};
    std::string tagId{};
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t imageCount = 0;
    std::optional<std::int64_t> bidfloor{};
    std::int64_t dplink = 0;
    std::optional<QORVideoPlaybackConfig> playbackConfig{};

    // The same fields with ad type 7.
    QORVideoAdLoadRequest toVideoAdLoadRequest() const;

    bool operator==(const QORFullScreenVideoAdLoadRequest&) const = default;
};

}  // namespace qor
