/*
 * Tests tasks, task groups, cancellation, the worker pool, the serial executor, semaphores and
 * shared results, mostly by running real pool threads against each other. The tests built on the
 * fixture install a manual clock, wait until the expected number of deadlines is pending and only
 * then advance it or cancel, so long sleeps cost no real time. The others order their threads with
 * gates, semaphores and atomics. Where an effect may come after the call that caused it, the test
 * polls for it instead of checking once.
 */
#include "qor/platform/runtime/Task.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Semaphore.h"
#include "qor/platform/runtime/SerialExecutor.h"
#include "qor/platform/runtime/SharedResult.h"

namespace qor::platform {
namespace {

class TaskTest : public ::testing::Test {
protected:
    // Declared before the scope that uses it: members are built in this order and destroyed in
    // reverse, so the clock outlives its installation.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    ScopedClock scoped_{clock_};

    // Advancing before a sleep has registered would make it count its deadline from the later time
    // and then never end, so tests call this first. The count must match exactly, including timers
    // left by earlier steps.
    void waitForSleepers(std::size_t count) {
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return clock_->pendingCount() == count; }));
    }
};

TEST_F(TaskTest, SleepEndsWhenTheClockReachesItsDeadline) {
    auto task = Task<bool>::run([] { return this_task::sleepFor(5.0); });
    waitForSleepers(1);
    clock_->advance(4.9);
    EXPECT_FALSE(task.isFinished());
    // 4.9 + 0.1 reaches the 5.0 deadline, while the 4.9 before it must leave the task asleep.
    clock_->advance(0.1);
    EXPECT_TRUE(task.value());
}

TEST_F(TaskTest, CancellingWakesASleepingTaskWithoutTheClockMoving) {
    auto task = Task<std::pair<bool, bool>>::run([] {
        const bool elapsed = this_task::sleepFor(3600.0);
        return std::make_pair(elapsed, this_task::isCancelled());
    });
    waitForSleepers(1);
    task.cancel();
    // Cancelling does not discard the body's result: the body runs on to its return, and value()
    // delivers what it returned.
    const auto [elapsed, cancelled] = task.value();
    EXPECT_FALSE(elapsed);
    EXPECT_TRUE(cancelled);
    // No polling is needed, since sleepUntil() cancels its unfired timer before it returns and
    // value() waits for the body.
    EXPECT_EQ(clock_->pendingCount(), 0u);  // the sleep's deadline was withdrawn
}

TEST_F(TaskTest, SleepInAnAlreadyCancelledTaskReturnsAtOnce) {
    // Holds the body until cancel() has been called, so the sleep begins in a cancelled task. The
    // clock is never advanced, so only the check at the start of the sleep can end it.
    std::atomic<bool> go{false};
    auto task = Task<bool>::run([&] {
        while (!go.load()) std::this_thread::yield();
        return this_task::sleepFor(10.0);
    });
    task.cancel();
    go = true;
    EXPECT_FALSE(task.value());
}

// cancel() runs the sleep's waker on this thread, and that only sets a flag and notifies. The body
// resumes on its own thread and stops at `lock` until the block below lets go, which is why the
// completion count must still be 0 inside it.
TEST_F(TaskTest, CancelWhileHoldingALockTheCompletionPathTakesDoesNotDeadlock) {
    std::mutex lock;
    std::atomic<int> completions{0};
    auto task = Task<int>::run([&] {
        (void)this_task::sleepFor(100.0);
        std::lock_guard guard(lock);  // the completion path takes the caller's lock
        return 1;
    });
    task.whenFinished([&] {
        std::lock_guard guard(lock);
        ++completions;
    });
    waitForSleepers(1);
    {
        std::lock_guard guard(lock);
        task.cancel();  // must not run the body's tail or the completion here
        EXPECT_EQ(completions.load(), 0);
    }
    EXPECT_EQ(task.value(), 1);
    // The completion callback may run after value() has returned, so its effect is polled for.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return completions.load() == 1; }));
}

