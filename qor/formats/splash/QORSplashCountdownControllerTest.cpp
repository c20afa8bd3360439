/*
 * Checks the splash countdown on a hand-driven clock, from the first told count to the end, with
 * pauses, stops and resets between. A test makes a controller whose callbacks write into a shared
 * journal, moves the clock in steps, and runs the main loop so that posted callbacks can arrive
 * before it compares. The expected lists hold the whole history since the journal was last
 * emptied, so the counts passed to `settle` and `afterSeconds` are running totals, not numbers of
 * new events.
 */
#include "qor/formats/splash/QORSplashCountdownController.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using Events = std::vector<std::string>;

// Drives one controller on the manual clock and writes down what reaches the main thread: "3", "2", ..., "end".
class QORSplashCountdownControllerTest : public ::testing::Test {
protected:
    testkit::ManualClockAt clock;
    struct Journal {
        std::mutex mutex;
        Events events;
        bool mainThreadOnly = true;
    };
    // Shared with both callbacks, so one that arrives after the controller or the fixture is gone
    // still writes to live memory.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();

    // Sets both callbacks before handing the controller out: `start` posts the full count itself,
    // and a callback set later would miss it.
    std::unique_ptr<QORSplashCountdownController> make(std::int64_t total) {
        auto controller = std::make_unique<QORSplashCountdownController>(
            total, platform::DispatchQueue::makeSerial(QORSplashCountdownController::kQueueLabel));
        controller->setOnTick([journal = journal](std::int64_t left) {
            std::lock_guard guard(journal->mutex);
            journal->mainThreadOnly = journal->mainThreadOnly && platform::MainLoop::isMainThread();
            journal->events.push_back(std::to_string(left));
        });
        controller->setOnFinished([journal = journal] {
            std::lock_guard guard(journal->mutex);
            journal->mainThreadOnly = journal->mainThreadOnly && platform::MainLoop::isMainThread();
            journal->events.push_back("end");
        });
        return controller;
    }
    Events events() const {
        std::lock_guard guard(journal->mutex);
        return journal->events;
    }
    // Waits until `count` events have come, then lets anything wrongly due arrive too.
    Events settle(std::size_t count) {
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return events().size() >= count; }, 10))
            << "only " << events().size() << " events";
        // The condition is never true, so the loop runs out its time and an extra event gets its
        // chance to show up.
        platform::MainLoop::shared().runUntil([] { return false; }, 0.1);
        return events();
    }
    // Runs the main loop after each second, so a tick can be handled before the next falls due
    // instead of several seconds passing in one jump.
    Events afterSeconds(int seconds, std::size_t count) {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMillis(1000);
            platform::MainLoop::shared().runUntil([] { return false; }, 0.05);
        }
        return settle(count);
    }
};

TEST_F(QORSplashCountdownControllerTest, CountsEverySecondDownThenEndsOnce) {
    auto controller = make(3);
    controller->start();
    EXPECT_EQ(settle(1), (Events{"3"})) << "the full count at once";
    EXPECT_EQ(afterSeconds(1, 2), (Events{"3", "2"}));
    EXPECT_EQ(afterSeconds(1, 3), (Events{"3", "2", "1"}));
    EXPECT_EQ(afterSeconds(1, 4), (Events{"3", "2", "1", "end"}));
    EXPECT_EQ(afterSeconds(3, 4), (Events{"3", "2", "1", "end"})) << "no tick after the end";
    EXPECT_TRUE(controller->isFinished());
    EXPECT_EQ(controller->remaining(), 0);
    // Locked only after the last `events()` call, which takes the same non-recursive mutex.
    std::lock_guard guard(journal->mutex);
    EXPECT_TRUE(journal->mainThreadOnly);
}

TEST_F(QORSplashCountdownControllerTest, CountsBelowOneCountAsOne) {
    for (std::int64_t total : {0, -4}) {
        journal->events.clear();
        auto controller = make(total);
        EXPECT_EQ(controller->totalSeconds(), 1);
        controller->start();
        EXPECT_EQ(settle(1), (Events{"1"}));
        EXPECT_EQ(afterSeconds(1, 2), (Events{"1", "end"}));
    }
}

