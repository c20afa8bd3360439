/*
 * Exercises the refresh controller on a hand-moved clock, with an action that only counts its
 * calls. The ticks run on a serial queue, so each test moves the clock and then runs the main
 * loop, either until a count is reached or for a short spell in which nothing may happen.
 * Intervals are in seconds and clock steps in milliseconds.
 */
#include "qor/formats/banner/QORBannerRefreshController.h"

#include <gtest/gtest.h>

#include <atomic>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

class QORBannerRefreshControllerTest : public ::testing::Test {
protected:
    testkit::ManualClockAt clock;
    std::shared_ptr<std::atomic<int>> actions = std::make_shared<std::atomic<int>>(0);
    // The action holds its own reference to the counter, so the count can still be read after the
    // controller is released.
    std::shared_ptr<QORBannerRefreshController> controller = std::make_shared<QORBannerRefreshController>(
        platform::DispatchQueue::makeSerial("com.qor.banner.refresh"), [count = actions] { ++*count; });

    // Moves the clock and waits until the action count reaches `want`.
    void advanceTo(std::int64_t millis, int want) {
        clock.advanceMillis(millis);
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return actions->load() >= want; }, 10));
        // The wait ends at `want` or more, so this second check catches a tick too many.
        EXPECT_EQ(actions->load(), want);
    }
    // Moves the clock and lets a tick that is wrongly due have a chance to run.
    void advanceQuietly(std::int64_t millis) {
        clock.advanceMillis(millis);
        // The condition is never true, so the loop runs for its whole time limit.
        platform::MainLoop::shared().runUntil([] { return false; }, 0.2);
    }
};

TEST_F(QORBannerRefreshControllerTest, CapLetsExactlyThatManyRefreshesThenStopsWithALine) {
    testkit::LogCapture log;
    QORLogger::shared().setEnabled(true);
    controller->start(QORBannerRefreshPolicy(true, 1, 1, 2));
    advanceQuietly(999);
    EXPECT_EQ(actions->load(), 0);
    advanceTo(1, 1);
    advanceTo(1000, 2);
    // The third tick finds the count at the cap of 2 and stops the timer instead of calling the
    // action.
    advanceQuietly(1000);
    EXPECT_EQ(actions->load(), 2);
    EXPECT_TRUE(controller->isPaused()) << "stopped at the cap";
    EXPECT_TRUE(log.anyLineContains("banner refresh stopped reason=maxRefreshPerSession"));
    EXPECT_TRUE(log.anyLineContains("strategy_frequency_limited"));
    controller->resume();
    advanceQuietly(5000);
    EXPECT_EQ(actions->load(), 2) << "resume after the cap does nothing";
}

TEST_F(QORBannerRefreshControllerTest, CapZeroAndDisabledPoliciesRefreshNothing) {
    controller->start(QORBannerRefreshPolicy(true, 1, 1, 0));
    advanceQuietly(3000);
    EXPECT_EQ(actions->load(), 0);

    controller->start(QORBannerRefreshPolicy(true, 1, 1, std::nullopt));
    advanceTo(1000, 1);
    // Starting with a disabled policy must also end the timer that has just ticked.
    controller->start(QORBannerRefreshPolicy(false, 1, 1, std::nullopt));
    EXPECT_TRUE(controller->isPaused());
    advanceQuietly(3000);
    EXPECT_EQ(actions->load(), 1);
}

TEST_F(QORBannerRefreshControllerTest, PauseIsOneSuspensionAndStartWhilePausedReplacesTheTimer) {
    controller->start(QORBannerRefreshPolicy(true, 1, 1, std::nullopt));
    controller->pause();
    controller->pause();
    // Ticks fall due at 1.0 s and 2.0 s while suspended; the resume delivers them as one.
    advanceQuietly(2500);
    EXPECT_EQ(actions->load(), 0);
    controller->resume();
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return actions->load() == 1; }, 10))
        << "the held tick comes on the resume";
    advanceTo(500, 2);  // 3.0 s: the original cadence

    controller->pause();
    // The old timer is still suspended here, so start() has to balance it before the cancel. The
    // new 2 s interval counts from 3.0 s: nothing at 4.5 s, a tick at 5.0 s.
    controller->start(QORBannerRefreshPolicy(true, 2, 1, std::nullopt));
    EXPECT_FALSE(controller->isPaused());
    advanceQuietly(1500);
    EXPECT_EQ(actions->load(), 2);
    advanceTo(500, 3);
}

TEST_F(QORBannerRefreshControllerTest, InFlightFlagAndReleaseStopTheTicks) {
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->beginLoadIfNeeded());
    EXPECT_TRUE(controller->isLoading());
    EXPECT_FALSE(controller->beginLoadIfNeeded());
    controller->endLoad();
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->beginLoadIfNeeded());
    controller->stop();
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->beginLoadIfNeeded()) << "stop clears the in-flight flag";

    controller->start(QORBannerRefreshPolicy(true, 1, 1, std::nullopt));
    advanceTo(1000, 1);
    // Drops the last owner, whose destructor cancels the timer.
    controller.reset();
    advanceQuietly(3000);
    EXPECT_EQ(actions->load(), 1);
}

}  // namespace
}  // namespace qor