TEST_F(TaskTest, TaskGroupReturnsResultsInCompletionOrder) {
    std::atomic<int> finished{0};
    auto parent = Task<std::vector<int>>::run([&] {
        TaskGroup<int> group;
        for (const int seconds : {3, 1, 2}) {
            // `seconds` is copied because the loop variable is gone by the time the child runs;
            // `finished` outlives the children and is shared by reference.
            group.addTask([&, seconds] {
                (void)this_task::sleepFor(seconds);
                ++finished;
                return seconds;
            });
        }
        return group.collect();
    });
    waitForSleepers(3);
    // Children are added as 3, 1, 2 but fall due at 1, 2 and 3. Waiting for each one to count
    // itself before the next second passes keeps two of them from being released together.
    for (int step = 1; step <= 3; ++step) {
        clock_->advance(1.0);
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return finished.load() == step; }));
    }
    EXPECT_EQ(parent.value(), (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskTest, CancellingTheParentCancelsTheGroupsChildren) {
    auto parent = Task<std::vector<bool>>::run([] {
        TaskGroup<bool> group;
        for (int i = 0; i < 3; ++i) group.addTask([] { return this_task::sleepFor(1000.0); });
        return group.collect();
    });
    waitForSleepers(3);
    parent.cancel();
    // collect() still gives one result per child: each sleep returns false and the child ends
    // normally with it.
    EXPECT_EQ(parent.value(), (std::vector<bool>{false, false, false}));
}

TEST_F(TaskTest, DestroyingAGroupCancelsAndAwaitsWhatIsLeft) {
    std::atomic<int> ended{0};
    auto parent = Task<int>::run([&] {
        TaskGroup<int> group;
        group.addTask([] { return 1; });
        group.addTask([&] {
            (void)this_task::sleepFor(1000.0);
            ++ended;
            return 2;
        });
        // The return value is built before the group is destroyed, and the destructor finishes
        // before the body has returned. So once value() gives 1, `ended` must be 1 already; with
        // the clock standing still, only cancellation can have ended the sleeper.
        return *group.next();  // take the first; the sleeper is left to the destructor
    });
    EXPECT_EQ(parent.value(), 1);
    EXPECT_EQ(ended.load(), 1);
}

// Two consumers drain one group: a result ends only one wait, and the consumer that loses it waits for the next
// result (or the end) instead of taking from an empty list.
TEST(TaskGroupTest, ConcurrentConsumersShareTheResultsWithoutLosingOrRepeatingOne) {
    constexpr int kChildren = 40;
    // No child can finish before this is set, and it is set only after both consumer threads were
    // started, so they compete for the results.
    SharedResult<bool> gate;
    TaskGroup<int> group;
    for (int i = 0; i < kChildren; ++i) {
        group.addTask([gate, i] {
            (void)gate.value();
            return i;
        });
    }
    // One list per consumer, so neither needs a lock; they are merged after both threads are
    // joined.
    std::vector<int> taken[2];
    auto consumers = std::vector<std::thread>();
    for (auto& out : taken) {
        consumers.emplace_back([&group, &out] {
            while (auto value = group.next()) out.push_back(*value);
        });
    }
    gate.set(true);
    for (auto& consumer : consumers) consumer.join();
    std::vector<int> all = taken[0];
    all.insert(all.end(), taken[1].begin(), taken[1].end());
    std::sort(all.begin(), all.end());
    std::vector<int> expected(kChildren);
    for (int i = 0; i < kChildren; ++i) expected[i] = i;
    // A lost result would leave a gap in 0 to 39 and a repeated one would make the list longer, so
    // one comparison catches both.
    EXPECT_EQ(all, expected);
}

TEST(TaskPoolTest, PoolKeepsMakingProgressWhenEveryThreadBlocksOnAnotherTask) {
    SharedResult<int> gate;
    // Four times the target is more than the pool runs at once, yet stays under its thread limit
    // of 128 + 4 * target: with a target of 4 that is 16 blockers, and one opener, against 144.
    const auto blockers = WorkerPool::shared().targetConcurrency() * 4;
    std::vector<Task<int>> waiting;
    for (std::size_t i = 0; i < blockers; ++i) waiting.push_back(Task<int>::run([gate] { return gate.value(); }));
    // This task can only run if the pool grows past the blocked threads.
    auto opener = Task<>::run([gate] { gate.set(7); });
    opener.wait();
    for (auto& task : waiting) EXPECT_EQ(task.value(), 7);
}

// In a fresh program confined to six processors (or fewer, on a smaller machine) before its pool starts.
TEST(TaskPoolTest, ThePoolKeepsAWorkerRunningPerProcessorTheProcessMayUseNotPerProcessorOfTheMachine) {
    // This style starts the test program anew for the statement below. The pool reads the
    // processor mask once, when shared() first builds it, so the mask has to be narrowed before
    // that. Exit codes 2, 3 and 4 tell which step failed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) std::_Exit(2);
            cpu_set_t confined;
            CPU_ZERO(&confined);
            std::size_t kept = 0;
            for (int cpu = 0; cpu < CPU_SETSIZE && kept < 6; ++cpu) {
                // Only processors the process already has are picked. With two allowed, `kept`
                // ends at 2 and the expected target is the pool's minimum of 4; with eight allowed
                // it ends at 6.
                if (!CPU_ISSET(cpu, &allowed)) continue;
                CPU_SET(cpu, &confined);
                ++kept;
            }
            if (sched_setaffinity(0, sizeof confined, &confined) != 0) std::_Exit(3);
            if (WorkerPool::shared().targetConcurrency() != std::max<std::size_t>(4, kept)) std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TaskPoolTest, DeferredWorkRunsWhenItsWorkerEndsOrWaitsAndAtOnceFromOtherThreads) {
    auto& pool = WorkerPool::shared();
    // From a worker that then waits for it: the wait hands it to another thread instead of deadlocking.
    auto waiter = Task<bool>::run([&pool] {
        Semaphore done;
        // Submitted from a worker that is not blocked, the job wakes nobody yet. Only when the
        // wait below reports itself to the pool through willBlock() is another thread engaged for
        // it.
        pool.submitDeferred([done]() mutable { done.signal(); });
        return done.waitFor(10.0);
    });
    EXPECT_TRUE(waiter.value());

    // From a worker that neither waits nor ends soon: it runs no later than that job's end.
    std::atomic<bool> ran{false};
    Task<>::run([&] {
        pool.submitDeferred([&ran] { ran = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }).wait();
    // wait() can return before the deferred job has run, since a worker takes that job only after
    // finishing the current one.
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return ran.load(); }, 10.0));

    // From a thread outside the pool, with nothing else running.
    std::atomic<bool> ranFromMain{false};
    // This thread is not a worker, so submitDeferred() engages a thread right away instead of
    // leaving the job for the caller's end.
    pool.submitDeferred([&ranFromMain] { ranFromMain = true; });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return ranFromMain.load(); }, 10.0));
}

