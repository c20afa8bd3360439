/*
 * Drives the report system through its public entry points with a manual clock and looks at the
 * events that come out of the pipeline. A subclass hooks the processing callback and keeps each
 * event, so a test can compare id, priority, parameters and status right after the call. Duplicate
 * rules are tested by moving the clock up to a slot boundary and then across it. Each fixture test
 * starts with a new, uninitialised system and has to call initialize() before reports are
 * accepted.
 */
#include "qor/reporting/CentralizedReportSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/JsonValuePrinter.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using testkit::ManualClockAt;

// Keeps every event that went through the pipeline, as it left it.
class ObservedReportSystem : public CentralizedReportSystem {
public:
    // Filled on the thread that makes the report, so the tests read it without a lock as soon as
    // the call returns.
    std::vector<std::shared_ptr<ReportEvent>> processed;

    void onEventProcessing(const std::shared_ptr<ReportEvent>& event) override {
        // The base runs first, so the event is recorded with its final status.
        CentralizedReportSystem::onEventProcessing(event);
        processed.push_back(event);
    }
    // Needs at least one processed event; back() on an empty vector is undefined.
    const ReportEvent& last() const { return *processed.back(); }
};

class CentralizedReportSystemTest : public ::testing::Test {
protected:
    ManualClockAt clock_;
    // Made with make_shared because initialize() registers the object through weak_from_this(); an
    // object on the stack would receive no callbacks.
    std::shared_ptr<ObservedReportSystem> system_ = std::make_shared<ObservedReportSystem>();

    // With the default arguments every call yields the same duplicate key within a slot, whatever
    // the id, because the id is not part of the key.
    bool customShow(const std::string& id, const std::string& ms = "m1", const std::string& o = "a1") {
        return system_->reportCustomEvent(ReportEventType::show, id, JsonObject{{"ms", ms}, {"o", o}});
    }
};

TEST_F(CentralizedReportSystemTest, RefusesEverythingBeforeInitialize) {
    EXPECT_EQ(system_->getSystemStatus(), ReportSystemStatus::notInitialized);
    EXPECT_FALSE(system_->reportAdExposure("m", "a", std::nullopt, "r"));
    EXPECT_FALSE(system_->reportAdClick("m", "a", std::nullopt, "r"));
    EXPECT_FALSE(system_->reportCloseEvent("m", "a", std::nullopt, "r"));
    EXPECT_FALSE(system_->reportEvent(ReportEventType::show, "SDK", "m", "a", "r", std::nullopt));
    EXPECT_FALSE(customShow("c"));
    // A complete event, so the refusal below comes from the state of the system and not from the
    // event.
    const auto ready = *ReportEvent::builder().setEventId("x").setEventType(ReportEventType::fill).build();
    EXPECT_FALSE(system_->submitEvent(ready));
    EXPECT_TRUE(system_->processed.empty());
    EXPECT_EQ(system_->getDeduplicationStats(), "上报统计 - 总计: 0, 成功: 0, 重复: 0, 去重率: 0.00%");
}