TEST_F(QORSplashCountdownControllerTest, StartingTwiceArmsOneTimer) {
    auto controller = make(2);
    controller->start();
    controller->start();
    EXPECT_EQ(settle(1), (Events{"2"}));
    // A second timer would have taken two off in this one second and given "1" and "end" together.
    EXPECT_EQ(afterSeconds(1, 2), (Events{"2", "1"}));
    EXPECT_EQ(afterSeconds(1, 3), (Events{"2", "1", "end"}));
}

TEST_F(QORSplashCountdownControllerTest, APausedTickIsLostSoAThreeTickPauseAddsThreeSeconds) {
    auto controller = make(2);
    controller->pause();
    EXPECT_FALSE(controller->isPaused()) << "pause before start does nothing";
    controller->start();
    settle(1);
    controller->pause();
    // Three ticks pass without effect and the count stays at 2; with the two seconds after
    // `resume`, this count of 2 takes five seconds to end.
    EXPECT_EQ(afterSeconds(3, 1), (Events{"2"})) << "nothing while paused";
    EXPECT_EQ(controller->remaining(), 2);
    controller->resume();
    EXPECT_EQ(afterSeconds(1, 2), (Events{"2", "1"}));
    EXPECT_EQ(afterSeconds(1, 3), (Events{"2", "1", "end"}));
    controller->resume();
    EXPECT_FALSE(controller->isPaused());
}

TEST_F(QORSplashCountdownControllerTest, StopPostsNothingAndOnlyAResetRestarts) {
    auto controller = make(3);
    controller->start();
    EXPECT_EQ(afterSeconds(1, 2), (Events{"3", "2"}));
    controller->stop();
    EXPECT_EQ(afterSeconds(4, 2), (Events{"3", "2"}));
    controller->start();
    EXPECT_EQ(afterSeconds(1, 2), (Events{"3", "2"})) << "a stopped countdown does not start again";

    controller->reset(-5);
    EXPECT_EQ(controller->totalSeconds(), 1);
    EXPECT_EQ(controller->remaining(), 1);
    controller->reset(std::nullopt);
    EXPECT_EQ(controller->totalSeconds(), 1) << "no count keeps the total";
    controller->reset(2);
    // The journal still holds "3" and "2" from before the stop, so the new full count is the third
    // event.
    controller->start();
    EXPECT_EQ(settle(3), (Events{"3", "2", "2"}));
    EXPECT_EQ(afterSeconds(2, 5), (Events{"3", "2", "2", "1", "end"}));
}

// A reset in the middle of a second starts the count over on a timer of its own: the old timer's next tick does
// not shorten it.
TEST_F(QORSplashCountdownControllerTest, AResetCountIsNeverShortenedByTheOldTimer) {
    auto controller = make(2);
    controller->start();
    settle(1);
    clock.advanceMillis(500);
    controller->reset(2);
    controller->start();
    EXPECT_EQ(settle(2), (Events{"2", "2"}));
    // The clock now stands 1000 ms after the first start, when its tick would be due; the restart
    // at 500 ms has its ticks at 1500 and 2500 ms.
    clock.advanceMillis(500);
    EXPECT_EQ(settle(2), (Events{"2", "2"})) << "the old timer's second";
    clock.advanceMillis(500);
    EXPECT_EQ(settle(3), (Events{"2", "2", "1"}));
    clock.advanceMillis(1000);
    EXPECT_EQ(settle(4), (Events{"2", "2", "1", "end"}));
}

TEST_F(QORSplashCountdownControllerTest, GoingAwayStopsTheTicks) {
    {
        auto controller = make(3);
        controller->start();
        settle(1);
    }
    // Four seconds outlast the count of 3, so a timer left running would have told even its end.
    EXPECT_EQ(afterSeconds(4, 1), (Events{"3"}));
}

}  // namespace
}  // namespace qor
