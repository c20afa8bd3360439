// Public: the host's request for a rewarded video.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// The host's request for a rewarded video, built by field name:
//     QORRewardedVideoLoadRequest{.mediaSiteId = "…", .tagId = "…", .size = {1080, 1920}, .showTimeout = 60}
// Every field has a default, so a request that names only some of them compiles cleanly with warnings on. Fields
// are stored as given; the conversion and the loader apply their own bounds.
struct QORRewardedVideoLoadRequest {
    // The placement's media site id.
    std::string mediaSiteId{};
    // The placement (tag) id within the media site.
    std::string tagId{};
    // Points; the ad request carries whole sides.
    platform::ui::Size size{};
    // Images wanted; the ad request asks for at least 1.
    std::int64_t imageCount = 1;
    // The lowest price the host accepts for the ad, in fen (hundredths of a yuan). Absent: no floor (the
    // second-generation route also reads a floor below 1 as none).
    std::optional<std::int64_t> bidfloor{};
    // Whether the app opens deep links: 1 asks the ad service for ads whose click may open an app by deep link,
    // 0 for none. Sent as given; on the second-generation route 1 fails a load whose placement allows none.
    std::int64_t dplink = 0;
    // Seconds the load may take before it ends with the status timeout; the loader waits at least 0.1 s.
    double timeout = 3;
    // Seconds from the start of the display after which the shown ad closes itself, played to its end or not:
    // the delegate hears rewardedVideoDidFinish with autoClosed, and a reward not yet earned is not given. Keep it
    // longer than the video. The loader raises it to at least 1 (NaN to 1); the placement's policy may replace it.
    double showTimeout = 60;
    // Seconds of playback before the user may skip; when present, over the placement's policy and the strategy.
    std::optional<std::int64_t> skipAfterSeconds{};
    // Absent: every switch on, then the strategy's.
    std::optional<QORVideoPlaybackConfig> playbackConfig{};

    // The load request of ad type 4: each side truncated (0 when not finite or out of range, else at least 1),
    // the image count at least 1, a new lower-case UUID as impression id on every call.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORRewardedVideoLoadRequest&) const = default;
};

// A show timeout as the loader and the display model keep it: at least 1 s, NaN counting as 1 s.
inline double rewardedShowTimeout(double seconds) { return seconds >= 1.0 ? seconds : 1.0; }

}  // namespace qor