TEST_F(CentralizedReportSystemTest, ExposureGoesThroughThePipelineToSuccess) {
    EXPECT_TRUE(system_->initialize());
    // The second call finds the components already built and only answers true.
    EXPECT_TRUE(system_->initialize());
    EXPECT_EQ(system_->getSystemStatus(), ReportSystemStatus::running);
    EXPECT_TRUE(system_->reportAdExposure("m1", "a1", std::nullopt, "r1"));
    ASSERT_EQ(system_->processed.size(), 1u);
    const ReportEvent& event = system_->last();
    EXPECT_EQ(event.getEventId(), "6|m1|a1|r1");
    EXPECT_EQ(event.getEventType(), ReportEventType::show);
    EXPECT_EQ(event.getPriority(), ReportPriority::high);
    EXPECT_EQ(event.getMediaSiteId(), "m1");
    EXPECT_EQ(event.getUpstreamSiteId(), "a1");
    EXPECT_EQ(event.getStatus(), ReportEventStatus::success);
    EXPECT_TRUE(event.getParams().empty());
    // Direct reports bypass the counters, so the accepted exposure leaves them at zero.
    EXPECT_EQ(system_->getDeduplicationStats(), "上报统计 - 总计: 0, 成功: 0, 重复: 0, 去重率: 0.00%");

    // Direct reports are not deduplicated by the system: the same exposure again is accepted.
    EXPECT_TRUE(system_->reportAdExposure("m1", "a1", std::nullopt, "r1"));
    // Without any identifiers the id keeps its three bars, while the media site on the event stays
    // absent instead of becoming an empty text.
    EXPECT_TRUE(system_->reportAdExposure(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(system_->last().getEventId(), "6|||");
    EXPECT_EQ(system_->last().getMediaSiteId(), std::nullopt);
}

TEST_F(CentralizedReportSystemTest, DirectReportsTable) {
    system_->initialize();
    EXPECT_TRUE(system_->reportAdClick(" m2", "a2 ", JsonObject{{"k", 1}}, "r2 "));
    // The id is trimmed only at its ends: the space after r2 goes, those around m2 and a2 stay
    // because bars enclose them. The media site field is trimmed on its own and gives "m2".
    EXPECT_EQ(system_->last().getEventId(), "7| m2|a2 |r2");
    EXPECT_EQ(system_->last().getPriority(), ReportPriority::high);
    EXPECT_EQ(system_->last().getMediaSiteId(), "m2");
    EXPECT_EQ(JsonValue(system_->last().getParams()), JsonValue(JsonObject{{"k", 1}}));

    // The caller's "o" survives and only "ms" is added, while the id still uses the argument a3.
    EXPECT_TRUE(system_->reportCloseEvent("m3", "a3", JsonObject{{"o", "kept"}}, "r3"));
    EXPECT_EQ(system_->last().getEventId(), "5|m3|a3|r3");
    EXPECT_EQ(system_->last().getEventType(), ReportEventType::close);
    EXPECT_EQ(system_->last().getPriority(), ReportPriority::medium);
    EXPECT_EQ(JsonValue(system_->last().getParams()), JsonValue(JsonObject{{"o", "kept"}, {"ms", "m3"}}));

    // Missing identifiers are written as empty texts, so both keys are present in the map of a
    // close report.
    EXPECT_TRUE(system_->reportCloseEvent(std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(JsonValue(system_->last().getParams()), JsonValue(JsonObject{{"o", ""}, {"ms", ""}}));
}

TEST_F(CentralizedReportSystemTest, ReportEventTakesOnlyTheSdkSourceAndRoutesByIdentity) {
    system_->initialize();
    EXPECT_FALSE(system_->reportEvent(ReportEventType::show, "API", "m", "a", "r", std::nullopt));
    EXPECT_FALSE(system_->reportEvent(ReportEventType::show, "sdk", "m", "a", "r", std::nullopt));
    EXPECT_FALSE(system_->reportEvent(ReportEventType::show, std::nullopt, "m", "a", "r", std::nullopt));
    EXPECT_TRUE(system_->processed.empty());

    // The old "id" is overwritten with the request id, unlike the other four entries, which are
    // filled in only when missing.
    EXPECT_TRUE(system_->reportEvent(ReportEventType::show, "SDK", "m", "a", "r", JsonObject{{"id", "old"}}));
    EXPECT_EQ(system_->last().getEventId(), "6|m|a|r");
    EXPECT_EQ(system_->last().getPriority(), ReportPriority::high);
    EXPECT_EQ(JsonValue(system_->last().getParams()),
              JsonValue(JsonObject{{"id", "r"}, {"sourceType", "SDK"}, {"ms", "m"}, {"o", "a"}, {"adSpotId", "a"}}));

    // A type without a direct report becomes a custom report, counted, with a low priority.
    EXPECT_TRUE(system_->reportEvent(ReportEventType::download, "SDK", "m", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(system_->last().getEventId(), "8|m||");
    EXPECT_EQ(system_->last().getPriority(), ReportPriority::low);
    // Only the download was counted; the show before it took the direct route.
    EXPECT_EQ(system_->getSystemStats().getTotalEvents(), 1);

    // win shares the identity of open, so it is a custom report too.
    EXPECT_TRUE(system_->reportEvent(ReportEventType::win, "SDK", "m", "a", "r", std::nullopt));
    EXPECT_EQ(system_->last().getEventId(), "21|m|a|r");
    EXPECT_EQ(system_->last().getEventType(), ReportEventType::win);
}

TEST_F(CentralizedReportSystemTest, CustomShowsAreDuplicatesWithinOneFiveMinuteSlot) {
    system_->initialize();
    // The manual clock starts 100 s before a slot boundary.
    EXPECT_TRUE(customShow("s1"));
    // Moves to the last millisecond of the slot. The new id s2 does not help, since the key holds
    // "ms", "o" and the slot number.
    clock_.advanceMillis(99'999);
    EXPECT_FALSE(customShow("s2"));
    EXPECT_EQ(system_->getDeduplicationStats(), "上报统计 - 总计: 2, 成功: 1, 重复: 1, 去重率: 50.00%");
    // A different "o" makes a different key within the same slot.
    EXPECT_TRUE(customShow("s3", "m1", "other"));
    // One more millisecond crosses the boundary, so s4 passes although it follows the refused s2
    // by only 1 ms.
    clock_.advanceMillis(1);
    EXPECT_TRUE(customShow("s4"));
    EXPECT_EQ(system_->last().getPriority(), ReportPriority::high);
}

TEST_F(CentralizedReportSystemTest, CustomClicksAreDuplicatesWithinOneSecond) {
    system_->initialize();
    // The number 7 is turned into text for the key, so values that are not strings take part in
    // the check too.
    const JsonObject params{{"ms", "m"}, {"o", 7}};
    EXPECT_TRUE(system_->reportCustomEvent(ReportEventType::click, "c1", params));
    // 999 ms later the second is still the same; one more millisecond gives the next second and a
    // new key.
    clock_.advanceMillis(999);
    EXPECT_FALSE(system_->reportCustomEvent(ReportEventType::click, "c2", params));
    clock_.advanceMillis(1);
    EXPECT_TRUE(system_->reportCustomEvent(ReportEventType::click, "c3", params));
}

TEST_F(CentralizedReportSystemTest, FillsAreDuplicatesOnlyWithARequestIdAndAPlatform) {
    system_->initialize();
    const auto fill = [&](const std::string& id, JsonObject params) {
        return system_->reportCustomEvent(ReportEventType::fill, id, std::move(params));
    };
    const JsonObject noPlatform{{"ms", "m"}, {"o", "a"}, {"requestId", "r"}};
    EXPECT_TRUE(fill("f1", noPlatform));
    // Accepted again although the key was recorded by f1: without a platform the check is off.
    EXPECT_TRUE(fill("f2", noPlatform));
    EXPECT_EQ(system_->last().getPriority(), ReportPriority::medium);

    const JsonObject withPlatform{{"ms", "m"}, {"o", "a"}, {"requestId", "r"}, {"platform", "KS"}};
    // The platform is part of the key, so the entries left by f1 and f2 do not match, and f3 is
    // the first of its kind.
    EXPECT_TRUE(fill("f3", withPlatform));
    EXPECT_FALSE(fill("f4", withPlatform));
    // "supplier" stands in for a missing "platform"; the key is the same.
    EXPECT_FALSE(fill("f5", JsonObject{{"ms", "m"}, {"o", "a"}, {"requestId", "r2"}, {"supplier", "KS"}}));
    // Other identities are never duplicates.
    EXPECT_TRUE(system_->reportCustomEvent(ReportEventType::requestDown, "d1", withPlatform));
    EXPECT_TRUE(system_->reportCustomEvent(ReportEventType::requestDown, "d1", withPlatform));
    EXPECT_EQ(system_->last().getPriority(), ReportPriority::low);
}

TEST_F(CentralizedReportSystemTest, ABlankCustomIdIsRefusedUncounted) {
    system_->initialize();
    EXPECT_FALSE(system_->reportCustomEvent(ReportEventType::show, " \n", std::nullopt));
    // An absent id is treated like a blank one.
    EXPECT_FALSE(system_->reportCustomEvent(ReportEventType::show, std::nullopt, std::nullopt));
    EXPECT_EQ(system_->getSystemStats().getTotalEvents(), 0);
    // Passes because the two refused calls returned before the duplicate check and left no key.
    // With no map, "ms" and "o" count as empty texts.
    EXPECT_TRUE(system_->reportCustomEvent(ReportEventType::show, "  trimmed ", std::nullopt));
    EXPECT_EQ(system_->last().getEventId(), "trimmed");
}

TEST_F(CentralizedReportSystemTest, ClearingForgetsTheDuplicateKeysButKeepsCounters) {
    system_->initialize();
    EXPECT_TRUE(customShow("a"));
    EXPECT_FALSE(customShow("b"));
    system_->clearAllPendingReports();
    // Same slot, "ms" and "o" as the first show, accepted only because its key was forgotten. The
    // counters run on: three calls, two accepted, one duplicate.
    EXPECT_TRUE(customShow("c"));
    EXPECT_EQ(system_->getDeduplicationStats(), "上报统计 - 总计: 3, 成功: 2, 重复: 1, 去重率: 33.33%");
}

TEST_F(CentralizedReportSystemTest, StatsAfterThreeAcceptedAndOneDuplicate) {
    system_->initialize();
    EXPECT_TRUE(customShow("a", "m1"));
    EXPECT_TRUE(customShow("b", "m2"));
    EXPECT_TRUE(customShow("c", "m3"));
    // Repeats the key of the first show. It raises the total to 4, which lowers the success rate
    // to 3 / 4, but it does not appear as a failed event.
    EXPECT_FALSE(customShow("d", "m1"));
    const ReportSystemStats stats = system_->getSystemStats();
    EXPECT_EQ(stats.getTotalEvents(), 4);
    EXPECT_EQ(stats.getSuccessfulEvents(), 3);
    EXPECT_EQ(stats.getSuccessRate(), 0.75);
    EXPECT_EQ(stats.getFailedEvents(), 0);
    // Nothing waits in the queues, since each accepted event was processed before its call
    // returned.
    EXPECT_EQ(stats.getPendingEvents(), 0);
    EXPECT_EQ(stats.getFailureRate(), 0);
    EXPECT_TRUE(stats.isRunning());
}

TEST_F(CentralizedReportSystemTest, ShutdownIsForGood) {
    system_->initialize();
    system_->shutdown();
    EXPECT_EQ(system_->getSystemStatus(), ReportSystemStatus::stopped);
    EXPECT_FALSE(system_->reportAdExposure("m", "a", std::nullopt, "r"));
    EXPECT_FALSE(customShow("x"));
    // Answers true because the components exist already; the running flag is not raised again, so
    // the status stays stopped.
    EXPECT_TRUE(system_->initialize());
    EXPECT_EQ(system_->getSystemStatus(), ReportSystemStatus::stopped);
    EXPECT_FALSE(system_->reportAdClick("m", "a", std::nullopt, "r"));
    EXPECT_FALSE(system_->getSystemStats().isRunning());
    EXPECT_TRUE(system_->processed.empty());
}

TEST_F(CentralizedReportSystemTest, SubmittedEventsPassWithoutCountingAndFailuresCarryTheirMessage) {
    system_->initialize();
    const auto ready = *ReportEvent::builder().setEventId("ready").setEventType(ReportEventType::fill).build();
    EXPECT_TRUE(system_->submitEvent(ready));
    // The pipeline works on the same shared object, so the result is visible through the pointer
    // that was submitted.
    EXPECT_EQ(ready->getStatus(), ReportEventStatus::success);
    EXPECT_FALSE(system_->submitEvent(nullptr));
    EXPECT_EQ(system_->getSystemStats().getTotalEvents(), 0);

    // Called directly, as the scheduler would call it. The earlier success is overwritten without
    // regard to the previous status.
    system_->onEventFailed(ready, "network down");
    EXPECT_EQ(ready->getStatus(), ReportEventStatus::failed);
    EXPECT_EQ(ready->getErrorMessage(), "network down");
}

TEST(CentralizedReportSystemSharedTest, OneInstanceUnderBothNames) {
    // Compares the pointers themselves, so equality means one and the same object.
    EXPECT_EQ(CentralizedReportSystem::shared(), CentralizedReportSystem::getInstance());
    EXPECT_NE(CentralizedReportSystem::shared(), nullptr);
}

}  // namespace
}  // namespace qor
