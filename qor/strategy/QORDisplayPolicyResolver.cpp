/*
 * Computes effective ad settings by overlaying the optional fields of a load decision on settings
 * the caller supplies. The functions hold no state and don't call one another. For a given
 * setting, the first source that has a value wins, with the display policy ahead of the fallback
 * defaults where both offer one, and the caller's value last. Numeric results are then raised to a
 * minimum where one applies. These limits belong mostly to the decision path, so a caller's value
 * can pass through unchanged without a decision yet be raised when one is present.
 */
#include "qor/strategy/QORDisplayPolicyResolver.h"

#include <algorithm>
#include <cmath>

#include "qor/platform/text/NumberText.h"

namespace qor {

namespace {

// At least `floor`; NaN becomes `floor`.
double atLeast(double value, double floor) { return std::isnan(value) ? floor : std::max(value, floor); }

}  // namespace

QORExposureConfig QORDisplayPolicyResolver::exposureConfig(const QORExposureConfig& base,
                                                           const QORAdLoadDecision* decision) {
    if (decision == nullptr) return base;
    const QORDisplayPolicy& display = decision->displayPolicy;
    const QORFallbackPolicy& fallback = decision->fallbackPolicy;
    QORExposureConfig result = base;
    // With no display value, a fallback of 0.3 beats a base of 0.5. The base is clamped below too,
    // so a base of 0 becomes 0.01 once a decision exists.
    const double ratio =
        display.exposureRatio.value_or(fallback.defaultExposureRatio.value_or(base.visibleRatioThreshold));
    // NaN needs its own test because std::clamp compares with less-than, which is false for NaN,
    // and would return it unchanged.
    result.visibleRatioThreshold = std::isnan(ratio) ? 0.01 : std::clamp(ratio, 0.01, 1.0);
    const auto durationMs =
        display.exposureDurationMs ? display.exposureDurationMs : fallback.defaultExposureDurationMs;
    // 50 ms is 0.05 s and is raised to 0.1, while 1500 ms gives 1.5. When neither policy has a
    // duration, the base duration stays as it is, without the minimum.
    if (durationMs) result.minimumVisibleDuration = std::max(static_cast<double>(*durationMs) / 1000.0, 0.1);
    return result;
}

QORVideoPlaybackConfig QORDisplayPolicyResolver::videoPlaybackConfig(const QORVideoPlaybackConfig& base,
                                                                     const QORAdLoadDecision* decision) {
    if (decision == nullptr) return base;
    const QORDisplayPolicy& display = decision->displayPolicy;
    QORVideoPlaybackConfig result = base;
    result.autoplayEnabled = display.autoPlay.value_or(base.autoplayEnabled);
    result.initialMuted = display.muted.value_or(base.initialMuted);
    result.resumeWhenVisible = display.resumeWhenVisible.value_or(base.resumeWhenVisible);
    return result;
}

QORBannerRefreshPolicy QORDisplayPolicyResolver::bannerRefreshPolicy(
    const std::optional<QORBannerRefreshPolicy>& request, const QORBannerRefreshPolicy& configDefault,
    const QORAdLoadDecision* decision) {
    // The request's policy replaces the configured one as a whole. A field left unset in it is not
    // filled from configDefault.
    const QORBannerRefreshPolicy& base = request ? *request : configDefault;
    if (decision == nullptr) return base;
    const QORDisplayPolicy& display = decision->displayPolicy;
    const auto& frequency = decision->frequencyPolicy;
    const double intervalCandidate = display.refreshIntervalSeconds.value_or(
        decision->fallbackPolicy.defaultBannerRefreshIntervalSeconds.value_or(base.interval));
    const double minimumCandidate =
        frequency && frequency->minRefreshIntervalSeconds ? *frequency->minRefreshIntervalSeconds : base.minInterval;
    QORBannerRefreshPolicy result;
    result.isEnabled = base.isEnabled;
    result.minInterval = atLeast(minimumCandidate, 1.0);
    // The larger of the two candidates (a NaN candidate loses), then at least the minimum.
    const double larger = std::isnan(intervalCandidate)  ? minimumCandidate
                          : std::isnan(minimumCandidate) ? intervalCandidate
                                                         : std::max(intervalCandidate, minimumCandidate);
    // With an interval of 20 and a minimum of 30 the result is 30. With 0.2 and 0.5, the larger is
    // 0.5 and the already raised minimum of 1.0 wins. If both candidates are NaN, the result is
    // also 1.0.
    result.interval = atLeast(larger, result.minInterval);
    // A limit in the decision is taken over without a range check, so zero or a negative number
    // replaces the base limit too.
    result.maxRefreshPerSession =
        frequency && frequency->maxRefreshPerSession ? frequency->maxRefreshPerSession : base.maxRefreshPerSession;
    return result;
}

bool QORDisplayPolicyResolver::closeEnabled(bool defaultValue, const QORAdLoadDecision* decision) {
    if (decision == nullptr) return defaultValue;
    return decision->displayPolicy.closeEnabled.value_or(defaultValue);
}

double QORDisplayPolicyResolver::showTimeoutSeconds(double requestValue, const QORAdLoadDecision* decision) {
    if (decision == nullptr || !decision->displayPolicy.showTimeoutSeconds) return requestValue;
    // Only the policy's value gets the minimum of 1 s; a request value returned above may be
    // shorter.
    return atLeast(*decision->displayPolicy.showTimeoutSeconds, 1.0);
}

std::int64_t QORDisplayPolicyResolver::splashCountdownSeconds(std::int64_t requestValue,
                                                              const QORAdLoadDecision* decision) {
    if (decision == nullptr || !decision->displayPolicy.countdownSeconds) return requestValue;
    const auto whole = platform::text::truncatedInt64(*decision->displayPolicy.countdownSeconds);
    // A countdown with no whole-number form counts as absent. Otherwise 3.9 gives 3, and 0.4
    // truncates to 0 and is raised to 1.
    if (!whole) return requestValue;
    return std::max<std::int64_t>(*whole, 1);
}

QORRewardedVideoPolicy QORDisplayPolicyResolver::rewardedPolicy(const QORRewardedVideoPolicy& base,
                                                                const QORAdLoadDecision* decision,
                                                                bool ignoresRemoteRewardGates) {
    QORRewardedVideoPolicy result = base;
    if (decision == nullptr) {
        // The flag works without a decision as well. When it is off, the base goes back untouched,
        // even with a negative skipAfterSeconds.
        if (ignoresRemoteRewardGates) {
            result.skipAfterSeconds = std::max<std::int64_t>(base.skipAfterSeconds, 0);
            result.rewardOnVideoComplete = true;
            result.maxRewardPerSession.reset();
        }
        return result;
    }
    const QORDisplayPolicy& display = decision->displayPolicy;
    std::int64_t skipAfter = base.skipAfterSeconds;
    if (display.skipAfterSeconds) {
        // A value that can't be converted leaves the base's skip time in place.
        if (auto whole = platform::text::truncatedInt64(*display.skipAfterSeconds)) skipAfter = *whole;
    }
    result.skipAfterSeconds = std::max<std::int64_t>(skipAfter, 0);
    result.autoCloseAfterReward = display.videoCompleteAutoClose.value_or(base.autoCloseAfterReward);
    result.skipEnabled = display.skipEnabled.value_or(base.skipEnabled);
    // Only the completion rule and the session limit depend on the flag; the skip and auto-close
    // settings above follow the decision either way.
    if (ignoresRemoteRewardGates) {
        result.rewardOnVideoComplete = true;
        result.maxRewardPerSession.reset();
    } else {
        result.rewardOnVideoComplete = display.rewardOnVideoComplete.value_or(base.rewardOnVideoComplete);
        const auto& frequency = decision->frequencyPolicy;
        result.maxRewardPerSession =
            frequency && frequency->maxRewardPerSession ? frequency->maxRewardPerSession : base.maxRewardPerSession;
    }
    return result;
}

}  // namespace qor
