/*
 * Checks the main-thread helpers and, with them, the load task holder, the lifecycle guard and the
 * sendable boxes. The test body itself is the main thread, so work that a worker hands over runs
 * only while the test pumps MainLoop::runUntil. A worker inside runOnMainSync would hang if the
 * test merely waited for it. The holder tests need no pumping: their loads sleep on a manual clock
 * and end by being cancelled.
 */
#include "qor/util/QORMainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qor/core/QORAdLoadTaskHolder.h"
#include "qor/core/QORLifecycleGuard.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Task.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::Task;

TEST(MainThread, RunOnMainSyncOnMainRunsInlineWithoutTheQueue) {
    // Clears what earlier tests left queued, so that the two counts differ only if the nested
    // calls queue something.
    MainLoop::shared().drain();
    const auto pendingBefore = MainLoop::shared().pendingCount();
    // Nested calls would deadlock if the inner one went through the main queue.
    const int value = runOnMainSync([] { return runOnMainSync([] { return 7; }) + 1; });
    // The inner call gives 7 and the outer one adds 1.
    EXPECT_EQ(value, 8);
    EXPECT_EQ(MainLoop::shared().pendingCount(), pendingBefore);
}

TEST(MainThread, RunOnMainSyncFromAWorkerRunsOnMainAndWaits) {
    const auto mainId = std::this_thread::get_id();
    auto task = Task<std::thread::id>::run([] {
        EXPECT_FALSE(MainLoop::isMainThread());
        return runOnMainSync([] { return std::this_thread::get_id(); });
    });
    // The worker is blocked until its body has run here, so this pumping is what lets it finish.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(task.value(), mainId);
}

TEST(MainThread, RunOnMainSyncPassesTheBodysErrorOn) {
    // The body throws on the main thread while the worker waits. The error must come out of the
    // worker's own call, where the catch sees it, and not out of runUntil.
    auto task = Task<bool>::run([] {
        try {
            runOnMainSync([]() -> int { throw std::runtime_error("no view"); });
        } catch (const std::runtime_error& error) {
            return std::string(error.what()) == "no view";
        }
        return false;
    });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(task.value());
    // On the main thread there is no hand-over; the error passes straight through the inline call.
    EXPECT_THROW(runOnMainSync([]() -> int { throw std::runtime_error("inline"); }), std::runtime_error);
}

TEST(MainThread, BoxedResultsLeaveTheMainThreadUnshared) {
    auto task = Task<int>::run([] {
        // A unique_ptr cannot be copied, so this compiles only if the result is moved into the box
        // and out again.
        std::unique_ptr<int> made = boxMainThreadResult([] { return std::make_unique<int>(41); });
        return *made + 1;
    });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(task.value(), 42);
}

TEST(MainThread, RunOnMainAsyncOnMainRunsBeforeReturning) {
    bool ran = false;
    runOnMainAsync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(MainThread, RunOnMainAsyncFromAWorkerReturnsWithoutWaiting) {
    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnMain{false};
    // Starts as true, so the check below fails unless the worker really stores false.
    std::atomic<bool> ranBeforeReturn{true};
    // The main thread does not pump while the worker calls, so the body cannot have run when the call returns.
    auto task = Task<void>::run([&] {
        runOnMainAsync([&] {
            ranOnMain = MainLoop::isMainThread();
            ran = true;
        });
        ranBeforeReturn = ran.load();
    });
    // Waits without pumping. The worker can still end, because its call does not wait, while the
    // body stays queued until runUntil below.
    task.wait();
    EXPECT_FALSE(ranBeforeReturn);
    EXPECT_FALSE(ran);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return ran.load(); }));
    EXPECT_TRUE(ranOnMain);
}

// A load that runs until it is cancelled: it sleeps on a clock that never moves.
class LoadTaskHolderTest : public ::testing::Test {
protected:
    static Task<void> endlessLoad() {
        return Task<void>::run([] { (void)platform::this_task::sleepFor(1e9); });
    }

    // Built before the test body runs, so the manual clock is in force before the first load
    // starts to sleep.
    platform::ScopedClock clock_{std::make_shared<platform::ManualClock>()};
};

