/*
 * Tests the frequency limits with explicit times, so no test has to wait. Most tests pass offsets
 * from a fixed start, and the sliding-window test advances a manual clock instead. Since a check
 * also records what it allows, the order of calls within a test matters: each expectation depends
 * on the calls before it. Separate placement ids are used where a case needs a fresh history.
 */
#include "qor/strategy/QORFrequencyController.h"

#include <gtest/gtest.h>

#include <memory>

#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

using platform::Date;

// GoogleTest builds a new fixture for each test, so every test begins with an empty controller of
// its own and not the shared one.
class FrequencyControllerTest : public ::testing::Test {
protected:
    Date at(double seconds) const { return start_.addingTimeInterval(seconds); }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scopedClock_{clock_};
    // Must stay below clock_, since members are initialised in the order of their declaration and
    // this one reads the clock.
    Date start_ = clock_->now();
    QORFrequencyController controller_;
};

TEST_F(FrequencyControllerTest, NoPolicyAllowsEverythingButStillRecordsRequests) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(controller_.checkAndRecordRequest("p", std::nullopt, at(i)), QORFrequencyResult::allowed());
        EXPECT_EQ(controller_.checkAndRecordClick("p", std::nullopt, at(i)), QORFrequencyResult::allowed());
        EXPECT_EQ(controller_.checkAndRecordShow("p", std::nullopt, at(i)), QORFrequencyResult::allowed());
        EXPECT_EQ(controller_.checkAndRecordRefresh("p", std::nullopt, at(i)), QORFrequencyResult::allowed());
        EXPECT_EQ(controller_.checkAndRecordReward("p", std::nullopt), QORFrequencyResult::allowed());
    }
    // The five requests were recorded: a later policy of five per minute sees them.
    QORFrequencyPolicy five{.maxRequestPerMinute = 5};
    // At 10 the recorded times 0 to 4 are all less than 60 s old, so the count of 5 has reached
    // the limit.
    EXPECT_TRUE(controller_.checkAndRecordRequest("p", five, at(10)).limited);
}

TEST_F(FrequencyControllerTest, RequestWindowSlidesOverSixtySeconds) {
    const QORFrequencyPolicy policy{.maxRequestPerMinute = 2};
    clock_->advance(0);
    EXPECT_FALSE(controller_.checkAndRecordRequest("p", policy, clock_->now()).limited);
    clock_->advance(10);
    EXPECT_FALSE(controller_.checkAndRecordRequest("p", policy, clock_->now()).limited);
    clock_->advance(10);
    EXPECT_EQ(controller_.checkAndRecordRequest("p", policy, clock_->now()),
              (QORFrequencyResult{true, "maxRequestPerMinute"}));
    clock_->advance(40);  // 60 s after the first request, which now drops out of the window
    EXPECT_FALSE(controller_.checkAndRecordRequest("p", policy, clock_->now()).limited);
    // The window now holds the requests made at 10 and 60. The refused one at 20 was never
    // recorded, otherwise the call before this one would have failed.
    EXPECT_TRUE(controller_.checkAndRecordRequest("p", policy, clock_->now()).limited);
    // Another placement has its own window.
    EXPECT_FALSE(controller_.checkAndRecordRequest("q", policy, clock_->now()).limited);
}

TEST_F(FrequencyControllerTest, ARequestAtAnEarlierClockTimeLeavesTheWindowByItsOwnTime) {
    const QORFrequencyPolicy policy{.maxRequestPerMinute = 2};
    EXPECT_FALSE(controller_.checkAndRecordRequest("p", policy, at(100)).limited);
    EXPECT_FALSE(controller_.checkAndRecordRequest("p", policy, at(30)).limited);  // the clock was set back
    // At 95 the request of 30 has left the window though it came after the one of 100, which stays.
    EXPECT_FALSE(controller_.checkAndRecordRequest("p", policy, at(95)).limited);
    // The window now holds 95 and 100, so it is full again.
    EXPECT_TRUE(controller_.checkAndRecordRequest("p", policy, at(96)).limited);
}

TEST_F(FrequencyControllerTest, ClicksUseTheirOwnWindow) {
    const QORFrequencyPolicy policy{.maxClickPerMinute = 1};
    EXPECT_FALSE(controller_.checkAndRecordClick("p", policy, at(0)).limited);
    // The click at 0 is only 59.5 s old and still counts. At exactly 60 s it expires, so the next
    // click passes.
    EXPECT_EQ(controller_.checkAndRecordClick("p", policy, at(59.5)).reason, "maxClickPerMinute");
    EXPECT_FALSE(controller_.checkAndRecordClick("p", policy, at(60)).limited);
    EXPECT_FALSE(controller_.checkAndRecordRequest("p", policy, at(60)).limited);
}

