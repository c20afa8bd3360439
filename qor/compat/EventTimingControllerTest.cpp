#include "qor/compat/EventTimingController.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using testkit::ManualClockAt;

// 1,700,000,000,000 ms is the start of a wall-clock second.
constexpr std::int64_t kTimingStart = ManualClockAt::kStartMillis;

TEST(EventTimingControllerTest, KeysJoinTheTextsInReverseWithTheSecond) {
    ManualClockAt clock(kTimingStart + 999);
    EXPECT_EQ(EventTimingController::sequenceKey("spot", "site"), "site_spot_1700000000");
    EXPECT_EQ(EventTimingController::sequenceKey(" spot\n", std::nullopt), "unknown_spot_1700000000");
    clock.advanceMillis(1);
    EXPECT_EQ(EventTimingController::sequenceKey("", " "), "unknown_unknown_1700000001");
}

TEST(EventTimingControllerTest, ErrorBeforeFillBlocksTheFillWithinItsSecondOnly) {
    ManualClockAt clock(kTimingStart + 100);
    EventTimingController controller;
    EXPECT_TRUE(controller.canReportErrorEvent("a", "b"));
    EXPECT_FALSE(controller.canReportFillEvent("a", "b"));
    EXPECT_EQ(controller.getEventSequence("a", "b")->fillEventTime, -1);
    // Another placement is not affected.
    EXPECT_TRUE(controller.canReportFillEvent("a", "c"));

    clock.advanceMillis(900);  // the next second: a new sequence
    EXPECT_TRUE(controller.canReportFillEvent("a", "b"));
    EXPECT_EQ(controller.getEventSequence("a", "b")->fillEventTime, kTimingStart + 1000);
    // An error at the fill's own millisecond does not come after it.
    EXPECT_TRUE(controller.canReportErrorEvent("a", "b"));
    EXPECT_FALSE(controller.validateEventSequence("a", "b"));
    clock.advanceMillis(500);
    EXPECT_TRUE(controller.canReportErrorEvent("a", "b"));
    EXPECT_TRUE(controller.validateEventSequence("a", "b"));
    EXPECT_EQ(controller.getEventSequence("a", "b")->errorEventTime, kTimingStart + 1500);
}

TEST(EventTimingControllerTest, ValidatesAndFixesAFillThatLiesAfterTheError) {
    ManualClockAt clock(kTimingStart + 500);
    EventTimingController controller;
    EXPECT_TRUE(controller.validateEventSequence("x", "y"));  // no sequence
    EXPECT_TRUE(controller.canReportFillEvent("x", "y"));
    EXPECT_TRUE(controller.validateEventSequence("x", "y"));  // fill only

    // The device clock is set back within the same second: the error is recorded before the fill.
    clock.setMillis(kTimingStart + 200);
    EXPECT_TRUE(controller.canReportErrorEvent("x", "y"));
    EXPECT_FALSE(controller.validateEventSequence("x", "y"));
    EXPECT_EQ(controller.getTimingStatistics(),
              "事件时序统计 - 总计: 1, 正常时序: 0, 异常时序: 1, 仅填充: 0, 仅错误: 0");

    controller.fixTimingIssue("x", "y");
    const auto fixed = controller.getEventSequence("x", "y");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->fillEventTime, kTimingStart + 199);
    EXPECT_EQ(fixed->errorEventTime, kTimingStart + 200);
    EXPECT_TRUE(controller.validateEventSequence("x", "y"));
    EXPECT_EQ(controller.getTimingStatistics(),
              "事件时序统计 - 总计: 1, 正常时序: 1, 异常时序: 0, 仅填充: 0, 仅错误: 0");

    controller.fixTimingIssue("missing", "y");  // creates nothing
    EXPECT_FALSE(controller.getEventSequence("missing", "y"));
}

TEST(EventTimingControllerTest, CountsSequencesAndDropsThoseIdleForFiveMinutes) {
    ManualClockAt clock(kTimingStart);
    EventTimingController controller;
    EXPECT_EQ(controller.getTimingStatistics(),
              "事件时序统计 - 总计: 0, 正常时序: 0, 异常时序: 0, 仅填充: 0, 仅错误: 0");

    EXPECT_TRUE(controller.canReportFillEvent("fill", "p"));
    EXPECT_TRUE(controller.canReportErrorEvent("error", "p"));
    EXPECT_TRUE(controller.canReportFillEvent("both", "p"));
    clock.advanceMillis(10);
    EXPECT_TRUE(controller.canReportErrorEvent("both", "p"));
    const std::int64_t first = controller.getEventSequence("fill", "p")->sequenceNumber;
    EXPECT_EQ(controller.getEventSequence("error", "p")->sequenceNumber, first + 1);
    EXPECT_EQ(controller.getTimingStatistics(),
              "事件时序统计 - 总计: 3, 正常时序: 1, 异常时序: 0, 仅填充: 1, 仅错误: 1");

    clock.advanceMillis(EventTimingController::kSequenceLifetimeMs - 10);  // "fill" and "error" exactly 5 min idle
    EXPECT_TRUE(controller.canReportFillEvent("late", "p"));
    controller.cleanupExpiredSequences();
    EXPECT_EQ(controller.getTimingStatistics(),
              "事件时序统计 - 总计: 4, 正常时序: 1, 异常时序: 0, 仅填充: 2, 仅错误: 1");
    clock.advanceMillis(1);
    controller.cleanupExpiredSequences();
    // "both" (last at +10) and "late" stay.
    EXPECT_EQ(controller.getTimingStatistics(),
              "事件时序统计 - 总计: 2, 正常时序: 1, 异常时序: 0, 仅填充: 1, 仅错误: 0");
    EXPECT_EQ(&EventTimingController::getInstance(), &EventTimingController::shared());
}

}  // namespace
}  // namespace qor
