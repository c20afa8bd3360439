/*
 * Exercises the process-wide main loop with the test thread playing the main thread: inline calls,
 * calls from pool tasks and a plain thread, stopping, and timeouts. The tests share one loop, so
 * each has to leave its queue empty; the exact job count expected from drain() depends on that.
 */
#include "qor/platform/runtime/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "qor/platform/runtime/Semaphore.h"
#include "qor/platform/runtime/Task.h"

namespace qor::platform {
namespace {

TEST(MainLoopTest, RunOnMainSyncFromAWorkerReturnsTheBodysValueOnceMainRunsIt) {
    std::atomic<bool> bodyRanOnMain{false};
    auto task = Task<std::string>::run([&] {
        return runOnMainSync([&] {
            bodyRanOnMain = MainLoop::isMainThread();
            return std::string("from main");
        });
    });
    // The task blocks until this thread runs its job, so the loop has to run before value() is
    // asked for; waiting on the task directly here would deadlock.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(task.value(), "from main");
    EXPECT_TRUE(bodyRanOnMain.load());
}

TEST(MainLoopTest, RunOnMainSyncOnMainRunsInlineWithoutTheQueue) {
    ASSERT_TRUE(MainLoop::isMainThread());
    const auto pendingBefore = MainLoop::shared().pendingCount();
    // Nested calls would deadlock if they went through the queue.
    const int value = runOnMainSync([] { return runOnMainSync([] { return 41; }) + 1; });
    EXPECT_EQ(value, 42);
    EXPECT_EQ(MainLoop::shared().pendingCount(), pendingBefore);
}

TEST(MainLoopTest, RunOnMainSyncPassesTheBodysErrorOn) {
    auto task = Task<bool>::run([] {
        try {
            // Thrown on the main thread, caught there by runSync() and rethrown in the worker, so
            // the handler below runs inside the task.
            runOnMainSync([] { throw std::runtime_error("main failed"); });
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) == "main failed";
        }
        return false;
    });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(task.value());
}

TEST(MainLoopTest, RunOnMainAsyncRunsInlineOnMainAndLaterFromAWorker) {
    bool ran = false;
    runOnMainAsync([&] { ran = true; });
    EXPECT_TRUE(ran);

    std::atomic<bool> posted{false};
    std::atomic<bool> ranAsync{false};
    std::thread worker([&] {
        runOnMainAsync([&] { ranAsync = MainLoop::isMainThread(); });
        posted = true;  // returned without waiting for main
    });
    // After the join the job is certainly queued, yet no loop has run on this thread, so the
    // checks below do not depend on timing.
    worker.join();
    EXPECT_TRUE(posted.load());
    EXPECT_FALSE(ranAsync.load());
    EXPECT_EQ(MainLoop::shared().drain(), 1u);
    EXPECT_TRUE(ranAsync.load());
}

TEST(MainLoopTest, RunStopsWhenAskedAndRunUntilTimesOut) {
    // The stop request is made from inside run(), which returns once the queue is empty and clears
    // the request.
    MainLoop::shared().post([] { MainLoop::shared().stop(); });
    MainLoop::shared().run();  // returns because the posted job stops it
    EXPECT_FALSE(MainLoop::shared().runUntil([] { return false; }, 0.01));
}

TEST(MainLoopTest, RunUntilGivesUpOnTimeWhileJobsKeepComing) {
    // Each job queues the next, so the queue is never empty when the loop looks at it.
    bool alive = true;
    std::function<void()> again;
    int ran = 0;
    again = [&] {
        ++ran;
        // Posts a copy of the function, but its captures refer to this test's locals, which must
        // outlive each queued copy.
        if (alive) MainLoop::shared().post(again);
    };
    MainLoop::shared().post(again);
    EXPECT_FALSE(MainLoop::shared().runUntil([] { return false; }, 0.05));
    EXPECT_GT(ran, 0);
    // The copy still queued now runs once without posting another, so drain() can finish and
    // nothing refers to the locals afterwards.
    alive = false;
    MainLoop::shared().drain();
}

TEST(MainLoopTest, RunUntilWithoutAPracticalTimeLimitWaitsForThePredicate) {
    // Each of these is cut to the same 1e9 seconds by runUntil().
    for (double timeout : {std::numeric_limits<double>::infinity(), 1e300, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(timeout);
        // The worker finishes only after the first look at the predicate, so an early return shows.
        Semaphore looked;
        std::atomic<bool> done{false};
        auto task = Task<>::run([&] {
            // Holds the task back until the predicate has been called once, so done cannot be true
            // before that.
            looked.wait();
            done = true;
        });
        bool signalled = false;
        EXPECT_TRUE(MainLoop::shared().runUntil(
            [&] {
                if (!signalled) {
                    signalled = true;
                    looked.signal();
                }
                return done.load();
            },
            timeout));
        // The task refers to looked and done, so it must end before they go out of scope.
        task.wait();
    }
}

}  // namespace
}  // namespace qor::platform
