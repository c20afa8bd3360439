/*
 * Checks path records and the monitor's delivery rules: the current path first, then changes in
 * order, and nothing once cancelled or destroyed. The fixture installs a known Wi-Fi path, so the
 * first delivery is predictable on any machine. Tests using the main queue must drain the main
 * loop before they look at results, since that is when queued updates run.
 */
#include "qor/platform/device/NetworkPathMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "qor/platform/runtime/MainLoop.h"

namespace qor::platform {
namespace {

using Type = NetworkPath::InterfaceType;

class NetworkPathMonitorTest : public ::testing::Test {
protected:
    // Runs before path_ is destroyed, so tasks still queued do not spill into the next test.
    void TearDown() override { MainLoop::shared().drain(); }

    ScopedFact<NetworkPath> path_{NetworkPath::over(Type::wifi)};
};

TEST(NetworkPath, InterfaceTestsAndConvenienceRecords) {
    NetworkPath both = NetworkPath::over(Type::wiredEthernet);
    both.availableInterfaces.push_back(Type::wifi);
    EXPECT_TRUE(both.usesInterfaceType(Type::wiredEthernet));
    EXPECT_TRUE(both.usesInterfaceType(Type::wifi));
    EXPECT_FALSE(both.usesInterfaceType(Type::cellular));

    const NetworkPath offline = NetworkPath::offline();
    EXPECT_EQ(offline.status, NetworkPath::Status::unsatisfied);
    EXPECT_TRUE(offline.availableInterfaces.empty());

    const NetworkPath cellular = NetworkPath::over(Type::cellular, true, true);
    EXPECT_TRUE(cellular.isExpensive);
    EXPECT_TRUE(cellular.isConstrained);
}

TEST(NetworkPath, DefaultIsReadFromTheSystemConsistently) {
    const NetworkPath path = NetworkPath::makeDefault();
    // Holds on machines with and without a network, as it compares the status with the list
    // instead of expecting fixed values.
    EXPECT_EQ(path.status == NetworkPath::Status::satisfied, !path.availableInterfaces.empty());
    EXPECT_FALSE(path.usesInterfaceType(Type::loopback));
}

TEST_F(NetworkPathMonitorTest, DeliversTheCurrentPathThenEveryChangeOnTheQueue) {
    std::vector<NetworkPath> seen;
    NetworkPathMonitor monitor;
    monitor.setUpdateHandler([&](const NetworkPath& path) {
        EXPECT_TRUE(MainLoop::isMainThread());
        seen.push_back(path);
    });
    monitor.start(DispatchQueue::main());
    EXPECT_TRUE(seen.empty()) << "updates arrive through the queue, not inside start()";
    EXPECT_EQ(monitor.currentPath(), NetworkPath::over(Type::wifi));

    NetworkPath::setCurrent(NetworkPath::over(Type::cellular, true));
    NetworkPath::setCurrent(NetworkPath::offline());
    MainLoop::shared().drain();
    // Three deliveries: the Wi-Fi path queued by start, then cellular, then offline.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].usesInterfaceType(Type::wifi));
    EXPECT_TRUE(seen[1].usesInterfaceType(Type::cellular));
    EXPECT_TRUE(seen[1].isExpensive);
    EXPECT_EQ(seen[2].status, NetworkPath::Status::unsatisfied);
    // Read from the store directly, so it does not depend on what the handler has received.
    EXPECT_EQ(monitor.currentPath(), NetworkPath::offline());
}

TEST_F(NetworkPathMonitorTest, NothingArrivesAfterCancelOrDestruction) {
    int deliveries = 0;
    {
        NetworkPathMonitor monitor;
        monitor.setUpdateHandler([&](const NetworkPath&) { ++deliveries; });
        monitor.start(DispatchQueue::main());
        // Together with the path queued by start, this makes two pending tasks when cancel runs.
        NetworkPath::setCurrent(NetworkPath::over(Type::wiredEthernet));
        monitor.cancel();  // both queued deliveries are dropped
        NetworkPath::setCurrent(NetworkPath::offline());
        MainLoop::shared().drain();
        EXPECT_EQ(deliveries, 0);
        monitor.start(DispatchQueue::main());  // a cancelled monitor stays cancelled
        MainLoop::shared().drain();
        EXPECT_EQ(deliveries, 0);
    }
    {
        NetworkPathMonitor monitor;
        monitor.setUpdateHandler([&](const NetworkPath&) { ++deliveries; });
        // The monitor is destroyed with its first delivery still queued. The later drain runs that
        // task, which must not reach the handler.
        monitor.start(DispatchQueue::main());
    }
    NetworkPath::setCurrent(NetworkPath::over(Type::wifi));
    MainLoop::shared().drain();
    EXPECT_EQ(deliveries, 0);
}

TEST_F(NetworkPathMonitorTest, ChangesFromOtherThreadsArriveInOrderOnASerialQueue) {
    std::mutex mutex;
    std::vector<bool> expensiveFlags;
    std::atomic<int> count{0};
    NetworkPathMonitor monitor;
    monitor.setUpdateHandler([&](const NetworkPath& path) {
        // The handler runs away from the test's thread here, so the vector needs the mutex.
        std::lock_guard lock(mutex);
        expensiveFlags.push_back(path.isExpensive);
        ++count;
    });
    monitor.start(DispatchQueue::makeSerial("test.network-path"));
    std::thread changer([] {
        // Flags alternate false, true, false, so each path differs from the one before it and a
        // swapped neighbour would show.
        for (int i = 0; i < 50; ++i) NetworkPath::setCurrent(NetworkPath::over(Type::cellular, i % 2 == 1));
    });
    changer.join();
    // 51 is the initial path plus 50 changes.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return count.load() == 51; }));
    std::lock_guard lock(mutex);
    // Index 0 holds the initial Wi-Fi path, so change i sits at i + 1; change 1 is at index 2 and
    // is expensive.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(expensiveFlags[static_cast<std::size_t>(i) + 1], i % 2 == 1) << i;
}

}  // namespace
}  // namespace qor::platform
