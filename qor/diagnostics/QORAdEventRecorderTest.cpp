/*
 * Checks the recorder's switch, limits and snapshots by feeding it numbered events and errors and
 * looking at which numbers remain. Each test makes its own recorder instead of using the shared
 * one, so nothing carries over between them.
 */
#include "qor/diagnostics/QORAdEventRecorder.h"

#include <gtest/gtest.h>

#include <string>

namespace qor {
namespace {

// The number goes into the detail text and the timestamp; the tests read the detail to tell which
// events survived.
QORAdTraceEvent eventNumber(int i) {
    return QORAdTraceEvent{.stage = QORAdTraceStage::click,
                           .timestamp = platform::Date::fromSecondsSince1970(i),
                           .traceId = "trace",
                           .requestId = "req",
                           .adType = QORAdType::banner,
                           .placementId = std::nullopt,
                           .detail = std::to_string(i)};
}

// The number goes into the operation name, so error 11 is found again as "op11".
QORError errorNumber(int i) {
    return QORError(QORErrorCode::noFill, QORErrorContext{QORErrorModule::ad, "op" + std::to_string(i)});
}

// Equality with a default snapshot covers the count as well as both lists.
TEST(QORAdEventRecorderTest, RecordsNothingUntilSwitchedOn) {
    QORAdEventRecorder recorder;
    recorder.record(eventNumber(1));
    recorder.record(errorNumber(1));
    EXPECT_EQ(recorder.snapshot(10), QORAdEventRecorderSnapshot{});
}

TEST(QORAdEventRecorderTest, KeepsTheNewestEventsWithinTheStartUpLimits) {
    QORAdEventRecorder recorder;
    recorder.configure(true, 200, 80);
    // One more than the limit of 200: event 1 is dropped, so the list runs from "2" to "201" while
    // the total still says 201.
    for (int i = 1; i <= 201; ++i) recorder.record(eventNumber(i));
    for (int i = 1; i <= 3; ++i) recorder.record(errorNumber(i));  // errors do not count
    const auto snapshot = recorder.snapshot(1000);
    EXPECT_EQ(snapshot.totalRecorded, 201);
    ASSERT_EQ(snapshot.recentEvents.size(), 200u);
    EXPECT_EQ(snapshot.recentEvents.front().detail, "2");
    EXPECT_EQ(snapshot.recentEvents.back().detail, "201");
    EXPECT_EQ(snapshot.recentErrors.size(), 3u);
}

TEST(QORAdEventRecorderTest, LimitsAreRaisedToTheirFloors) {
    QORAdEventRecorder recorder;
    // Both limits are below their floors and become 50 and 20. Of 60 entries, events 11 to 60 and
    // errors 41 to 60 remain.
    recorder.configure(true, 10, 5);
    for (int i = 1; i <= 60; ++i) {
        recorder.record(eventNumber(i));
        recorder.record(errorNumber(i));
    }
    const auto snapshot = recorder.snapshot(100);
    ASSERT_EQ(snapshot.recentEvents.size(), 50u);
    ASSERT_EQ(snapshot.recentErrors.size(), 20u);
    EXPECT_EQ(snapshot.recentEvents.front().detail, "11");
    EXPECT_EQ(snapshot.recentErrors.front().context.operation, "op41");

    // The list already holds 50 events. The next one makes 51 for a moment and the oldest is
    // dropped, so the size shows that the floor of 50 still applies.
    recorder.configure(true, -3, -3);  // negative limits take the floors too
    recorder.record(eventNumber(61));
    EXPECT_EQ(recorder.snapshot(100).recentEvents.size(), 50u);
}

TEST(QORAdEventRecorderTest, SnapshotLimitAppliesToBothListsAndIsAtLeastOne) {
    QORAdEventRecorder recorder;
    recorder.configure(true, 200, 80);
    for (int i = 1; i <= 10; ++i) recorder.record(eventNumber(i));
    for (int i = 1; i <= 40; ++i) recorder.record(errorNumber(i));

    // The limit works on each list separately: all 10 events fit, while the 40 errors are cut to
    // the last 30, op11 to op40.
    const auto thirty = recorder.snapshot(30);
    EXPECT_EQ(thirty.recentEvents.size(), 10u);
    ASSERT_EQ(thirty.recentErrors.size(), 30u);
    EXPECT_EQ(thirty.recentErrors.front().context.operation, "op11");
    EXPECT_EQ(thirty.recentErrors.back().context.operation, "op40");

    // Zero and negative limits are treated as 1 and give the newest entry of each list.
    for (std::int64_t limit : {0, -7}) {
        const auto newest = recorder.snapshot(limit);
        ASSERT_EQ(newest.recentEvents.size(), 1u);
        ASSERT_EQ(newest.recentErrors.size(), 1u);
        EXPECT_EQ(newest.recentEvents[0].detail, "10");
        EXPECT_EQ(newest.recentErrors[0].context.operation, "op40");
    }
}

TEST(QORAdEventRecorderTest, SwitchingOffAndOnStartsAfresh) {
    QORAdEventRecorder recorder;
    recorder.configure(true);
    recorder.record(eventNumber(1));
    recorder.record(errorNumber(1));
    // Switching off is what clears the count and the lists; switching on again does not bring them
    // back.
    recorder.configure(false);
    recorder.configure(true);
    EXPECT_EQ(recorder.snapshot(10), QORAdEventRecorderSnapshot{});
}

}  // namespace
}  // namespace qor
