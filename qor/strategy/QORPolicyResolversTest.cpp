/*
 * Checks how a load decision's policies become the settings used for exposure, video playback,
 * banner refresh, splash, rewarded video and tracking. The display tests pass a local base value
 * together with a decision, then look at which of the two wins and at the limits put on the
 * decision's numbers. The tracking tests cover the event switches, the dedupe window and the
 * required macros. Several tests change one decision step by step, so the order of statements
 * inside them matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"
#include "qor/strategy/QORReportPolicyResolver.h"

namespace qor {
namespace {

const QORExposureConfig kBase{.visibleRatioThreshold = 0.3,
                              .minimumVisibleDuration = 2.0,
                              .checkInterval = 0.2,
                              .minimumAlpha = 0.05,
                              .autoStart = true};

TEST(QORDisplayPolicyResolverTest, ExposureConfigClampsTheDecisionValues) {
    EXPECT_EQ(QORDisplayPolicyResolver::exposureConfig(kBase, nullptr), kBase);

    // Builds a fresh decision on each call, so no ratio carries over from one expectation to the
    // next.
    const auto threshold = [](std::optional<double> ratio, std::optional<double> fallback = std::nullopt) {
        QORAdLoadDecision decision;
        decision.displayPolicy.exposureRatio = ratio;
        decision.fallbackPolicy.defaultExposureRatio = fallback;
        return QORDisplayPolicyResolver::exposureConfig(kBase, &decision).visibleRatioThreshold;
    };
    // Ratios are held between 0.01 and 1.0: 1.5 comes down to 1.0, and 0.0 goes up to 0.01.
    EXPECT_EQ(threshold(1.5), 1.0);
    EXPECT_EQ(threshold(0.0), 0.01);
    EXPECT_EQ(threshold(0.5), 0.5);
    // NaN compares false with everything, so a plain clamp could let it through; it has to end at
    // the lower limit instead.
    EXPECT_EQ(threshold(std::nan("")), 0.01);
    // With no display ratio the fallback policy's 0.7 is used, and with neither set the base's 0.3
    // stays.
    EXPECT_EQ(threshold(std::nullopt, 0.7), 0.7);
    EXPECT_EQ(threshold(std::nullopt), 0.3);

    QORAdLoadDecision decision;
    decision.displayPolicy.exposureDurationMs = 50;
    const QORExposureConfig shortOne = QORDisplayPolicyResolver::exposureConfig(kBase, &decision);
    // Milliseconds become seconds before the lower limit applies: 50 ms is 0.05 s, which is raised
    // to 0.1 s.
    EXPECT_EQ(shortOne.minimumVisibleDuration, 0.1);
    // The policy has no say in these three fields here, so they must equal the base.
    EXPECT_EQ(shortOne.checkInterval, 0.2);
    EXPECT_EQ(shortOne.minimumAlpha, 0.05);
    EXPECT_TRUE(shortOne.autoStart);
    decision.displayPolicy.exposureDurationMs = 1500;
    EXPECT_EQ(QORDisplayPolicyResolver::exposureConfig(kBase, &decision).minimumVisibleDuration, 1.5);
    decision.displayPolicy.exposureDurationMs.reset();
    EXPECT_EQ(QORDisplayPolicyResolver::exposureConfig(kBase, &decision).minimumVisibleDuration, 2.0);
    // With the display duration unset, the fallback's 1000 ms gives 1.0 s and takes the place of
    // the base's 2.0 s.
    decision.fallbackPolicy.defaultExposureDurationMs = 1000;
    EXPECT_EQ(QORDisplayPolicyResolver::exposureConfig(kBase, &decision).minimumVisibleDuration, 1.0);
}

TEST(QORDisplayPolicyResolverTest, VideoPlaybackTakesOnlyWhatThePolicySets) {
    const QORVideoPlaybackConfig base{
        .autoplayEnabled = true, .initialMuted = true, .resumeWhenVisible = true, .autoplayRequiresExposure = true};
    QORAdLoadDecision decision;
    // The only field set, and opposite to the base, so exactly one member of the result may
    // change.
    decision.displayPolicy.muted = false;
    const auto config = QORDisplayPolicyResolver::videoPlaybackConfig(base, &decision);
    EXPECT_TRUE(config.autoplayEnabled);
    EXPECT_FALSE(config.initialMuted);
    EXPECT_TRUE(config.resumeWhenVisible);
    EXPECT_TRUE(config.autoplayRequiresExposure);
    EXPECT_EQ(QORDisplayPolicyResolver::videoPlaybackConfig(base, nullptr), base);
}

TEST(QORDisplayPolicyResolverTest, BannerRefreshIntervalRespectsTheMinimum) {
    const QORBannerRefreshPolicy base(false, 30, 10, 4);
    QORAdLoadDecision decision;
    decision.displayPolicy.refreshIntervalSeconds = 5;
    decision.frequencyPolicy = QORFrequencyPolicy{.minRefreshIntervalSeconds = 20};
    // The decision asks for 5 seconds but the frequency policy's minimum is 20, so both the
    // interval and the minimum come out as 20. The second policy argument is not used here because
    // a base is given: the disabled flag and the limit of 4 are the base's.
    const auto merged = QORDisplayPolicyResolver::bannerRefreshPolicy(base, QORBannerRefreshPolicy(), &decision);
    EXPECT_EQ(merged.interval, 20.0);
    EXPECT_EQ(merged.minInterval, 20.0);
    EXPECT_FALSE(merged.isEnabled);
    EXPECT_EQ(merged.maxRefreshPerSession, 4);

    QORBannerRefreshPolicy zero = base;
    zero.minInterval = 0;
    QORAdLoadDecision plain;
    // Without a base the second policy is the starting point. Its minimum of 0 is raised to 1 even
    // though this decision sets nothing, while its interval of 30 already exceeds that minimum and
    // stays.
    const auto raised = QORDisplayPolicyResolver::bannerRefreshPolicy(std::nullopt, zero, &plain);
    EXPECT_EQ(raised.minInterval, 1.0);
    EXPECT_EQ(raised.interval, 30.0);
    // A null decision returns the policy untouched, so even the minimum of 0 survives.
    EXPECT_EQ(QORDisplayPolicyResolver::bannerRefreshPolicy(std::nullopt, zero, nullptr), zero);

    plain.fallbackPolicy.defaultBannerRefreshIntervalSeconds = 45;
    plain.frequencyPolicy = QORFrequencyPolicy{.maxRefreshPerSession = 2};
    const auto fromFallback = QORDisplayPolicyResolver::bannerRefreshPolicy(base, zero, &plain);
    EXPECT_EQ(fromFallback.interval, 45.0);
    // This frequency policy sets only the session limit, so the minimum is the base's 10, and the
    // fallback interval of 45 lies above it.
    EXPECT_EQ(fromFallback.minInterval, 10.0);
    EXPECT_EQ(fromFallback.maxRefreshPerSession, 2);
}

TEST(QORDisplayPolicyResolverTest, TimeoutsCountdownAndClose) {
    QORAdLoadDecision decision;
    EXPECT_EQ(QORDisplayPolicyResolver::showTimeoutSeconds(5, &decision), 5.0);
    decision.displayPolicy.showTimeoutSeconds = 0.3;
    // One second is the lower limit for the timeout; both 0.3 and NaN end there.
    EXPECT_EQ(QORDisplayPolicyResolver::showTimeoutSeconds(5, &decision), 1.0);
    decision.displayPolicy.showTimeoutSeconds = std::nan("");
    EXPECT_EQ(QORDisplayPolicyResolver::showTimeoutSeconds(5, &decision), 1.0);

    // Captures the decision by reference and overwrites its countdown, so the last value passed
    // remains set afterwards.
    const auto countdown = [&](double seconds) {
        decision.displayPolicy.countdownSeconds = seconds;
        return QORDisplayPolicyResolver::splashCountdownSeconds(5, &decision);
    };
    EXPECT_EQ(countdown(0.5), 1);
    // The fraction is cut off, not rounded, so 4.9 gives 4; 0.5 would give 0 but is held at 1.
    EXPECT_EQ(countdown(4.9), 4);
    // Infinity has no whole-number form, so the local default of 5 is used rather than a limit.
    EXPECT_EQ(countdown(std::numeric_limits<double>::infinity()), 5);
    EXPECT_EQ(QORDisplayPolicyResolver::splashCountdownSeconds(5, nullptr), 5);

    EXPECT_TRUE(QORDisplayPolicyResolver::closeEnabled(true, nullptr));
    decision.displayPolicy.closeEnabled = false;
    EXPECT_FALSE(QORDisplayPolicyResolver::closeEnabled(true, &decision));
}

TEST(QORDisplayPolicyResolverTest, RewardedPolicyAndItsRemoteGates) {
    // The negative skip time shows whether the base was normalized or handed back as it was.
    const QORRewardedVideoPolicy base{.skipAfterSeconds = -3,
                                      .autoCloseAfterReward = false,
                                      .skipEnabled = true,
                                      .rewardOnVideoComplete = false,
                                      .maxRewardPerSession = 5};
    // Without a decision and with the last argument false, the base comes back whole, including
    // the skip time of -3.
    EXPECT_EQ(QORDisplayPolicyResolver::rewardedPolicy(base, nullptr, false), base);
    // Passing true as the last argument changes the base even without a decision: the skip time
    // rises to 0, completing the video rewards, and the session limit is dropped.
    const auto ignoredWithout = QORDisplayPolicyResolver::rewardedPolicy(base, nullptr, true);
    EXPECT_EQ(ignoredWithout.skipAfterSeconds, 0);
    EXPECT_TRUE(ignoredWithout.rewardOnVideoComplete);
    EXPECT_EQ(ignoredWithout.maxRewardPerSession, std::nullopt);

    QORAdLoadDecision decision;
    decision.displayPolicy.skipAfterSeconds = 7.8;
    decision.displayPolicy.videoCompleteAutoClose = true;
    decision.displayPolicy.rewardOnVideoComplete = false;
    decision.frequencyPolicy = QORFrequencyPolicy{.maxRewardPerSession = 1};
    const auto remote = QORDisplayPolicyResolver::rewardedPolicy(base, &decision, false);
    // Cut to whole seconds, 7.8 becomes 7.
    EXPECT_EQ(remote.skipAfterSeconds, 7);
    EXPECT_TRUE(remote.autoCloseAfterReward);
    EXPECT_TRUE(remote.skipEnabled);
    EXPECT_FALSE(remote.rewardOnVideoComplete);
    EXPECT_EQ(remote.maxRewardPerSession, 1);
    // The same decision with the last argument true: its explicit false for rewarding on
    // completion and its limit of 1 are both overridden.
    const auto gated = QORDisplayPolicyResolver::rewardedPolicy(base, &decision, true);
    EXPECT_TRUE(gated.rewardOnVideoComplete);
    EXPECT_EQ(gated.maxRewardPerSession, std::nullopt);

    decision.displayPolicy.skipAfterSeconds = std::numeric_limits<double>::infinity();
    // An infinite skip time becomes 0, unlike the infinite countdown, which falls back to its
    // default.
    EXPECT_EQ(QORDisplayPolicyResolver::rewardedPolicy(base, &decision, false).skipAfterSeconds, 0);
}

TEST(QORReportPolicyResolverTest, EventsFollowTheirSwitch) {
    const QORReportPolicy off{.enableExposure = false,
                              .enableClick = false,
                              .enableClose = false,
                              .enableVideoEvents = false,
                              .enableReward = false,
                              .enableWinLoss = false};
    const QORReportPolicy empty;
    for (QORTrackingEvent event : allCases<QORTrackingEvent>()) {
        // The casts choose between the policy and decision overloads; a bare nullptr would be
        // ambiguous.
        EXPECT_TRUE(QORReportPolicyResolver::shouldTrack(event, static_cast<const QORReportPolicy*>(nullptr)));
        EXPECT_TRUE(QORReportPolicyResolver::shouldTrack(event, static_cast<const QORAdLoadDecision*>(nullptr)));
        EXPECT_TRUE(QORReportPolicyResolver::shouldTrack(event, &empty));
    }
    // These events have no switch, so they are tracked even with every switch off.
    EXPECT_TRUE(QORReportPolicyResolver::shouldTrack(QORTrackingEvent::download, &off));
    EXPECT_TRUE(QORReportPolicyResolver::shouldTrack(QORTrackingEvent::deepFail, &off));
    EXPECT_FALSE(QORReportPolicyResolver::shouldTrack(QORTrackingEvent::splashSkip, &off));
    EXPECT_FALSE(QORReportPolicyResolver::shouldTrack(QORTrackingEvent::show, &off));
    EXPECT_FALSE(QORReportPolicyResolver::shouldTrack(QORTrackingEvent::loss, &off));
    const QORReportPolicy videoOff{.enableVideoEvents = false};
    // The splash skip belongs to the video switch, so turning off that one switch stops it while
    // clicks go on.
    EXPECT_FALSE(QORReportPolicyResolver::shouldTrack(QORTrackingEvent::splashSkip, &videoOff));
    EXPECT_TRUE(QORReportPolicyResolver::shouldTrack(QORTrackingEvent::click, &videoOff));

    QORAdLoadDecision decision;
    decision.reportPolicy = off;
    decision.reportPolicy.dedupeWindowSeconds = 30;
    EXPECT_FALSE(QORReportPolicyResolver::shouldTrack(QORTrackingEvent::reward, &decision));
    EXPECT_EQ(QORReportPolicyResolver::dedupeWindowSeconds(&decision), 30.0);
    EXPECT_EQ(QORReportPolicyResolver::dedupeWindowSeconds(nullptr), std::nullopt);
}

TEST(QORReportPolicyResolverTest, MissingRequiredMacrosInPolicyOrder) {
    const QORReportPolicy policy{.requiredMacros = std::vector<std::string>{"AUCTION_PRICE", "TS", "TS"}};
    // Braces satisfy AUCTION_PRICE, and TS is reported twice because the policy lists it twice.
    EXPECT_EQ(QORReportPolicyResolver::missingRequiredMacros({"https://t/?p={AUCTION_PRICE}"}, &policy),
              (std::vector<std::string>{"TS", "TS"}));
    EXPECT_EQ(QORReportPolicyResolver::missingRequiredMacros({}, &policy),
              (std::vector<std::string>{"AUCTION_PRICE", "TS", "TS"}));
    // The macros may be spread over different URLs, each needing to appear in just one of them.
    EXPECT_EQ(QORReportPolicyResolver::missingRequiredMacros({"a[TS]", "b[AUCTION_PRICE]"}, &policy),
              std::vector<std::string>());
    // The macro must stand whole in one URL; joining URLs does not make one.
    EXPECT_EQ(QORReportPolicyResolver::missingRequiredMacros({"a[T", "S]"}, &policy),
              (std::vector<std::string>{"AUCTION_PRICE", "TS", "TS"}));
    const QORReportPolicy none;
    EXPECT_EQ(QORReportPolicyResolver::missingRequiredMacros({"x"}, &none), std::vector<std::string>());
    EXPECT_EQ(QORReportPolicyResolver::missingRequiredMacros({"x"}, static_cast<const QORAdLoadDecision*>(nullptr)),
              std::vector<std::string>());
}

}  // namespace
}  // namespace qor