TEST_F(LoadTaskHolderTest, CancelledBeforeItsTaskExistsCancelsTheTaskWhenSet) {
    QORAdLoadTaskHolder holder;
    holder.cancel();
    EXPECT_TRUE(holder.isCancelled());
    EXPECT_EQ(holder.task(), std::nullopt);

    auto task = endlessLoad();
    holder.setTask(task);
    // Returns only because setTask cancelled the task; otherwise the load would sleep on and the
    // test would hang.
    task.wait();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_EQ(holder.task(), std::nullopt);

    // Every later task is cancelled too.
    auto another = endlessLoad();
    holder.setTask(another);
    another.wait();
    EXPECT_TRUE(another.isCancelled());
}

TEST_F(LoadTaskHolderTest, CancelCancelsTheStoredTask) {
    QORAdLoadTaskHolder holder;
    auto task = endlessLoad();
    holder.setTask(task);
    EXPECT_EQ(holder.task(), task);
    holder.cancel();
    task.wait();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_EQ(holder.task(), std::nullopt);
    holder.cancel();  // a second cancel is harmless
}

TEST_F(LoadTaskHolderTest, ASecondTaskReplacesTheFirstWithoutCancellingIt) {
    QORAdLoadTaskHolder holder;
    auto first = endlessLoad();
    auto second = endlessLoad();
    holder.setTask(first);
    holder.setTask(second);
    EXPECT_EQ(holder.task(), second);
    holder.cancel();
    second.wait();
    EXPECT_TRUE(second.isCancelled());
    EXPECT_FALSE(first.isCancelled());
    // The holder dropped this load when the second was set, so the test has to end it itself
    // before waiting for it.
    first.cancel();
    first.wait();
}

// Both orders must end the load: a cancel that comes first is remembered and strikes when the task
// is set, and one that comes second strikes the stored task. Repeating the race gives each order a
// chance to occur.
TEST_F(LoadTaskHolderTest, CancelRacingWithSetTaskAlwaysEndsCancelled) {
    for (int i = 0; i < 50; ++i) {
        QORAdLoadTaskHolder holder;
        auto task = endlessLoad();
        std::thread canceller([&] { holder.cancel(); });
        std::thread setter([&] { holder.setTask(task); });
        canceller.join();
        setter.join();
        task.wait();
        ASSERT_TRUE(task.isCancelled()) << "iteration " << i;
    }
}

TEST(LifecycleGuard, RunsWorkWhileAliveAndCleanUpOnceInOrder) {
    std::vector<int> log;
    {
        QORLifecycleGuard guard;
        guard.runIfAlive([&] { log.push_back(1); });
        guard.addCleanup([&] { log.push_back(10); });
        guard.addCleanup([&] {
            log.push_back(11);
            // Clean-up runs outside the lock and may call back into the guard.
            guard.addCleanup([&] { log.push_back(99); });
            guard.runIfAlive([&] { log.push_back(98); });
        });
        guard.release();
        guard.release();
        guard.runIfAlive([&] { log.push_back(2); });
        guard.addCleanup([&] { log.push_back(3); });
        EXPECT_TRUE(guard.isReleased());
    }
    // 1 was logged while the guard was alive, then 10 and 11 by the clean-ups in the order they
    // were added. 98, 99, 2 and 3 were offered after release had begun and must not appear, and
    // the second release must not run the clean-ups again.
    EXPECT_EQ(log, (std::vector<int>{1, 10, 11}));
}

TEST(LifecycleGuard, DestructionReleases) {
    int cleaned = 0;
    {
        QORLifecycleGuard guard;
        guard.addCleanup([&] { ++cleaned; });
    }
    // Nothing called release, so the count comes from the guard's destructor at the end of the
    // scope.
    EXPECT_EQ(cleaned, 1);
}

TEST(SendableBoxes, CarryAValueAndAWeakReference) {
    const QORUncheckedSendableBox<std::string> box("view");
    EXPECT_EQ(box.value, "view");
    auto object = std::make_shared<int>(5);
    // The weak box does not keep the object alive: once the only owner lets go, lock gives null.
    QORWeakUncheckedSendableBox<int> weak(object);
    EXPECT_EQ(*weak.value.lock(), 5);
    object.reset();
    EXPECT_EQ(weak.value.lock(), nullptr);
}

}  // namespace
}  // namespace qor
