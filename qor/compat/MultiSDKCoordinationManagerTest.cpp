/*
 * Exercises the coordinator through its static calls: one holder per key, trimming, blank
 * arguments, the first result winning, clearing by substring, host values handled outside the
 * lock, and threads racing for a key. The coordinator keeps its entries between calls with no
 * instance to own them, so the fixture empties it around each test, and the exact counts expected
 * from the statistics string depend on that. A manual clock fixes the time part of a request id.
 */
#include "qor/compat/MultiSDKCoordinationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using Coordination = MultiSDKCoordinationManager;

class MultiSDKCoordinationManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Coordination::clearAllCoordinationStatus(); }
    void TearDown() override { Coordination::clearAllCoordinationStatus(); }

    // Request ids carry this clock's milliseconds: 1700000000000 at the start, 1700000000005 after
    // advancing by 5.
    testkit::ManualClockAt clock;
};

TEST_F(MultiSDKCoordinationManagerTest, OneHolderPerKeyAndOnlyTheHolderReleases) {
    const auto id = Coordination::tryAcquireBudgetRequest(" k\n", " A ");
    ASSERT_TRUE(id);
    // The pattern leaves the eight uppercase hex digits open but pins the trimmed key and the
    // clock's time.
    EXPECT_TRUE(std::regex_match(*id, std::regex("budget_k_1700000000000_[0-9A-F]{8}"))) << *id;
    EXPECT_EQ(Coordination::getBudgetRequestId("k"), id);
    EXPECT_TRUE(Coordination::hasActiveBudgetRequest("k "));

    EXPECT_FALSE(Coordination::tryAcquireBudgetRequest("k", "B"));
    // A hold is not reentrant: A is refused its own key just as B is, and has to release it before
    // asking again.
    EXPECT_FALSE(Coordination::tryAcquireBudgetRequest("k", "A"));

    // Neither another SDK nor a blank name can free A's hold.
    for (const auto other : {std::optional<std::string_view>("B"), std::optional<std::string_view>("  "),
                             std::optional<std::string_view>()}) {
        Coordination::releaseBudgetRequest("k", other);
        EXPECT_TRUE(Coordination::hasActiveBudgetRequest("k"));
        EXPECT_EQ(Coordination::getBudgetRequestId("k"), id);
    }

    Coordination::releaseBudgetRequest(" k ", "A");
    EXPECT_FALSE(Coordination::hasActiveBudgetRequest("k"));
    EXPECT_FALSE(Coordination::getBudgetRequestId("k"));

    clock.advanceMillis(5);
    const auto next = Coordination::tryAcquireBudgetRequest("k", "B");
    ASSERT_TRUE(next);
    EXPECT_NE(next, id);
    EXPECT_TRUE(next->starts_with("budget_k_1700000000005_"));

    // Releasing a key that was never acquired changes nothing.
    Coordination::releaseBudgetRequest("never", "B");
    EXPECT_EQ(Coordination::getCoordinationStatistics(),
              "协同状态统计 - 活跃预算请求:1, 预算请求ID:1, 填充结果:0, SDK实例:1");
}

TEST_F(MultiSDKCoordinationManagerTest, BlankArgumentsGiveTheEmptyOutcome) {
    using Opt = std::optional<std::string_view>;
    const std::pair<Opt, Opt> blanks[] = {{"k", "  "}, {"  ", "A"}, {std::nullopt, "A"}, {"k", std::nullopt}};
    for (const auto& [key, sdk] : blanks) {
        EXPECT_FALSE(Coordination::tryAcquireBudgetRequest(key, sdk));
        Coordination::shareFillResult(key, sdk, 1);
        EXPECT_FALSE(Coordination::hasFillResult(key, sdk));
        EXPECT_FALSE(Coordination::getSharedFillResult(key, sdk).has_value());
    }
    EXPECT_FALSE(Coordination::getBudgetRequestId(" "));
    EXPECT_FALSE(Coordination::hasActiveBudgetRequest(std::nullopt));
    // The zeros show that no entry was made under an empty key or name; the lookups above could
    // not tell, since they refuse blanks themselves.
    EXPECT_EQ(Coordination::getCoordinationStatistics(),
              "协同状态统计 - 活跃预算请求:0, 预算请求ID:0, 填充结果:0, SDK实例:0");
}

TEST_F(MultiSDKCoordinationManagerTest, FirstSharedResultWins) {
    Coordination::shareFillResult("k", "A", std::string("r1"));
    // Both arguments trim to k and A, so this is a second share for the same entry and r2 is
    // dropped.
    Coordination::shareFillResult(" k ", " A ", std::string("r2"));
    Coordination::shareFillResult("k", "C", std::any{});
    const std::any stored = Coordination::getSharedFillResult("k", "A");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::any_cast<std::string>(stored), "r1");
    EXPECT_TRUE(Coordination::hasFillResult("k", "A"));
    // Results belong to the pair of key and SDK: A's result under k does not count for B.
    EXPECT_FALSE(Coordination::hasFillResult("k", "B"));
    EXPECT_FALSE(Coordination::hasFillResult("k", "C"));
    // Results are shared, not budget holds.
    EXPECT_FALSE(Coordination::hasActiveBudgetRequest("k"));

    ASSERT_TRUE(Coordination::tryAcquireBudgetRequest("p", "A"));
    EXPECT_EQ(Coordination::getCoordinationStatistics(),
              "协同状态统计 - 活跃预算请求:1, 预算请求ID:1, 填充结果:1, SDK实例:1");
}

