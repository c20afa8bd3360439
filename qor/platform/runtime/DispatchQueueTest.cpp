/*
 * Checks delayed work, timers and serial queues through the shared main loop and worker pool. The
 * timer tests swap real time for a manual clock: advancing it makes work due, and draining or
 * running the main loop lets that work finish before the results are compared. The serial queue
 * tests use real threads and bound their waits, so a lost job ends in a failure rather than a
 * hang. Callbacks capture test locals by reference, so their jobs must finish or be cancelled
 * before the test returns.
 */
#include "qor/platform/runtime/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <mutex>
#include <optional>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/SharedResult.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {
namespace {

class ManualClockFixture : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    // Must stay below clock_: members are initialised in declaration order, and this one takes the
    // pointer built just above.
    ScopedClock scoped_{clock_};

    // Advances in small steps, letting the main queue and the pool catch up after each.
    void advanceAndSettle(double seconds, const std::function<bool()>& settled) {
        clock_->advance(seconds);
        // A failed ASSERT returns only from this helper, so the calling test goes on to its next
        // line.
        ASSERT_TRUE(MainLoop::shared().runUntil(settled));
    }
};

// Jobs may add from pool threads while the test thread polls, so reads and writes share the mutex
// and readers get a copy. size() locks through snapshot(), so it must not be called with the mutex
// held.
struct Recorder {
    std::mutex mutex;
    std::vector<int> events;
    void add(int value) {
        std::lock_guard lock(mutex);
        events.push_back(value);
    }
    std::vector<int> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::size_t size() { return snapshot().size(); }
};

class DelayedWorkTest : public ManualClockFixture, public ::testing::WithParamInterface<const char*> {
protected:
    std::shared_ptr<DispatchQueue> queue() {
        const std::string name = GetParam();
        if (name == "main") return DispatchQueue::main();
        if (name == "global") return DispatchQueue::global();
        // Any other name lands here. The queue is made on first use and shared by the tests that
        // ask for it later.
        static auto serial = DispatchQueue::makeSerial("com.riraduzozave.test.delayed");
        return serial;
    }
};

TEST_P(DelayedWorkTest, FiresInTimeOrderOnceTheClockReachesItAndNeverBefore) {
    Recorder recorder;
    auto q = queue();
    // Scheduled as 3, 1, 2, so running in the order of registration would not give the expected 1,
    // 2, 3.
    q->asyncAfter(3.0, [&] { recorder.add(3); });
    q->asyncAfter(1.0, [&] { recorder.add(1); });
    q->asyncAfter(2.0, [&] { recorder.add(2); });
    auto cancelled = WorkItem::make([&] { recorder.add(99); });
    // Due between jobs 1 and 2; if the cancel were ignored, 99 would show up in the final list.
    q->asyncAfter(1.5, cancelled);
    cancelled->cancel();

    clock_->advance(0.999);
    MainLoop::shared().drain();
    EXPECT_EQ(recorder.size(), 0u);

    for (int step = 1; step <= 3; ++step) {
        // The first step goes from 0.999 to 1.0, the next two to 2.0 and 3.0. Waiting for each job
        // before advancing again keeps two jobs from being due together, so the order holds even
        // on a queue that runs jobs side by side.
        advanceAndSettle(step == 1 ? 0.001 : 1.0, [&] { return recorder.size() == static_cast<std::size_t>(step); });
    }
    clock_->advance(10);
    MainLoop::shared().drain();
    EXPECT_EQ(recorder.snapshot(), (std::vector<int>{1, 2, 3}));
}

TEST_P(DelayedWorkTest, RepeatingTimerFirstTicksOneIntervalAfterStartAndStopsWhenCancelled) {
    // Atomic because the global and serial queues may tick on another thread while this one reads.
    std::atomic<int> ticks{0};
    auto timer = DispatchTimer::repeating(queue(), 2.0, [&] { ++ticks; });

    clock_->advance(1.999);
    MainLoop::shared().drain();
    EXPECT_EQ(ticks.load(), 0);
    advanceAndSettle(0.001, [&] { return ticks.load() == 1; });
    // One advance from 2.0 to 6.0 crosses the ticks at 4 and 6, and both count: 1 + 2 = 3.
    advanceAndSettle(4.0, [&] { return ticks.load() == 3; });

    timer->cancel();
    clock_->advance(10);
    MainLoop::shared().drain();
    EXPECT_EQ(ticks.load(), 3);
    // A cancelled timer must also leave nothing scheduled on the clock.
    EXPECT_EQ(clock_->pendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Queues, DelayedWorkTest, ::testing::Values("main", "serial", "global"));

TEST_F(ManualClockFixture, TimerCancelledAfterItsTickWasQueuedDoesNotRun) {
    int ticks = 0;
    auto timer = DispatchTimer::once(DispatchQueue::main(), 1.0, [&] { ++ticks; });
    clock_->advance(1.0);  // the tick is now queued on main
    // The tick has already left the clock for the main loop, so taking it off the clock is no
    // longer enough: the cancel must still hold when the queued job gets its turn.
    EXPECT_EQ(MainLoop::shared().pendingCount(), 1u);
    timer->cancel();
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 0);
}

