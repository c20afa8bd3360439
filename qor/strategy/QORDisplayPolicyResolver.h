// Internal: how format code reads a decision's display, frequency and fallback policies.
#pragma once

#include <cstdint>
#include <optional>

#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/base/QORExposureConfig.h"
#include "qor/base/QORRewardedVideoPolicy.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

// How the format and display code read a decision's display, frequency and fallback policies: each function
// overlays the decision on a value the caller already has. Without a decision the caller's value stands.
struct QORDisplayPolicyResolver {
    // Threshold from the display policy, else the fallback default, clamped to 0.01...1 (NaN gives 0.01);
    // duration from the display policy, else the fallback default, in seconds and at least 0.1.
    static QORExposureConfig exposureConfig(const QORExposureConfig& base, const QORAdLoadDecision* decision);
    static QORVideoPlaybackConfig videoPlaybackConfig(const QORVideoPlaybackConfig& base,
                                                      const QORAdLoadDecision* decision);
    // The request's policy, else the configured one, with the decision's interval and limits; the minimum
    // interval is at least 1 s and the interval at least the minimum.
    static QORBannerRefreshPolicy bannerRefreshPolicy(const std::optional<QORBannerRefreshPolicy>& request,
                                                      const QORBannerRefreshPolicy& configDefault,
                                                      const QORAdLoadDecision* decision);
    static bool closeEnabled(bool defaultValue, const QORAdLoadDecision* decision);
    // The policy's show timeout raised to at least 1 s, else the request's.
    static double showTimeoutSeconds(double requestValue, const QORAdLoadDecision* decision);
    // The policy's countdown truncated to whole seconds, at least 1, else the request's.
    static std::int64_t splashCountdownSeconds(std::int64_t requestValue, const QORAdLoadDecision* decision);
    // With `ignoresRemoteRewardGates`, a reward needs a completed video and has no per-session limit whatever
    // the decision says.
    static QORRewardedVideoPolicy rewardedPolicy(const QORRewardedVideoPolicy& base, const QORAdLoadDecision* decision,
                                                 bool ignoresRemoteRewardGates);
};

}  // namespace qor
