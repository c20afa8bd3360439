#include "qor/platform/runtime/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace qor::platform
