// Public: the rules of a rewarded video: skip, self-close and reward.
#pragma once

#include <cstdint>
#include <optional>

namespace qor {

// The rules of a rewarded video: when the skip button appears, whether the ad closes itself once the reward is
// granted, and when and how often a reward is granted (no per-session limit when absent).
struct QORRewardedVideoPolicy {
    std::int64_t skipAfterSeconds = 15;
    bool autoCloseAfterReward = false;
    bool skipEnabled = true;
    bool rewardOnVideoComplete = true;
    std::optional<std::int64_t> maxRewardPerSession;

    // The host's way to build one: a negative skip offset becomes 0. Aggregate initialisation stores the fields
    // as given (the loader clamps again, so a configuration's copy may carry any value).
    static QORRewardedVideoPolicy make(std::int64_t skipAfterSeconds, bool autoCloseAfterReward, bool skipEnabled,
                                       bool rewardOnVideoComplete, std::optional<std::int64_t> maxRewardPerSession) {
        return QORRewardedVideoPolicy{.skipAfterSeconds = skipAfterSeconds < 0 ? 0 : skipAfterSeconds,
                                      .autoCloseAfterReward = autoCloseAfterReward,
                                      .skipEnabled = skipEnabled,
                                      .rewardOnVideoComplete = rewardOnVideoComplete,
                                      .maxRewardPerSession = maxRewardPerSession};
    }

    bool operator==(const QORRewardedVideoPolicy&) const = default;
};

}  // namespace qor
