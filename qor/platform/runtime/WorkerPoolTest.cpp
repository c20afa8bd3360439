#include "qor/platform/runtime/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "qor/platform/runtime/SharedResult.h"
#include "qor/platform/runtime/Task.h"

namespace qor::platform {
namespace {

// Spins on the steady clock: the pool's own threads do what is waited for.
template <class Done>
bool poolReaches(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(WorkerPoolTest, TheLimitIsAFloorPlusAFewThreadsPerProcessorAndLeavesRoomForTheRunningTarget) {
    const auto& pool = WorkerPool::shared();
    EXPECT_EQ(pool.threadLimit(), 128 + 4 * pool.targetConcurrency());
}

// Once every thread up to the limit is blocked, a further blocked thread is not replaced: the work behind them
// waits in the queue, and runs as soon as the blocked ones are free.
TEST(WorkerPoolTest, AtItsLimitBlockedThreadsAreNotReplacedAndQueuedWorkRunsOnceTheyAreFree) {
    auto& pool = WorkerPool::shared();
    const std::size_t limit = pool.threadLimit();
    SharedResult<int> gate;
    std::atomic<std::size_t> started{0};
    std::vector<Task<int>> tasks;
    for (std::size_t i = 0; i < limit + 8; ++i) {
        tasks.push_back(Task<int>::run([&started, gate] {
            started.fetch_add(1);
            return gate.value();
        }));
    }
    // Every blocked thread asks for a replacement while work is queued: below the limit the pool grows at once.
    ASSERT_TRUE(poolReaches([&] { return pool.blockedCount() == limit; }));
    EXPECT_EQ(pool.threadCount(), limit);
    EXPECT_LE(started.load(), limit);

    gate.set(3);
    for (auto& task : tasks) EXPECT_EQ(task.value(), 3);
    EXPECT_EQ(started.load(), limit + 8);
}

// A worker running a job never stands in for a job queued behind it: a job that waits, outside the runtime's
// waits, for work it submitted (or that work for its own) must see it run on another thread.
TEST(WorkerPoolTest, AJobSubmittedFromARunningJobRunsWhileThatJobStillRuns) {
    auto& pool = WorkerPool::shared();
    constexpr int kDepth = 3;  // below the running target of four, so no level waits for a blocked thread's place
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> reached{0};
        std::atomic<bool> release{false};
        std::atomic<int> returned{0};
        std::function<void(int)> level = [&](int depth) {
            reached.fetch_add(1);
            if (depth + 1 < kDepth) pool.submit([&level, depth] { level(depth + 1); });
            // Busy, as far as the pool can tell: neither parked nor in a runtime wait.
            while (!release.load()) std::this_thread::yield();
            returned.fetch_add(1);
        };
        pool.submit([&level] { level(0); });
        const bool allRunning = poolReaches([&] { return reached.load() == kDepth; });
        release.store(true);
        ASSERT_TRUE(allRunning) << "round " << round << ": " << reached.load() << " of " << kDepth << " running";
        // The levels read `release` until they return.
        ASSERT_TRUE(poolReaches([&] { return returned.load() == kDepth; }));
    }
}

// Bursts of short jobs from a thread outside the pool, plain or brief, in every size from one job to more than
// the workers, each after the pool has gone quiet: every job runs, none is left queued while the workers park.
TEST(WorkerPoolTest, EveryJobOfABurstRunsWhateverTheWorkersWereDoing) {
    auto& pool = WorkerPool::shared();
    const int most = static_cast<int>(pool.targetConcurrency()) * 2 + 3;
    for (int round = 0; round < 4; ++round) {
        for (int size = 1; size <= most; ++size) {
            std::atomic<int> ran{0};
            {
                std::optional<BriefSubmitScope> brief;
                if (round % 2 == 1) brief.emplace();
                for (int i = 0; i < size; ++i) pool.submit([&ran] { ran.fetch_add(1); });
            }
            ASSERT_TRUE(poolReaches([&] { return ran.load() == size; }))
                << (round % 2 == 1 ? "brief: " : "plain: ") << size << " jobs, " << ran.load() << " ran";
            // Jobs that submit jobs as they end, as answers handed on do.
            std::atomic<int> chained{0};
            // `size` by value: the last link still reads it after its count lets this thread go on to the next size.
            std::function<void()> link = [&chained, &pool, &link, size] {
                if (chained.fetch_add(1) + 1 < size) pool.submit(link);
            };
            pool.submit(link);
            ASSERT_TRUE(poolReaches([&] { return chained.load() == size; })) << "a chain of " << size << " stopped";
            // Alternately at once and once the workers that looked for more work have given up and parked.
            if (size % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

// Brief jobs queued while a worker runs a brief job, few enough that it stands in for all of them, and its job
// then leaves its brief part and waits for them: by endBriefJob() and a wait the pool does not see, or by a
// runtime wait. Either way they get threads of their own; none waits for that job to end.
TEST(WorkerPoolTest, JobsQueuedBehindABriefJobGetThreadsOnceItsBriefPartEnds) {
    struct Case {
        const char* name;
        bool runtimeWait;
    };
    constexpr int kOthers = 4;
    for (const Case& c : {Case{"endBriefJob, then a wait the pool cannot see", false}, Case{"a runtime wait", true}}) {
        for (int round = 0; round < 20; ++round) {
            std::atomic<bool> started{false};
            std::atomic<bool> othersQueued{false};
            std::atomic<int> others{0};
            std::atomic<bool> firstDone{false};
            std::atomic<int> returned{0};
            SharedResult<int> allRan;
            const BriefSubmitScope brief;
            WorkerPool::shared().submit([&, runtimeWait = c.runtimeWait] {
                started.store(true);
                // Still brief while the others are queued behind it.
                while (!othersQueued.load()) std::this_thread::yield();
                if (runtimeWait) {
                    (void)allRan.value();
                } else {
                    endBriefJob();
                    while (others.load() < kOthers) std::this_thread::yield();
                }
                firstDone.store(true);
                returned.fetch_add(1);
            });
            ASSERT_TRUE(poolReaches([&] { return started.load(); }));
            for (int i = 0; i < kOthers; ++i) {
                WorkerPool::shared().submit([&] {
                    if (others.fetch_add(1) + 1 == kOthers) allRan.set(1);
                    returned.fetch_add(1);
                });
            }
            othersQueued.store(true);
            ASSERT_TRUE(poolReaches([&] { return firstDone.load(); }))
                << c.name << ", round " << round << ": " << others.load() << " of " << kOthers << " ran";
            ASSERT_TRUE(poolReaches([&] { return returned.load() == kOthers + 1; }));
        }
    }
}

}  // namespace
}  // namespace qor::platform
