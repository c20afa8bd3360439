/*
 * Checks that an ad closes once, tells its listener once, and can be closed again after
 * unregistration. Each test has its own manager rather than the shared one, so no record carries
 * over, and a manual clock makes the close time predictable. The listener logs what it hears and
 * on which thread, and the tests set that log against the manager's return values and getters.
 */
#include "qor/compat/CloseEventManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

using Type = CloseEventManager::CloseType;

// Locks its own log, because the callback runs on whichever thread made the close.
class CloseEventRecordingListener : public CloseEventManager::CloseEventListener {
public:
    void onAdClosed(const std::string& adId, Type type) override {
        std::lock_guard guard(lock);
        heard.emplace_back(adId, type);
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex lock;
    std::vector<std::pair<std::string, Type>> heard;
    std::vector<std::thread::id> threads;
};

class CloseEventManagerTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    CloseEventManager manager_;
    std::shared_ptr<CloseEventRecordingListener> listener_ = std::make_shared<CloseEventRecordingListener>();
};

TEST_F(CloseEventManagerTest, FirstCloseWinsAndNotifiesOnceOnTheCallingThread) {
    manager_.registerCloseListener(" ad ", listener_);
    // Taken before the close in the same unit the record uses; the manual clock stands still in
    // between, so the two can be compared exactly.
    const std::int64_t firstAt = static_cast<std::int64_t>(clock_->now().timeIntervalSince1970() * 1000);
    EXPECT_TRUE(manager_.handleUserClose("ad"));
    // Moves time on, so a refused close that overwrote the record would show in getCloseTime.
    clock_->advance(1);
    EXPECT_FALSE(manager_.handleAutoClose("ad", "timer"));
    // The trailing newline is trimmed, so this is a repeated close of the same ad and not a first
    // close of another.
    EXPECT_FALSE(manager_.handleUserClose("ad\n"));
    ASSERT_EQ(listener_->heard.size(), 1u);
    EXPECT_EQ(listener_->heard[0], std::make_pair(std::string("ad"), Type::userClose));
    EXPECT_EQ(listener_->threads[0], std::this_thread::get_id());
    EXPECT_TRUE(manager_.isClosed("ad"));
    EXPECT_EQ(manager_.getCloseType("ad"), Type::userClose);
    EXPECT_EQ(manager_.getCloseReason("ad"), "");
    EXPECT_EQ(manager_.getCloseTime("ad"), firstAt);
}

TEST_F(CloseEventManagerTest, AutoCloseWithoutListenerIsRecordedAndNeverNotifiedLate) {
    EXPECT_TRUE(manager_.handleAutoClose("auto", "countdown"));
    manager_.registerCloseListener("auto", listener_);
    // Refused because the record already exists, so the late listener stays silent and the reason
    // remains "countdown".
    EXPECT_FALSE(manager_.handleAutoClose("auto", std::nullopt));
    EXPECT_TRUE(listener_->heard.empty());
    EXPECT_EQ(manager_.getCloseType("auto"), Type::autoClose);
    EXPECT_EQ(manager_.getCloseReason("auto"), "countdown");
}

TEST_F(CloseEventManagerTest, UnregisterLetsTheAdCloseAgain) {
    manager_.registerCloseListener("re", listener_);
    EXPECT_TRUE(manager_.handleUserClose("re"));
    manager_.unregisterCloseListener("re");
    EXPECT_FALSE(manager_.isClosed("re"));
    EXPECT_EQ(manager_.getCloseType("re"), Type::notClosed);
    // Succeeds because unregistering erased the record along with the listener.
    EXPECT_TRUE(manager_.handleAutoClose("re"));
    // The listener went with the unregistration.
    EXPECT_EQ(listener_->heard.size(), 1u);
}

TEST_F(CloseEventManagerTest, BlankOrUnknownIdsGiveDefaults) {
    manager_.registerCloseListener(" ", listener_);
    EXPECT_FALSE(manager_.handleUserClose(" \t"));
    EXPECT_FALSE(manager_.handleAutoClose(std::nullopt, "x"));
    EXPECT_FALSE(manager_.isClosed("nobody"));
    // Asking about an unknown ad gives the same type as an ad that is still open.
    EXPECT_EQ(manager_.getCloseType("nobody"), Type::notClosed);
    EXPECT_EQ(manager_.getCloseTime("nobody"), 0);
    EXPECT_TRUE(listener_->heard.empty());
    // The lookup wants the exact name of an enumerator, and "closed" is none of them.
    EXPECT_FALSE(fromString<Type>("closed").has_value());
    EXPECT_EQ(fromString<Type>("autoClose"), Type::autoClose);
}

// Eight threads make 100 attempts each, odd ones as user closes and even ones as automatic, so 800
// calls compete for one success.
TEST_F(CloseEventManagerTest, ConcurrentClosesCloseOnce) {
    manager_.registerCloseListener("race", listener_);
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                const bool won = t % 2 ? manager_.handleUserClose("race") : manager_.handleAutoClose("race", "r");
                if (won) ++winners;
            }
        });
    }
    // After the joins no thread is left to write the log, so it is read below without its lock.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(winners.load(), 1);
    ASSERT_EQ(listener_->heard.size(), 1u);
    // Either kind may win the race, so the test asks only that the record and the notification
    // agree.
    EXPECT_EQ(manager_.getCloseType("race"), listener_->heard[0].second);
}

}  // namespace
}  // namespace qor
