// Public: the host's requests for a video and a full-screen video ad.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/network/AdLoadRequest.h"

namespace qor {

// The host's request for a video ad, built by field name:
//     QORVideoAdLoadRequest{.mediaSiteId = "…", .tagId = "…", .width = 1280, .height = 720}
// Every field has a default, so a request that names only some of them compiles cleanly with warnings on. Stored
// and sent as given.
struct QORVideoAdLoadRequest {
    // The placement's media site id.
    std::string mediaSiteId{};
    // The placement (tag) id within the media site.
    std::string tagId{};
    // The creative size wanted, sent as given.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Images wanted, sent as given.
    std::int64_t imageCount = 0;
    // The lowest price the host accepts for the ad, in fen (hundredths of a yuan). Absent: no floor (the
    // second-generation route also reads a floor below 1 as none).
    std::optional<std::int64_t> bidfloor{};
    // Whether the app opens deep links: 1 asks the ad service for ads whose click may open an app by deep link,
    // 0 for none. Sent as given; on the second-generation route 1 fails a load whose placement allows none.
    std::int64_t dplink = 0;
    // The ad service's numeric ad type the request carries: 6 video, 7 full-screen video.
    std::int64_t apiAdType = 6;
    // Autoplay, mute and resume of the shown video. Absent: the SDK's defaults apply when the bid is mapped; never
    // part of the ad request.
    std::optional<QORVideoPlaybackConfig> playbackConfig{};

    // The load request of `apiAdType` with a new lower-case UUID as impression id on every call.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORVideoAdLoadRequest&) const = default;
};

// The host's request for a full-screen video ad, built by field name like the video one; every field has a
// default. It loads as a video request of ad type 7.
struct QORFullScreenVideoAdLoadRequest {
    // The placement's media site id.
    std::string mediaSiteId{};
    // The placement (tag) id within the media site.
    std::string tagId{};
    // The creative size wanted, sent as given.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Images wanted, sent as given.
    std::int64_t imageCount = 0;
    // The lowest price the host accepts for the ad, in fen (hundredths of a yuan). Absent: no floor (the
    // second-generation route also reads a floor below 1 as none).
    std::optional<std::int64_t> bidfloor{};
    // Whether the app opens deep links: 1 asks the ad service for ads whose click may open an app by deep link,
    // 0 for none. Sent as given; on the second-generation route 1 fails a load whose placement allows none.
    std::int64_t dplink = 0;
    // Autoplay, mute and resume of the shown video. Absent: the SDK's defaults.
    std::optional<QORVideoPlaybackConfig> playbackConfig{};

    // The same fields with ad type 7.
    QORVideoAdLoadRequest toVideoAdLoadRequest() const;

    bool operator==(const QORFullScreenVideoAdLoadRequest&) const = default;
};

}  // namespace qor
