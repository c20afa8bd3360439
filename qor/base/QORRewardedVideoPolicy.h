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

    bool operator==(const QORRewardedVideoPolicy&) const = default;
};

}  // namespace qor