TEST_F(MultiSDKCoordinationManagerTest, ClearingRemovesEveryKeyContainingTheText) {
    for (const char* key : {"k", "k2", "p1"}) ASSERT_TRUE(Coordination::tryAcquireBudgetRequest(key, "A"));
    Coordination::shareFillResult("k", "A", 1);
    Coordination::shareFillResult("p1", "A", 2);
    Coordination::shareFillResult("x", "K", 3);

    // The empty string is contained in every key, so a substring match on the trimmed blank would
    // wipe the store; blank text must clear nothing.
    Coordination::clearCoordinationStatus(" ");
    Coordination::clearCoordinationStatus(std::nullopt);
    // A holds all three keys, yet the last count is 3: it goes by held keys, not by distinct SDK
    // names.
    EXPECT_EQ(Coordination::getCoordinationStatistics(),
              "协同状态统计 - 活跃预算请求:3, 预算请求ID:3, 填充结果:3, SDK实例:3");

    // Trimmed to k, this matches k and k2 but not p1, so one of three holds remains, and of three
    // results those under p1 and x.
    Coordination::clearCoordinationStatus(" k ");
    EXPECT_FALSE(Coordination::hasActiveBudgetRequest("k"));
    EXPECT_FALSE(Coordination::hasActiveBudgetRequest("k2"));
    EXPECT_FALSE(Coordination::hasFillResult("k", "A"));
    EXPECT_TRUE(Coordination::hasActiveBudgetRequest("p1"));
    EXPECT_TRUE(Coordination::hasFillResult("p1", "A"));
    EXPECT_TRUE(Coordination::hasFillResult("x", "K"));  // case-sensitive
    EXPECT_EQ(Coordination::getCoordinationStatistics(),
              "协同状态统计 - 活跃预算请求:1, 预算请求ID:1, 填充结果:2, SDK实例:1");

    // A cleared key is free again.
    EXPECT_TRUE(Coordination::tryAcquireBudgetRequest("k", "B"));
}

// A host value whose copy and destructor read the manager: that deadlocks when values are copied or released under
// the store's lock. Each copy and release notes whether the manager then holds a result for k and A.
struct ReentrantFill {
    ReentrantFill(std::string tag, std::shared_ptr<std::vector<std::string>> log)
        : tag(std::move(tag)), log(std::move(log)) {}
    // std::any accepts only copyable types, so this constructor has to exist.
    ReentrantFill(const ReentrantFill& other) : tag(other.tag), log(other.log) { note("copy"); }
    ReentrantFill& operator=(const ReentrantFill&) = delete;
    ~ReentrantFill() { note("drop"); }
    void note(const std::string& what) const {
        // An entry reads action, tag and state, such as "copy r1 stored"; the state tells whether
        // the store had already changed when the value was copied or destroyed.
        log->push_back(what + " " + tag + (Coordination::hasFillResult("k", "A") ? " stored" : " none"));
    }
    std::string tag;
    std::shared_ptr<std::vector<std::string>> log;
};

TEST_F(MultiSDKCoordinationManagerTest, HostValuesAreCopiedAndReleasedOutsideTheLock) {
    const auto log = std::make_shared<std::vector<std::string>>();
    const auto logged = [&](const std::string& entry) { return std::ranges::count(*log, entry); };
    const auto share = [&](const char* key, const char* tag) {
        Coordination::shareFillResult(key, "A", std::any(ReentrantFill(tag, log)));
    };

    share("k", "r1");
    log->clear();
    share("k", "r2");  // refused: the first result stays
    // At least one, not exactly one: the temporary that share() builds is dropped as well while r1
    // is stored.
    EXPECT_GE(logged("drop r2 stored"), 1) << "the refused value is released";

    log->clear();
    const std::any read = Coordination::getSharedFillResult("k", "A");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::any_cast<const ReentrantFill&>(read).tag, "r1");
    EXPECT_GE(logged("copy r1 stored"), 1);

    log->clear();
    Coordination::clearCoordinationStatus("k");
    // Exactly one, because the copy in read lives until the test ends and so logs nothing here.
    EXPECT_EQ(logged("drop r1 none"), 1) << "the stored value is released once, after its entry is gone";

    share("k", "r3");
    share("p", "r4");
    log->clear();
    Coordination::clearAllCoordinationStatus();
    EXPECT_EQ(logged("drop r3 none"), 1);
    // The state refers to key k even for the value under p, so "none" here means k's result had
    // left the store before p's value was destroyed.
    EXPECT_EQ(logged("drop r4 none"), 1);
    EXPECT_EQ(Coordination::getCoordinationStatistics(),
              "协同状态统计 - 活跃预算请求:0, 预算请求ID:0, 填充结果:0, SDK实例:0");
}

TEST_F(MultiSDKCoordinationManagerTest, ConcurrentAcquisitionsYieldOneHolder) {
    for (int round = 0; round < 20; ++round) {
        // Each round needs a fresh key, since the winner of a round never releases its hold.
        const std::string key = "race" + std::to_string(round);
        std::mutex mutex;
        std::vector<std::string> ids;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                const std::string sdk = "sdk" + std::to_string(t);
                if (auto id = Coordination::tryAcquireBudgetRequest(key, sdk)) {
                    // Eight threads share the vector, so a push must be guarded in case two of
                    // them win, which is the very outcome tested for.
                    std::lock_guard guard(mutex);
                    ids.push_back(*id);
                }
                // Non-holders' releases must not free the key for a second winner.
                Coordination::releaseBudgetRequest(key, "nobody");
                Coordination::shareFillResult(key, "shared", t);
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(ids.size(), 1u);
    }
}

}  // namespace
}  // namespace qor
