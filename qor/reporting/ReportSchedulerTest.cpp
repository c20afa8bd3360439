/*
 * Checks the scheduler from outside, through a callback that records what it is handed and through
 * the stats. The fixture wires a fresh config, scheduler and recorder together but leaves the
 * scheduler stopped, so a test that schedules has to call initialize itself. Since hand-over
 * happens inside the scheduling call, the tests assert right after it, with no waiting or threads.
 * Batch tests change the size through the shared config, which the scheduler reads anew on each
 * batching call.
 */
#include "qor/reporting/ReportScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qor {
namespace {

// Copies ids and statuses during the call, because the events are shared and their status may
// change afterwards.
struct RecordingCallback : ReportSchedulerCallback {
    std::vector<std::string> processed;
    std::vector<ReportEventStatus> statusesSeen;
    std::vector<std::vector<std::string>> batches;

    void onEventProcessing(const std::shared_ptr<ReportEvent>& event) override {
        processed.push_back(event->getEventId());
        statusesSeen.push_back(event->getStatus());
    }
    void onEventFailed(const std::shared_ptr<ReportEvent>&, const std::string&) override {}
    void onBatchProcessing(const std::vector<std::shared_ptr<ReportEvent>>& events) override {
        std::vector<std::string> ids;
        for (const auto& event : events) ids.push_back(event->getEventId());
        batches.push_back(ids);
    }
};

std::shared_ptr<ReportEvent> scheduledEvent(const std::string& id, ReportPriority priority = ReportPriority::medium) {
    return *ReportEvent::builder().setEventId(id).setEventType(ReportEventType::show).setPriority(priority).build();
}

// Numbers the ids from zero: events(3) gives e0, e1, e2, and a prefix keeps the groups of one test
// apart.
std::vector<std::shared_ptr<ReportEvent>> events(int count, const std::string& prefix = "e") {
    std::vector<std::shared_ptr<ReportEvent>> made;
    for (int i = 0; i < count; ++i) made.push_back(scheduledEvent(prefix + std::to_string(i)));
    return made;
}

class ReportSchedulerTest : public ::testing::Test {
protected:
    // Must stay declared before scheduler_: members are initialized in declaration order, and the
    // scheduler's initializer reads this one.
    std::shared_ptr<ReportConfigManager> config_ = std::make_shared<ReportConfigManager>();
    ReportScheduler scheduler_{config_};
    // The fixture owns the recorder; the scheduler's weak reference alone would let it expire.
    std::shared_ptr<RecordingCallback> callback_ = std::make_shared<RecordingCallback>();