// A task whose body hands its end to a callback: it runs on after the body returns, its cancellation reaches what
// the finish was handed to, and it ends once, at the first finish; a body that throws ends it with what it threw.
TEST(TaskPoolTest, ATaskThatHandsItsEndOnEndsAtTheFirstFinishNotWhenItsBodyReturns) {
    Semaphore handed;
    std::optional<TaskFinish> kept;
    std::atomic<int> whenFinished{0};
    auto task = Task<>::runHandingOn([&](TaskFinish finish) {
        kept = std::move(finish);
        handed.signal();
    });
    task.whenFinished([&] { whenFinished.fetch_add(1); });
    // Besides the ordering, this makes the worker's write to `kept` visible here before it is
    // read.
    ASSERT_TRUE(handed.waitFor(10));
    EXPECT_FALSE(task.isFinished()) << "the body returned, the task goes on";
    task.cancel();
    EXPECT_TRUE(kept->context()->isCancelled());
    {
        // Work handed to another thread sees the task's cancellation only while the task's context
        // is current there.
        CurrentTaskScope scope(kept->context());
        EXPECT_TRUE(this_task::isCancelled());
    }
    // Taken before the first finish, so that two handles to the same end exist. Calling the second
    // must change nothing, and the callback count stays 1.
    const TaskFinish copy = *kept;
    (*kept)();
    EXPECT_TRUE(task.isFinished());
    copy();
    task.wait();
    EXPECT_EQ(whenFinished.load(), 1);

    auto failing = Task<>::runHandingOn([](TaskFinish) { throw std::runtime_error("no start"); });
    EXPECT_THROW(failing.value(), std::runtime_error);
}

TEST(TaskPoolTest, ChainsOfTasksAwaitingTasksComplete) {
    std::function<int(int)> chain = [&](int depth) -> int {
        if (depth == 0) return 0;
        // Each level waits for the one below and adds 1, so chain(100) gives 100 over the final 0.
        // Up to 100 bodies wait at the same time, which the pool has to make up for with further
        // threads.
        return Task<int>::run([&, depth] { return chain(depth - 1); }).value() + 1;
    };
    EXPECT_EQ(Task<int>::run([&] { return chain(100); }).value(), 100);
}

TEST(TaskPoolTest, ExceptionsReachEveryAwaiter) {
    auto task = Task<int>::run([]() -> int { throw std::runtime_error("task failed"); });
    EXPECT_THROW(task.value(), std::runtime_error);
    // Asked twice on purpose: the stored exception must be thrown again, not used up by the first
    // caller.
    EXPECT_THROW(task.value(), std::runtime_error);
}

// Waits on the steady clock, not the installed one: the pool's own threads finish what is waited for.
template <class Done>
bool eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// A task handle kept past the end of its body must not keep what the body captured: a load keeps the handle of
// its own task, and its body holds the load.
TEST(TaskPoolTest, WhatABodyCapturedIsReleasedOnceItRanWhileTheHandleLives) {
    auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = captured;
    Semaphore started;
    Semaphore release;
    // Moving the pointer in leaves the body as its only owner, so `watch` expires exactly when the
    // captures are destroyed. `release` keeps the body running while the test checks that they are
    // still alive.
    auto task = Task<int>::run([captured = std::move(captured), &started, &release] {
        started.signal();
        release.wait();
        return *captured;
    });
    started.wait();
    EXPECT_FALSE(watch.expired());
    release.signal();
    EXPECT_EQ(task.value(), 7);
    // Polled because value() may return before the pool thread has let go of the body.
    EXPECT_TRUE(eventually([&] { return watch.expired(); }));
    EXPECT_TRUE(task.isFinished());
}

