/*
 * Checks the deduplication manager against a clock that moves only when a test advances it, so
 * window edges can be hit to the millisecond without sleeping. The fixture gives each test its own
 * clock and manager, so records do not leak from one test to the next. The cases cover key
 * building, the windows, the lasting records, the statistics text, cleanup and a race between
 * threads.
 */
#include "qor/compat/UniversalEventDeduplicationManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

using T = ReportEventType;

class UniversalEventDeduplicationManagerTest : public ::testing::Test {
protected:
    // The clock counts nanoseconds, and one millisecond is 1,000,000 of them.
    void advanceMs(std::int64_t ms) { clock_->advanceNanos(ms * 1'000'000); }

    // A null tag has to become an empty optional here, because building a string_view from a null
    // pointer is undefined. Passing "" instead yields an optional that is present but empty.
    bool report(T type, const char* tag = nullptr) {
        return manager_.reportEventWithDeduplication(type, "m1", "s1",
                                                     tag ? std::optional<std::string_view>(tag) : std::nullopt);
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    // Declared after the clock it takes and before the manager, so destruction runs in reverse:
    // manager, scope, clock.
    platform::ScopedClock scoped_{clock_};
    UniversalEventDeduplicationManager manager_;
};

TEST_F(UniversalEventDeduplicationManagerTest, KeyJoinsUpperCaseNameAndTextsWithAbsentOnesEmpty) {
    EXPECT_EQ(UniversalEventDeduplicationManager::eventKey(T::click, "m1", "s1", std::nullopt), "CLICK_m1_s1_");
    EXPECT_EQ(UniversalEventDeduplicationManager::eventKey(T::videoStart, std::nullopt, "s", "t"), "PLAY__s_t");
}

// One row: report an event, wait repeatAfterMs, report it again and expect the second answer to be
// allowed.
struct DedupRepeatCase {
    T type;
    std::int64_t repeatAfterMs;
    bool allowed;
};

TEST_F(UniversalEventDeduplicationManagerTest, RepeatIsRefusedInsideItsClassWindowOnly) {
    const DedupRepeatCase cases[] = {
        {T::click, 999, false},      {T::click, 1000, true}, {T::close, 4000, false}, {T::close, 4999, false},
        {T::close, 5000, true},      {T::show, 2999, false}, {T::show, 3000, true},   {T::show, 4000, true},
        {T::videoPause, 4000, true}, {T::fill, 1000, false},
    };
    int spot = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.type)) + " after " + std::to_string(c.repeatAfterMs));
        // Rows share one manager and a clock that keeps running, so each needs its own spot. With
        // a common spot, the second click row would start 999 ms after the first row's record and
        // its opening report would be refused.
        const std::string adSpot = "repeat" + std::to_string(spot++);
        EXPECT_TRUE(manager_.reportEventWithDeduplication(c.type, "m1", adSpot, std::nullopt));
        advanceMs(c.repeatAfterMs);
        EXPECT_EQ(manager_.reportEventWithDeduplication(c.type, "m1", adSpot, std::nullopt), c.allowed);
    }
}

TEST_F(UniversalEventDeduplicationManagerTest, RefusedRepeatDoesNotRestartTheWindow) {
    EXPECT_TRUE(report(T::click));
    advanceMs(600);
    EXPECT_FALSE(report(T::click));
    // Now 1000 ms have passed since the allowed click but only 400 since the refused one. Had the
    // refusal restarted the window, the next report would be refused too.
    advanceMs(400);
    EXPECT_TRUE(report(T::click));
}

TEST_F(UniversalEventDeduplicationManagerTest, DownloadAndInstallEventsPassOncePerProcessEvenAfterCleanup) {
    for (T type : {T::download, T::downloaded, T::install, T::installed}) {
        SCOPED_TRACE(toString(type));
        EXPECT_TRUE(report(type));
        // Two hours is past the record lifetime, so cleanup would drop a time-window record of
        // this age. The refusal that follows shows these events are held elsewhere.
        advanceMs(2 * UniversalEventDeduplicationManager::kRecordLifetimeMs);
        manager_.cleanupExpiredDeduplicationRecords();
        EXPECT_FALSE(report(type));
    }
}