    void SetUp() override { scheduler_.setCallback(callback_); }
};

// Covers each ground for refusal: not yet started, null while running, and stopped again. All of
// them return before the counter is raised, hence the zeros.
TEST_F(ReportSchedulerTest, RefusesWhileNotRunningAndCountsNothing) {
    EXPECT_FALSE(scheduler_.scheduleEvent(scheduledEvent("before")));
    scheduler_.initialize();
    EXPECT_FALSE(scheduler_.scheduleEvent(nullptr));
    scheduler_.shutdown();
    EXPECT_FALSE(scheduler_.scheduleEvent(scheduledEvent("after")));
    EXPECT_EQ(scheduler_.scheduleEvents(events(3)), 0u);
    const auto stats = scheduler_.getStats();
    EXPECT_EQ(stats.scheduledCount, 0);
    EXPECT_EQ(stats.processedCount, 0);
    EXPECT_TRUE(callback_->processed.empty());
}

TEST_F(ReportSchedulerTest, HandsEveryPriorityOverAtOnceMarkedProcessing) {
    scheduler_.initialize();
    EXPECT_TRUE(scheduler_.scheduleEvent(scheduledEvent("low", ReportPriority::low)));
    // The low priority has a delay of 5000 ms in its table, yet the event has already arrived when
    // the call returns.
    EXPECT_EQ(callback_->processed, std::vector<std::string>{"low"});
    EXPECT_EQ(callback_->statusesSeen, std::vector<ReportEventStatus>{ReportEventStatus::processing});
    const auto stats = scheduler_.getStats();
    EXPECT_EQ(stats.scheduledCount, 1);
    EXPECT_EQ(stats.processedCount, 1);
    EXPECT_EQ(stats.getTotalQueueSize(), 0u);

    EXPECT_EQ(scheduler_.scheduleEvents(events(3)), 3u);
    // Each event is handed over before the next one is queued, so the order is that of the vector.
    EXPECT_EQ(callback_->processed, (std::vector<std::string>{"low", "e0", "e1", "e2"}));
}

TEST_F(ReportSchedulerTest, WithoutACallbackAnEventIsStillDequeuedCountedAndProcessing) {
    scheduler_.setCallback({});
    scheduler_.initialize();
    const auto lone = scheduledEvent("lone");
    EXPECT_TRUE(scheduler_.scheduleEvent(lone));
    EXPECT_EQ(lone->getStatus(), ReportEventStatus::processing);
    EXPECT_EQ(scheduler_.getStats().processedCount, 1);
    EXPECT_EQ(scheduler_.getStats().highPriorityQueueSize, 0u);

    // A callback that has gone away is skipped the same way.
    auto gone = std::make_shared<RecordingCallback>();
    scheduler_.setCallback(gone);
    // Drops the only owner, so the scheduler's weak pointer can no longer be locked and the event
    // is dispatched without a receiver.
    gone.reset();
    EXPECT_TRUE(scheduler_.scheduleEvent(scheduledEvent("orphan")));
    EXPECT_EQ(scheduler_.getStats().processedCount, 2);
}

// No size is set here, so the test relies on a fresh config batching by ten. Nine events fall
// short; the tenth completes a batch running from a0 to a8 and ending with b0.
TEST_F(ReportSchedulerTest, BatchesFormAtTheConfiguredSizeOneAtATime) {
    // Not running: batching does not look at the running state.
    scheduler_.enqueueBatchForTesting(events(9, "a"));
    EXPECT_TRUE(callback_->batches.empty());
    scheduler_.enqueueBatchForTesting(events(1, "b"));
    ASSERT_EQ(callback_->batches.size(), 1u);
    EXPECT_EQ(callback_->batches[0].size(), 10u);
    EXPECT_EQ(callback_->batches[0].front(), "a0");
    EXPECT_EQ(callback_->batches[0].back(), "b0");

    // Twenty-five events would fill two batches, but one call hands over only c0 to c9.
    scheduler_.enqueueBatchForTesting(events(25, "c"));
    ASSERT_EQ(callback_->batches.size(), 2u);
    EXPECT_EQ(callback_->batches[1].front(), "c0");
    EXPECT_EQ(callback_->batches[1].back(), "c9");
    // The 15 left wait for the next call, which takes ten of them.
    scheduler_.enqueueBatchForTesting({});
    ASSERT_EQ(callback_->batches.size(), 3u);
    EXPECT_EQ(callback_->batches[2].front(), "c10");
}

TEST_F(ReportSchedulerTest, ABatchSizeBelowOneMakesNoBatchAndLosesNothing) {
    config_->importConfig(platform::JsonObject{{"batch_size", -2}});
    scheduler_.enqueueBatchForTesting(events(3));
    // The three events remain in the batch queue, which is what the next step builds on.
    EXPECT_TRUE(callback_->batches.empty());
    config_->setBatchSize(4);
    // Three kept events plus this one reach the new size of four, and the kept ones come first.
    scheduler_.enqueueBatchForTesting(events(1, "x"));
    ASSERT_EQ(callback_->batches.size(), 1u);
    EXPECT_EQ(callback_->batches[0], (std::vector<std::string>{"e0", "e1", "e2", "x0"}));
}

TEST_F(ReportSchedulerTest, ClearingEmptiesQueuesButKeepsCounters) {
    scheduler_.enqueueBatchForTesting(events(5));
    scheduler_.initialize();
    scheduler_.scheduleEvent(scheduledEvent("one"));
    scheduler_.clearAllPendingTasks();
    // With a size of one, the next call hands over whatever stands first in the batch queue. Had
    // any of the five earlier events survived the clearing, the batch would hold e0 instead of
    // fresh0.
    config_->setBatchSize(1);
    scheduler_.enqueueBatchForTesting(events(1, "fresh"));
    ASSERT_EQ(callback_->batches.size(), 1u);
    EXPECT_EQ(callback_->batches[0], std::vector<std::string>{"fresh0"});
    EXPECT_EQ(scheduler_.getStats().scheduledCount, 1);
}

TEST_F(ReportSchedulerTest, StatsDescription) {
    scheduler_.initialize();
    EXPECT_EQ(scheduler_.getStats().description(),
              "ReportSchedulerStats{scheduled=0, processed=0, queues=[0,0,0], running=true}");
}

// The callback runs without the scheduler's lock, so it may schedule again from inside.
TEST(ReportSchedulerReentryTest, ACallbackMayScheduleAgain) {
    auto config = std::make_shared<ReportConfigManager>();
    auto scheduler = std::make_shared<ReportScheduler>(config);
    const auto first = scheduledEvent("first");
    const auto second = scheduledEvent("second");

    struct Reentrant : ReportSchedulerCallback {
        std::shared_ptr<ReportScheduler> scheduler;
        std::shared_ptr<ReportEvent> inject;
        std::vector<std::string> seen;
        void onEventProcessing(const std::shared_ptr<ReportEvent>& event) override {
            seen.push_back(event->getEventId());
            // The exchange empties inject before the nested call. The inner hand-over of the
            // second event then finds null and stops, where a plain read would schedule the same
            // event over and over.
            if (auto next = std::exchange(inject, nullptr)) scheduler->scheduleEvent(next);
        }
        void onEventFailed(const std::shared_ptr<ReportEvent>&, const std::string&) override {}
        void onBatchProcessing(const std::vector<std::shared_ptr<ReportEvent>>&) override {}
    };
    auto callback = std::make_shared<Reentrant>();
    callback->scheduler = scheduler;
    callback->inject = second;
    scheduler->setCallback(callback);
    scheduler->initialize();
    scheduler->scheduleEvent(first);
    // Both ids are present once the outer call returns, because the second event was handed over
    // from within the first one's callback.
    EXPECT_EQ(callback->seen, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(scheduler->getStats().processedCount, 2);
    callback->scheduler.reset();
}

}  // namespace
}  // namespace qor
