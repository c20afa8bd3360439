/*
 * Checks, on a clock that the tests move by hand, when report actions run, on which thread, and
 * which of them a shutdown drops. A test schedules actions that count their runs in local
 * variables, moves time with advanceMs and compares the counts. The shutdown state is static and
 * outlives a test, so the teardown resets it for the next one.
 */
#include "qor/compat/ReportTimingManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {
namespace {

using platform::MainLoop;

class ReportTimingManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        ReportTimingManager::resetForTesting();
        MainLoop::shared().drain();
    }

    // One millisecond is 1,000,000 ns, so advanceMs(20) moves the clock by 20,000,000. The drain
    // is needed as well: moving the clock only makes an action due, the main loop runs it.
    void advanceMs(std::int64_t ms) {
        clock_->advanceNanos(ms * 1'000'000);
        MainLoop::shared().drain();
    }

    // Declared before scoped_, which is initialised from it.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
};

struct ReportTimingDelayCase {
    const char* name;
    void (*schedule)(ReportTimingManager::ReportAction);
    std::int64_t delayMs;
};

TEST_F(ReportTimingManagerTest, DelayedReportsRunOnMainAfterTheirDelay) {
    const ReportTimingDelayCase cases[] = {
        {"exposure", &ReportTimingManager::scheduleExposureReport, 100},
        {"interrupted exposure", &ReportTimingManager::scheduleInterruptedExposureReport, 50},
        {"invalid click", &ReportTimingManager::scheduleInvalidClickReport, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        bool onMain = false;
        // Scheduled from another thread: the action still runs on the main thread.
        std::thread([&] {
            c.schedule([&] {
                ++runs;
                onMain = MainLoop::isMainThread();
            });
        }).join();
        // One millisecond short of the delay, 99 for the exposure; the next step lands exactly on
        // 100.
        advanceMs(c.delayMs - 1);
        EXPECT_EQ(runs, 0);
        advanceMs(1);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(onMain);
        advanceMs(1000);
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(ReportTimingManagerTest, ValidClickRunsAtOnceEvenAfterShutdown) {
    ReportTimingManager::shutdown();
    int runs = 0;
    ReportTimingManager::scheduleValidClickReport([&] { ++runs; });
    MainLoop::shared().drain();
    EXPECT_EQ(runs, 1);
}

TEST_F(ReportTimingManagerTest, ShutdownDropsDelayedReportsAndResetRevivesWaitingOnes) {
    int dropped = 0;
    int revived = 0;
    int scheduledWhileShutDown = 0;

    ReportTimingManager::scheduleExposureReport([&] { ++dropped; });
    advanceMs(20);
    ReportTimingManager::shutdown();
    // The clock now stands at 220 ms, well past the 100 ms at which the action was due.
    advanceMs(200);
    EXPECT_EQ(dropped, 0);

    ReportTimingManager::resetForTesting();
    ReportTimingManager::scheduleExposureReport([&] { ++revived; });
    advanceMs(20);
    ReportTimingManager::shutdown();
    ReportTimingManager::scheduleInvalidClickReport([&] { ++scheduledWhileShutDown; });
    advanceMs(30);
    // At 50 ms the exposure is still waiting, so the reset comes in time for it to run at 100. The
    // invalid click would have been due at 70, inside the same last step.
    ReportTimingManager::resetForTesting();
    advanceMs(50);
    EXPECT_EQ(revived, 1);
    // Refused when it was scheduled: a later reset does not bring it back.
    EXPECT_EQ(scheduledWhileShutDown, 0);
}

}  // namespace
}  // namespace qor
