/*
 * Checks the report store and the pipeline statistics against exact figures. The store tests share
 * a fixture with a hand-moved clock, a configuration and a started store, so a window or an age
 * can be hit to the millisecond. The steps of a test build on each other: events, processed ids
 * and deduplication times stay in the store from call to call, so reordering the steps changes the
 * outcome. The statistics test needs no fixture, because the statistics are a plain value.
 */
#include "qor/reporting/ReportStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qor/reporting/ReportSystemStats.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using testkit::ManualClockAt;
using S = ReportEventStatus;

// The result of build() is dereferenced directly, so the id must be one the builder accepts.
std::shared_ptr<ReportEvent> event(const std::string& id, S status = S::pending) {
    return *ReportEvent::builder().setEventId(id).setEventType(ReportEventType::show).setStatus(status).build();
}

// Keeps the order of the events, so comparing ids checks their sequence too.
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<ReportEvent>>& events) {
    std::vector<std::string> ids;
    for (const auto& e : events) ids.push_back(e->getEventId());
    return ids;
}

class ReportStorageTest : public ::testing::Test {
protected:
    // Declared first, so it exists before the store is built and is destroyed after it.
    ManualClockAt clock_;
    // Shared with the store, so a test can change a setting later and see it in the next call. It
    // must stay above storage_, whose initializer reads it.
    std::shared_ptr<ReportConfigManager> config_ = std::make_shared<ReportConfigManager>();
    ReportStorage storage_{IgnoredContext{}, config_};

    // A new store is stopped and refuses events until it is initialized.
    void SetUp() override { storage_.initialize(); }
};