TEST_F(FrequencyControllerTest, NonPositiveLimitsImposeNothing) {
    // A count limit of 0 taken literally would refuse even the first action, because 0 recorded is
    // already at the limit. All calls use the same instant, so an interval in force would refuse
    // the second show.
    for (std::int64_t limit : {0, -5}) {
        const QORFrequencyPolicy policy{.maxRequestPerMinute = limit,
                                        .maxShowPerSession = limit,
                                        .minShowIntervalSeconds = static_cast<double>(limit),
                                        .maxRewardPerSession = limit};
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(controller_.checkAndRecordRequest("p", policy, at(0)).limited);
            EXPECT_FALSE(controller_.checkAndRecordShow("p", policy, at(0)).limited);
            EXPECT_FALSE(controller_.checkAndRecordReward("p", policy).limited);
        }
    }
}

TEST_F(FrequencyControllerTest, ShowChecksTheCountBeforeTheInterval) {
    // At 10 the second show breaks both rules, with one show already counted and only 10 of 30 s
    // gone. The reason therefore reveals which rule is tested first.
    const QORFrequencyPolicy counted{.maxShowPerSession = 1, .minShowIntervalSeconds = 30};
    EXPECT_FALSE(controller_.checkAndRecordShow("p", counted, at(0)).limited);
    EXPECT_EQ(controller_.checkAndRecordShow("p", counted, at(10)).reason, "maxShowPerSession");

    // A refused show changes nothing: the next one is judged against the last allowed one.
    const QORFrequencyPolicy spaced{.minShowIntervalSeconds = 30};
    EXPECT_FALSE(controller_.checkAndRecordShow("q", spaced, at(0)).limited);
    EXPECT_EQ(controller_.checkAndRecordShow("q", spaced, at(20)).reason, "minShowIntervalSeconds");
    // Allowed because exactly 30 s have passed since the show at 0. Had the refused show at 20
    // been recorded, the gap would be only 10 s.
    EXPECT_FALSE(controller_.checkAndRecordShow("q", spaced, at(30)).limited);
    // A clock set back counts as too soon.
    EXPECT_TRUE(controller_.checkAndRecordShow("q", spaced, at(25)).limited);
}

TEST_F(FrequencyControllerTest, RefreshChecksTheIntervalBeforeTheCount) {
    // The refresh at 10 breaks both rules and must report the interval. By 40 the interval is
    // satisfied, which leaves the session count as the reason.
    const QORFrequencyPolicy policy{.maxRefreshPerSession = 1, .minRefreshIntervalSeconds = 30};
    EXPECT_FALSE(controller_.checkAndRecordRefresh("p", policy, at(0)).limited);
    EXPECT_EQ(controller_.checkAndRecordRefresh("p", policy, at(10)).reason, "minRefreshIntervalSeconds");
    EXPECT_EQ(controller_.checkAndRecordRefresh("p", policy, at(40)).reason, "maxRefreshPerSession");
}

TEST_F(FrequencyControllerTest, RewardsAreCountedPerSessionAndResetForgetsEverything) {
    const QORFrequencyPolicy policy{.maxShowPerSession = 1, .maxRewardPerSession = 1, .maxRefreshPerSession = 1};
    EXPECT_FALSE(controller_.checkAndRecordReward("p", policy).limited);
    EXPECT_EQ(controller_.checkAndRecordReward("p", policy).reason, "maxRewardPerSession");
    EXPECT_FALSE(controller_.checkAndRecordShow("p", policy, at(0)).limited);
    // A second placement uses up its allowance as well, so that the reset is seen to cover more
    // than one placement.
    EXPECT_FALSE(controller_.checkAndRecordShow("q", policy, at(0)).limited);
    EXPECT_TRUE(controller_.checkAndRecordShow("p", policy, at(1)).limited);
    EXPECT_FALSE(controller_.checkAndRecordRefresh("p", policy, at(1)).limited);

    // Each call below would be refused without this, since every count for p and the show count
    // for q stand at their limit of 1.
    controller_.resetSession();
    EXPECT_FALSE(controller_.checkAndRecordShow("p", policy, at(2)).limited);
    EXPECT_FALSE(controller_.checkAndRecordShow("q", policy, at(2)).limited);
    EXPECT_FALSE(controller_.checkAndRecordReward("p", policy).limited);
    EXPECT_FALSE(controller_.checkAndRecordRefresh("p", policy, at(2)).limited);
}

// Compares addresses only and records nothing, so the shared controller's state is left alone for
// other tests.
TEST(QORFrequencyControllerSharedTest, OneProcessWideInstance) {
    EXPECT_EQ(QORFrequencyController::shared().get(), QORFrequencyController::shared().get());
}

}  // namespace
}  // namespace qor
