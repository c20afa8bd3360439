#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// The host's request for a rewarded video. Fields stay writable after construction and are not clamped then;
// the conversion and the loader apply their own bounds.
struct QORRewardedVideoLoadRequest {
    std::string mediaSiteId{};
    std::string tagId{};
    platform::ui::Size size{};
    std::int64_t imageCount = 1;
    std::optional<std::int64_t> bidfloor{};
    std::int64_t dplink = 0;
    // Seconds; the loader waits at least 0.1 s.
    double timeout = 5;
    // Seconds; at least 1 (NaN gives 1) when constructed.
    double showTimeout = 1;
    // When present, the ad's skip offset, over the policy and the strategy.
    std::optional<std::int64_t> skipAfterSeconds{};
    // Absent: every switch on, then the strategy's.
    std::optional<QORVideoPlaybackConfig> playbackConfig{};

    QORRewardedVideoLoadRequest(std::string mediaSiteId, std::string tagId, platform::ui::Size size,
                                std::int64_t imageCount, std::optional<std::int64_t> bidfloor, std::int64_t dplink,
                                double timeout, double showTimeout, std::optional<std::int64_t> skipAfterSeconds,
                                std::optional<QORVideoPlaybackConfig> playbackConfig);

    // The load request of ad type 4: each side truncated (0 when not finite or out of range, else at least 1),
    // the image count at least 1, a new lower-case UUID as impression id on every call.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORRewardedVideoLoadRequest&) const = default;
};

// A show timeout as the records keep it: at least 1 s, NaN counting as 1 s.
inline double rewardedShowTimeout(double seconds) { return seconds >= 1.0 ? seconds : 1.0; }

}  // namespace qor