TEST_F(UniversalEventDeduplicationManagerTest, ErrorAndTimeoutAlwaysPassAndLeaveNoRecord) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(report(T::error));
        EXPECT_TRUE(report(T::timeout));
    }
    EXPECT_EQ(manager_.getStatistics(),
              "UniversalEventDeduplicationManager统计信息:\n- 总上报尝试: 6次\n- 重复拦截: 0次\n- 成功上报: 6次\n"
              "- 时间窗口防重记录: 0条\n- 永久防重记录: 0条");
}

TEST_F(UniversalEventDeduplicationManagerTest, CasesSharingAnEventNameShareKeys) {
    // The clock does not move between the end of one pair and the start of the next, so the
    // opening report passes only because each pair has a different name from the one before.
    const std::pair<T, T> pairs[] = {{T::play, T::videoStart}, {T::playSkip, T::videoSkip}, {T::played, T::videoEnd}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(toString(second));
        EXPECT_TRUE(report(first));
        // At 2000 ms the partner type is still inside the 3000 ms window opened by the first; the
        // further 1000 ms below reaches its edge.
        advanceMs(2000);
        EXPECT_FALSE(report(second));
        advanceMs(1000);
        EXPECT_TRUE(report(second));
    }
}

TEST_F(UniversalEventDeduplicationManagerTest, TagsMakeDifferentKeys) {
    EXPECT_TRUE(report(T::click, "a"));
    EXPECT_TRUE(report(T::click, "b"));
    EXPECT_FALSE(report(T::click, "a"));
    // An absent tag and an empty one are the same key.
    EXPECT_TRUE(report(T::click));
    EXPECT_FALSE(report(T::click, ""));
}

TEST_F(UniversalEventDeduplicationManagerTest, StatisticsCountAndResetKeepsRecords) {
    report(T::click);
    report(T::click);
    report(T::downloaded);
    report(T::show);
    // The second click is the one blocked. Click and show leave the two time-window records,
    // downloaded the lasting one.
    EXPECT_EQ(manager_.getStatistics(),
              "UniversalEventDeduplicationManager统计信息:\n- 总上报尝试: 4次\n- 重复拦截: 1次\n- 成功上报: 3次\n"
              "- 时间窗口防重记录: 2条\n- 永久防重记录: 1条");
    manager_.resetStatistics();
    EXPECT_EQ(manager_.getStatistics(),
              "UniversalEventDeduplicationManager统计信息:\n- 总上报尝试: 0次\n- 重复拦截: 0次\n- 成功上报: 0次\n"
              "- 时间窗口防重记录: 2条\n- 永久防重记录: 1条");
}

TEST_F(UniversalEventDeduplicationManagerTest, CleanupDropsTimeWindowRecordsOlderThanAnHour) {
    report(T::click, "old");
    advanceMs(1);
    report(T::click, "young");
    // The old record is now 3,600,001 ms of age and the young one exactly 3,600,000. Cleanup drops
    // only what is strictly older than the lifetime, so one record stays.
    advanceMs(UniversalEventDeduplicationManager::kRecordLifetimeMs);
    manager_.cleanupExpiredDeduplicationRecords();
    EXPECT_NE(manager_.getStatistics().find("时间窗口防重记录: 1条"), std::string::npos);
}

// Eight threads make 200 rounds of two reports, 3200 attempts on two keys. The clock stands still,
// so the click window cannot run out midway: one report per key passes and 3198 are blocked.
TEST_F(UniversalEventDeduplicationManagerTest, ConcurrentRepeatsPassExactlyOnce) {
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (manager_.reportEventWithDeduplication(T::click, "m", "race", std::nullopt)) ++allowed;
                if (manager_.reportEventWithDeduplication(T::installed, "m", "race", std::nullopt)) ++allowed;
            }
        });
    }
    // All threads must finish before the count and the statistics are read, or the totals would
    // still be moving.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(allowed.load(), 2);
    EXPECT_NE(manager_.getStatistics().find("重复拦截: 3198次"), std::string::npos);
}

TEST_F(UniversalEventDeduplicationManagerTest, SharedInstanceIsOne) {
    EXPECT_EQ(&UniversalEventDeduplicationManager::shared(), &UniversalEventDeduplicationManager::getInstance());
}

}  // namespace
}  // namespace qor