TEST_F(ManualClockFixture, RescheduleReplacesTheEarlierSchedule) {
    int ticks = 0;
    auto timer = DispatchTimer::make(DispatchQueue::main(), [&] { ++ticks; });
    timer->schedule(1.0);
    timer->schedule(5.0);
    // Past the first schedule at 1.0 but short of the second at 5.0, so a tick here would mean the
    // first one survived.
    clock_->advance(4.0);
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 0);
    clock_->advance(1.0);
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 1);
}

TEST_F(ManualClockFixture, DroppingATimerStopsIt) {
    int ticks = 0;
    {
        // This handle is the sole owner and goes at the end of the block; a surviving timer would
        // tick five times in the advance below.
        auto timer = DispatchTimer::repeating(DispatchQueue::main(), 1.0, [&] { ++ticks; });
    }
    clock_->advance(5.0);
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 0);
}

TEST_F(ManualClockFixture, SuspendedTimerHoldsItsTicksAsOneAndKeepsItsCadence) {
    int ticks = 0;
    auto timer = DispatchTimer::repeating(DispatchQueue::main(), 2.0, [&] { ++ticks; });
    timer->suspend();
    timer->suspend();
    EXPECT_TRUE(timer->isSuspended());
    clock_->advance(7.0);  // ticks at 2, 4 and 6 fall due while suspended
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 0);
    timer->resume();
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 0) << "two suspensions need two resumes";
    // The second resume balances the second suspend. The ticks held from 2, 4 and 6 arrive as a
    // single one.
    timer->resume();
    timer->resume();  // one too many: nothing
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 1) << "the held ticks come once, on the resume";
    clock_->advance(0.999);  // 7.999: the next tick stays at 8, on the original cadence
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 1);
    // Now at 8.0. A cadence restarted by the resume at 7.0 would not tick until 9.0.
    clock_->advance(0.001);
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer->isSuspended());
}

TEST_F(ManualClockFixture, SuspendedTimerCanBeCancelledOrResumedWithNothingDue) {
    int ticks = 0;
    auto quiet = DispatchTimer::repeating(DispatchQueue::main(), 2.0, [&] { ++ticks; });
    quiet->suspend();
    clock_->advance(1.0);
    quiet->resume();
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 0) << "nothing fell due while suspended";

    // Started at 1.0, so its first tick falls due at 1.5, while suspended. The cancel drops that
    // held tick and the resume brings nothing back; adding 100 would tell a stray tick apart from
    // the quiet timer's.
    auto cancelled = DispatchTimer::repeating(DispatchQueue::main(), 0.5, [&] { ticks += 100; });
    cancelled->suspend();
    clock_->advance(0.5);
    cancelled->cancel();
    cancelled->resume();
    clock_->advance(0.5);  // 2.0: the quiet timer ticks once
    MainLoop::shared().drain();
    EXPECT_EQ(ticks, 1);
}

TEST_F(ManualClockFixture, RunLoopTimersRepeatOrFireOnceAndInvalidate) {
    int repeating = 0;
    int once = 0;
    auto every = RunLoopTimer::scheduled(0.5, true, [&](RunLoopTimer&) { ++repeating; });
    auto single = RunLoopTimer::scheduled(1.0, false, [&](RunLoopTimer&) { ++once; });
    // The repeating timer falls due at 0.5, 1.0, 1.5 and 2.0 within this one advance, hence 4.
    clock_->advance(2.0);
    MainLoop::shared().drain();
    EXPECT_EQ(repeating, 4);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single->isValid());
    every->invalidate();
    clock_->advance(2.0);
    MainLoop::shared().drain();
    EXPECT_EQ(repeating, 4);
}

TEST_F(ManualClockFixture, RunLoopTimerInvalidatedFromItsOwnBlockStops) {
    int fired = 0;
    // The returned handle is discarded and the timer still fires, unlike a DispatchTimer, which
    // stops when dropped.
    RunLoopTimer::scheduled(1.0, true, [&](RunLoopTimer& timer) {
        if (++fired == 2) timer.invalidate();
    });
    // Five ticks fall due in one advance. The second invalidates the timer, so those at 3, 4 and 5
    // must not run.
    clock_->advance(5.0);
    MainLoop::shared().drain();
    EXPECT_EQ(fired, 2);
}