TEST_F(ReportStorageTest, AnIdIsRefusedWithinTheWindowAndAcceptedAfterIt) {
    const auto first = event("dup");
    EXPECT_TRUE(storage_.storeEvent(first));
    clock_.advanceMillis(10'000);
    EXPECT_FALSE(storage_.storeEvent(event("dup")));
    // Compares pointers: the refused event must not have displaced the first one.
    EXPECT_EQ(storage_.getEvent("dup"), first);

    // Now 61,000 ms after the first store, past the default window of 60,000 ms.
    clock_.advanceMillis(51'000);
    const auto replacement = event("dup");
    EXPECT_TRUE(storage_.storeEvent(replacement));
    // Ids are trimmed for the lookup, so the blank and the line break do not matter.
    EXPECT_EQ(storage_.getEvent(" dup\n"), replacement);
    EXPECT_EQ(storage_.getStats().cacheSize, 1u);
}

TEST_F(ReportStorageTest, TheWindowEdgeAndAWindowChangedBetweenStores) {
    EXPECT_TRUE(storage_.storeEvent(event("edge")));
    clock_.advanceMillis(59'999);
    EXPECT_FALSE(storage_.storeEvent(event("edge")));
    // At exactly 60,000 ms the age is no longer less than the window, so the id is accepted and
    // its time starts anew.
    clock_.advanceMillis(1);
    EXPECT_TRUE(storage_.storeEvent(event("edge")));

    // The window is read at each store, not fixed when the id was recorded: 61,000 ms would be
    // past the old window but lies inside 120,000.
    config_->setDeduplicationWindowMs(120'000);
    clock_.advanceMillis(61'000);
    EXPECT_FALSE(storage_.storeEvent(event("edge")));
}

TEST_F(ReportStorageTest, ProcessedIdsAreRefusedForGoodWhileDeduplicationIsOn) {
    EXPECT_TRUE(storage_.storeEvent(event("done")));
    EXPECT_TRUE(storage_.updateEventStatus("done", S::success));
    EXPECT_EQ(storage_.getEvent("done"), nullptr);
    // A day later the window has long passed, so the refusal comes from the processed id, which
    // has no time limit.
    clock_.advanceMillis(86'400'000);
    EXPECT_FALSE(storage_.storeEvent(event("done")));

    // With deduplication off neither check applies, so even two stores at the same instant are
    // accepted.
    config_->setDeduplicationEnabled(false);
    EXPECT_TRUE(storage_.storeEvent(event("done")));
    EXPECT_TRUE(storage_.storeEvent(event("done")));
}

TEST_F(ReportStorageTest, StatusUpdates) {
    // An unknown id with a final status is not found, yet marked processed.
    EXPECT_FALSE(storage_.updateEventStatus("ghost", S::cancelled));
    EXPECT_FALSE(storage_.storeEvent(event("ghost")));
    EXPECT_EQ(storage_.getStats().processedSize, 1u);

    // A failed event stays stored, unprocessed and pending for the next pass.
    const auto failing = event("f");
    storage_.storeEvent(failing);
    EXPECT_TRUE(storage_.updateEventStatus(" f ", S::failed));
    // The status is set on the shared event itself, so the caller's pointer shows it.
    EXPECT_EQ(failing->getStatus(), S::failed);
    // Still only "ghost": failed is not a final status.
    EXPECT_EQ(storage_.getStats().processedSize, 1u);
    EXPECT_EQ(idsOf(storage_.getPendingEvents(10)), std::vector<std::string>{"f"});

    // Cancelled is final but keeps the event stored.
    EXPECT_TRUE(storage_.updateEventStatus("f", S::cancelled));
    EXPECT_NE(storage_.getEvent("f"), nullptr);
    EXPECT_EQ(storage_.getStats().processedSize, 2u);

    // A blank id or an absent status gives false, even though "f" is still stored.
    EXPECT_FALSE(storage_.updateEventStatus("  ", S::success));
    EXPECT_FALSE(storage_.updateEventStatus("f", std::nullopt));
}

TEST_F(ReportStorageTest, PendingEventsComeOldestFirstUpToTheLimit) {
    const std::vector<std::pair<std::string, S>> made = {
        {"e0", S::pending}, {"e1", S::failed}, {"e2", S::processing},
        {"e3", S::pending}, {"e4", S::failed}, {"e5", S::pending},
    };
    // Stored in reverse id order so that the result's order comes from the creation times.
    std::vector<std::shared_ptr<ReportEvent>> events;
    for (const auto& [id, status] : made) {
        events.push_back(event(id, status));
        // Gives each event its own creation time, so the expected order has no ties.
        clock_.advanceMillis(1);
    }
    for (auto it = events.rbegin(); it != events.rend(); ++it) storage_.storeEvent(*it);
    // "e2" is processing and is passed over, so the three oldest matches are "e0", "e1" and "e3".
    EXPECT_EQ(idsOf(storage_.getPendingEvents(3)), (std::vector<std::string>{"e0", "e1", "e3"}));
    EXPECT_EQ(idsOf(storage_.getPendingEvents(100)).size(), 5u);
    // A limit of 0 or less means no events, not an unlimited list.
    EXPECT_TRUE(storage_.getPendingEvents(0).empty());
    EXPECT_TRUE(storage_.getPendingEvents(-1).empty());
    EXPECT_EQ(storage_.getStats().cacheSize, 6u);
}

TEST_F(ReportStorageTest, RetryableEventsLeaveOutTheLimitSuccessAndCancelled) {
    const auto below = event("below", S::failed);
    const auto atLimit = event("limit", S::failed);
    // A count of 3 is not below the maximum of 3, so this event is left out.
    atLimit->setRetryCount(3);
    for (const auto& e : {below, atLimit, event("cancelled", S::cancelled), event("expired", S::expired)}) {
        storage_.storeEvent(e);
    }
    // The store promises no order here, so the ids are sorted before the comparison.
    auto ids = idsOf(storage_.getRetryableEvents(3));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"below", "expired"}));
}

TEST_F(ReportStorageTest, CleanupRemovesOnlyOlderEventsAndOldDeduplicationTimes) {
    storage_.storeEvent(event("old", S::failed));
    clock_.advanceMillis(70'000);
    storage_.storeEvent(event("young", S::failed));
    clock_.advanceMillis(5'000);
    // "old" is now 75,000 ms of age and "young" 5,000, so only the first exceeds 30,000.
    EXPECT_EQ(storage_.cleanupExpiredEvents(30'000), 1u);
    EXPECT_EQ(storage_.getEvent("old"), nullptr);
    EXPECT_NE(storage_.getEvent("young"), nullptr);
    // The old id's time is past the window and was pruned; the young one's stays.
    EXPECT_EQ(storage_.getStats().deduplicationSize, 1u);

    storage_.shutdown();
    EXPECT_EQ(storage_.cleanupExpiredEvents(0), 0u);
}

TEST_F(ReportStorageTest, ClearingPendingKeepsOthersAndTheDeduplicationState) {
    storage_.storeEvent(event("p", S::pending));
    storage_.storeEvent(event("f", S::failed));
    storage_.clearPendingReports();
    EXPECT_EQ(storage_.getEvent("p"), nullptr);
    EXPECT_NE(storage_.getEvent("f"), nullptr);
    // The event is gone but its deduplication time is not, so the id is still refused.
    EXPECT_FALSE(storage_.storeEvent(event("p")));
}

TEST_F(ReportStorageTest, ShutdownEmptiesEverythingAndRefuses) {
    storage_.storeEvent(event("a"));
    // Marks an unknown id processed, so that all three containers hold something before the
    // shutdown.
    storage_.updateEventStatus("b", S::expired);
    storage_.shutdown();
    const auto stats = storage_.getStats();
    EXPECT_EQ(stats.cacheSize + stats.processedSize + stats.deduplicationSize, 0u);
    EXPECT_FALSE(stats.isRunning);
    EXPECT_EQ(storage_.getEvent("a"), nullptr);
    EXPECT_FALSE(storage_.storeEvent(event("c")));
    EXPECT_FALSE(storage_.updateEventStatus("a", S::success));
    EXPECT_TRUE(storage_.getPendingEvents(5).empty());
}

TEST_F(ReportStorageTest, StatsRatesAndTexts) {
    const auto empty = storage_.getStats();
    EXPECT_EQ(empty.getCacheHitRate(), 0);
    EXPECT_EQ(empty.getDeduplicationEfficiency(), 0);
    for (const char* id : {"x", "y", "z"}) storage_.storeEvent(event(id));
    storage_.updateEventStatus("x", S::success);
    const auto stats = storage_.getStats();
    // Two cached and none in a database: 2 / (2 + 0).
    EXPECT_EQ(stats.getCacheHitRate(), 1);
    // Three deduplication entries over one processed id, so this figure can exceed 1.
    EXPECT_EQ(stats.getDeduplicationEfficiency(), 3);
    EXPECT_EQ(stats.description(), "ReportStorageStats{cache=2, processed=1, dedup=3, db=0, total=2, running=true}");
    EXPECT_EQ(stats.getDetailedReport(),
              "存储系统统计报告\n系统状态: 运行中\n内存缓存: 2 个事件\n数据库存储: 0 个事件\n总事件数: 2 个\n"
              "已处理事件: 1 个\n去重缓存: 3 个");
}

TEST(ReportSystemStatsTest, RatesAndTexts) {
    ReportSystemStats stats;
    stats.calculateSuccessRate();
    EXPECT_EQ(stats.getSuccessRate(), 0);
    EXPECT_EQ(stats.getCompletionRate(), 0);
    EXPECT_EQ(stats.getRetryRate(), 0);

    stats.setTotalEvents(4);
    stats.setSuccessfulEvents(3);
    stats.setFailedEvents(1);
    stats.setRetryEvents(2);
    stats.setRunning(true);
    stats.calculateSuccessRate();
    // Quarters and halves are exact in binary, so the rates can be compared with plain equality.
    EXPECT_EQ(stats.getSuccessRate(), 0.75);
    EXPECT_EQ(stats.getFailureRate(), 0.25);
    EXPECT_EQ(stats.getCompletionRate(), 1);
    EXPECT_EQ(stats.getRetryRate(), 0.5);
    EXPECT_EQ(stats.getProcessingEvents(), 0);
    EXPECT_EQ(stats.description(),
              "ReportSystemStats{total=4, successful=3, failed=1, pending=0, retry=2, successRate=75.00%, "
              "failureRate=25.00%, uptime=0, running=true}");
    EXPECT_EQ(stats.getDetailedReport(),
              "上报系统统计报告\n系统状态: 运行中\n运行时间: 0 毫秒\n总事件数: 4\n成功事件: 3\n失败事件: 1\n"
              "待处理事件: 0\n重试事件: 2\n成功率: 75.00%\n失败率: 25.00%");

    // Counts set from outside never overflow the derived figure.
    stats.setTotalEvents(INT64_MIN);
    stats.setSuccessfulEvents(INT64_MAX);
    // The true difference lies below the 64-bit range, so the result stays at the smallest value.
    EXPECT_EQ(stats.getProcessingEvents(), INT64_MIN);
}

}  // namespace
}  // namespace qor