TEST(TaskContextTest, CancelWakesEveryRegisteredWakerAndNoWithdrawnOne) {
    auto context = TaskContext::make();
    CurrentTaskScope scope(context);
    std::vector<int> woken;
    auto waker = [&woken](int tag) { return [&woken, tag] { woken.push_back(tag); }; };
    std::optional<CancellationWaker> first(std::in_place, waker(1));
    CancellationWaker second(waker(2));
    { CancellationWaker withdrawn(waker(3)); }
    // Frees the separate first slot, so tag 4 goes there while 2 and 5 are in the list. The cancel
    // therefore calls 4, 2, 5, and the result is sorted before comparing.
    first.reset();
    CancellationWaker third(waker(4));
    CancellationWaker fourth(waker(5));
    context->cancel();
    std::sort(woken.begin(), woken.end());
    EXPECT_EQ(woken, (std::vector<int>{2, 4, 5}));
    CancellationWaker late(waker(6));
    EXPECT_TRUE(late.cancelledAtStart());
    // A second cancel returns at the flag, and tag 6 was never registered, so the count stays at
    // 3.
    context->cancel();
    EXPECT_EQ(woken.size(), 3u);
}

TEST(SerialExecutorTest, NeverRunsTwoOperationsAtOnce) {
    SerialExecutor executor("com.riraduzozave.test.executor");
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    long total = 0;  // guarded only by the executor
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                executor.perform([&] {
                    const int now = inside.fetch_add(1) + 1;
                    int seen = maxInside.load();
                    // Raises the recorded maximum; a failed exchange reloads `seen`, and the loop
                    // ends once another thread has stored a value at least as high.
                    while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
                    }
                    ++total;
                    // Giving up the processor while still counted as inside widens the window in
                    // which an overlap would show.
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                });
                if (i % 10 == 0) executor.post([&] { ++total; });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Eight threads perform 200 operations each and post one for every tenth i, 20 each: 1600 +
    // 160 = 1760. The posts were queued before this last perform() and have to run ahead of it for
    // the sum to hold.
    EXPECT_EQ(executor.perform([&] { return total; }), 8 * 200 + 8 * 20);
    EXPECT_EQ(maxInside.load(), 1);
}

TEST(SerialExecutorTest, ReentrantCallRunsInline) {
    SerialExecutor executor("com.riraduzozave.test.reentrant");
    // Queuing the inner call would make the executor wait for itself, so it has to run in place:
    // 5, plus 1 outside.
    EXPECT_EQ(executor.perform([&] { return executor.perform([] { return 5; }) + 1; }), 6);
}

TEST_F(TaskTest, SemaphoreTimedWaitRunsOnTheClock) {
    Semaphore semaphore(0);
    auto timedOut = Task<bool>::run([&] { return semaphore.waitFor(2.0); });
    waitForSleepers(1);
    clock_->advance(1.9);
    EXPECT_FALSE(timedOut.isFinished());
    clock_->advance(0.1);
    EXPECT_FALSE(timedOut.value());

    auto signalled = Task<bool>::run([&] { return semaphore.waitFor(2.0); });
    // The timed-out wait has left no deadline behind, so the count is 1 again, not 2.
    waitForSleepers(1);
    semaphore.signal();
    EXPECT_TRUE(signalled.value());
    // A zero timeout only tries. The waiter above used up its signal, so this fails, and it
    // succeeds after the next one.
    EXPECT_FALSE(semaphore.waitFor(0));
    semaphore.signal();
    EXPECT_TRUE(semaphore.waitFor(0));
}

TEST(SharedResultTest, EveryWaiterSeesTheFirstValue) {
    SharedResult<std::string> result;
    std::vector<Task<std::string>> waiters;
    // Each body holds a copy of `result`, and the value set on the original must reach all ten
    // copies, whether their tasks began waiting before or after it.
    for (int i = 0; i < 10; ++i) waiters.push_back(Task<std::string>::run([result] { return result.value(); }));
    std::string viaCallback;
    result.onReady([&](const std::string& value) { viaCallback = value; });
    EXPECT_TRUE(result.set("first"));
    // A later set() reports false and leaves the first value in place, as the checks below
    // confirm.
    EXPECT_FALSE(result.set("second"));
    for (auto& waiter : waiters) EXPECT_EQ(waiter.value(), "first");
    EXPECT_EQ(viaCallback, "first");
}

}  // namespace
}  // namespace qor::platform