TEST(SerialQueueTest, RunsJobsInOrderOneAtATimeAndKnowsItIsCurrent) {
    auto queue = DispatchQueue::makeSerial("com.riraduzozave.test.serial");
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;
    for (int i = 0; i < 500; ++i) {
        queue->async([&, i] {
            // fetch_add returns the count before adding, so anything but 0 means another job is
            // still inside. The vector has no lock of its own and relies on the queue running one
            // job at a time.
            if (inside.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    // Queued behind the 500 jobs, so its return also means they are done and order can be read
    // here.
    const bool onQueue = queue->sync([&] { return queue->isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue->isCurrent());
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
}

// A queue whose last handle is dropped runs what it was given, then goes.
TEST(SerialQueueTest, ADroppedQueueRunsItsQueuedJobsAndIsThenFreed) {
    auto queue = DispatchQueue::makeSerial("com.riraduzozave.test.dropped");
    const std::weak_ptr<DispatchQueue> watch = queue;
    std::atomic<bool> gate{false};
    std::atomic<int> ran{0};
    // Holds the queue at its first job, so the other 100 are still waiting when the handle is
    // dropped.
    queue->async([&] {
        while (!gate.load()) std::this_thread::yield();
        ++ran;
    });
    for (int i = 0; i < 100; ++i) queue->async([&] { ++ran; });
    queue.reset();
    // The unfinished jobs keep the queue alive without any handle in the test.
    EXPECT_FALSE(watch.expired());
    gate = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both conditions are needed: the last job raises the count to 101 while it is still running,
    // before the queue can be freed.
    while ((ran.load() < 101 || !watch.expired()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_EQ(ran.load(), 101);
    EXPECT_TRUE(watch.expired());
}

TEST(SerialQueueTest, DeferredAndPlainJobsKeepOneOrderFromAWorkerOrElsewhere) {
    auto queue = DispatchQueue::makeSerial("com.riraduzozave.test.deferred");
    Recorder recorder;
    queue->asyncDeferred([&] { recorder.add(0); });
    queue->async([&] { recorder.add(1); });
    std::atomic<bool> enqueued{false};
    DispatchQueue::global()->async([&] {
        queue->asyncDeferred([&] { recorder.add(2); });
        queue->async([&] { recorder.add(3); });
        queue->asyncDeferred([&] { recorder.add(4); });
        enqueued = true;
    });
    // Also waits for the flag, since job 4 may run before the worker has set it, and the worker
    // writes to a local of this test.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return enqueued.load() && recorder.size() == 5; }, 10.0));
    EXPECT_EQ(recorder.snapshot(), (std::vector<int>{0, 1, 2, 3, 4}));
    // A synchronous job behind deferred ones from a worker does not wait for that worker to end.
    const bool ranBehind = Task<bool>::run([&] {
                               queue->asyncDeferred([&] { recorder.add(5); });
                               // True only if job 5 was recorded before this body ran, making six
                               // entries.
                               return queue->sync([&] { return recorder.size() == 6; });
                           }).value();
    EXPECT_TRUE(ranBehind);
}

// A job queued with its wake-up held runs once the handle is let go, however that happens, ahead of what came after
// it and one job at a time; a queue whose last owner went meanwhile still runs it, and is then freed.
TEST(SerialQueueTest, AJobQueuedWithItsWakeUpHeldRunsInOrderOnceTheHandleIsLetGo) {
    enum class LetGo { wake, destroy, assignOver };
    struct Case {
        const char* name;
        LetGo how;
        bool dropQueueFirst;
    };
    for (const Case& c :
         {Case{"wake", LetGo::wake, false}, Case{"destroy", LetGo::destroy, false},
          Case{"assign over", LetGo::assignOver, false}, Case{"wake after the queue was dropped", LetGo::wake, true}}) {
        SCOPED_TRACE(c.name);
        auto queue = DispatchQueue::makeSerial("com.riraduzozave.test.wakelater");
        const std::weak_ptr<DispatchQueue> watch = queue;
        Recorder recorder;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        const auto job = [&](int value) {
            // value is copied because the parameter is gone by the time the job runs; the counters
            // and the recorder outlive it and are taken by reference.
            return [&, value] {
                if (inside.fetch_add(1) != 0) overlapped = true;
                recorder.add(value);
                inside.fetch_sub(1);
            };
        };
        // Optional so that the destroy case can end the handle early with reset().
        std::optional<QueueWake> owed(queue->asyncWakingLater(job(0)));
        EXPECT_TRUE(static_cast<bool>(*owed));
        queue->async(job(1));
        // The run already owed serves this one too: a second run would let two jobs of the queue overlap.
        EXPECT_FALSE(static_cast<bool>(queue->asyncWakingLater(job(2))));
        if (c.dropQueueFirst) queue.reset();
        switch (c.how) {
            case LetGo::wake:
                owed->wake();
                EXPECT_FALSE(static_cast<bool>(*owed));
                break;
            case LetGo::destroy: owed.reset(); break;
            // Assigning an empty handle must let go of the wake-up held by the old one.
            case LetGo::assignOver: *owed = QueueWake(); break;
        }
        // The dropped-queue case has no pointer left to post through, so it expects three jobs
        // instead of four.
        if (queue) queue->async(job(3));
        const std::size_t expected = queue ? 4 : 3;
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return recorder.size() == expected; }, 10.0));
        EXPECT_FALSE(overlapped.load());
        EXPECT_EQ(recorder.snapshot(), queue ? (std::vector<int>{0, 1, 2, 3}) : (std::vector<int>{0, 1, 2}));
        // Lets go of what the test still holds, then waits, as a worker may keep the queue a
        // little longer after its last job.
        queue.reset();
        owed.reset();
        EXPECT_TRUE(MainLoop::shared().runUntil([&] { return watch.expired(); }, 10.0));
    }
}

// Queues without a run of their own to schedule post at once and owe nothing.
TEST(SerialQueueTest, OtherQueuesPostAJobQueuedWithItsWakeUpHeldAtOnce) {
    for (const auto& queue : {DispatchQueue::global(), DispatchQueue::main()}) {
        SCOPED_TRACE(queue->label());
        std::atomic<bool> ran{false};
        QueueWake owed = queue->asyncWakingLater([&] { ran = true; });
        EXPECT_FALSE(static_cast<bool>(owed));
        // Must finish before the next pass, because the job writes to this pass's local flag.
        EXPECT_TRUE(MainLoop::shared().runUntil([&] { return ran.load(); }, 10.0));
    }
}

TEST(SerialQueueTest, NestedSyncOnTheSameQueueRunsInlineAndSpecificsAreVisible) {
    auto queue = DispatchQueue::makeSerial("com.riraduzozave.test.nested");
    // The address serves as the key, not the value; static keeps it unique and valid for the whole
    // run.
    static const int key = 0;
    queue->setSpecific(&key, std::make_shared<int>(7));
    const int value = queue->sync([&] {
        // Waiting for its own queue here would never end, so the inner sync has to run in place.
        // The cast must name the type that was stored.
        return queue->sync([&] { return *std::static_pointer_cast<int>(DispatchQueue::currentSpecific(&key)); });
    });
    EXPECT_EQ(value, 7);
    EXPECT_EQ(DispatchQueue::currentSpecific(&key), nullptr);
    EXPECT_THROW(queue->sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}

// A sync on an idle serial queue runs on the calling thread, in order with the queue's other jobs: it needs no
// worker, so it is served even while every thread the pool may have is blocked.
TEST(SerialQueueTest, ASyncOnAnIdleQueueRunsOnTheCallerEvenWithEveryWorkerBlocked) {
    auto& pool = WorkerPool::shared();
    const std::size_t limit = pool.threadLimit();
    SharedResult<int> gate;
    std::vector<Task<int>> blockers;
    // Eight more than the limit, so that every thread the pool may start gets a task that blocks
    // on the gate.
    for (std::size_t i = 0; i < limit + 8; ++i) blockers.push_back(Task<int>::run([gate] { return gate.value(); }));
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return pool.blockedCount() == limit; }, 60));

    auto queue = DispatchQueue::makeSerial("com.riraduzozave.test.sync-blocked");
    std::atomic<bool> returned{false};
    std::thread::id ranOn;
    std::vector<int> order;
    // The sync runs on its own thread so that the test can stop waiting if it is never served.
    std::thread caller([&] {
        queue->sync([&] {
            ranOn = std::this_thread::get_id();
            order.push_back(1);
            // Queued while the caller holds the queue: it runs after, on a worker.
            queue->async([&] { order.push_back(2); });
        });
        returned.store(true);
    });
    const bool served = MainLoop::shared().runUntil([&] { return returned.load(); }, 30);
    // Read before join(), after which the thread object no longer has this id.
    const std::thread::id callerId = caller.get_id();
    // Opened before served is asserted: returning early would destroy a joinable thread, which
    // terminates the program, and leave the pool blocked.
    gate.set(0);
    caller.join();
    for (auto& blocker : blockers) blocker.wait();
    ASSERT_TRUE(served);
    EXPECT_EQ(ranOn, callerId);
    // Runs behind job 2, so order is complete when it returns.
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace qor::platform
