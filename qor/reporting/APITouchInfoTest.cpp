/*
 * Checks how touch positions and times are recorded and turned into macro values, under a clock
 * held at a known instant so that exact milliseconds can be expected. Points enter through motion
 * events, recording calls or direct field writes, and are read back from the object or through its
 * macro context.
 */
#include "qor/reporting/APITouchInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

class APITouchInfoTest : public ::testing::Test {
protected:
    // Must stay declared before scoped_, which is initialised from it. The half second makes the
    // expected time 1700000000500 ms and lets a cut to whole seconds show.
    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1700000000.5));
    platform::ScopedClock scoped_{clock_};
};

TEST_F(APITouchInfoTest, MotionEventsRecordDownAndUpAtTheCurrentTime) {
    APITouchInfo touch;
    touch.setSlotX(7);
    EXPECT_TRUE(touch.handleMotionEvent("ACTION_DOWN", 10.5, 20));
    EXPECT_EQ(touch.getDownX(), 10.5);
    EXPECT_EQ(touch.getDownY(), 20);
    EXPECT_EQ(touch.getAbsDownX(), 10.5);
    EXPECT_EQ(touch.getAbsDownY(), 20);
    EXPECT_EQ(touch.getX(), 10.5);
    EXPECT_EQ(touch.getDownTime(), 1700000000500);
    EXPECT_EQ(touch.getTimestamp(), 1700000000500);
    EXPECT_EQ(touch.getSlotX(), 7);

    clock_->advance(0.25);
    // The name is accepted here without its prefix and in mixed case. The clock moved 250 ms, so
    // the up time ends in 750 while the down time keeps its first value.
    EXPECT_TRUE(touch.handleMotionEvent("Up", 11, 21));
    EXPECT_EQ(touch.getUpTime(), 1700000000750);
    EXPECT_EQ(touch.getDownTime(), 1700000000500);

    APITouchInfo untouched;
    EXPECT_FALSE(untouched.handleMotionEvent("move", 1, 2));
    EXPECT_FALSE(untouched.handleMotionEvent("action_cancel", 1, 2));
    EXPECT_EQ(untouched.getX(), 0);
    EXPECT_EQ(untouched.getDownTime(), 0);
    EXPECT_EQ(untouched.getTimestamp(), 0);
}

TEST_F(APITouchInfoTest, RecordedPointsAddTheViewOriginAndKeepTheSlotsUnlessGiven) {
    APITouchInfo touch;
    touch.slotX = 3;
    touch.slotY = 4;
    // Local position plus view origin gives the down point: 5 + 100 = 105 and 6 + 200 = 206. The
    // absolute point is taken as given.
    touch.recordTouchDown(5, 6, 100, 200, 300, 400, std::nullopt, std::nullopt, 1000);
    EXPECT_EQ(touch.downX, 105);
    EXPECT_EQ(touch.downY, 206);
    EXPECT_EQ(touch.absDownX, 300);
    EXPECT_EQ(touch.absDownY, 400);
    EXPECT_EQ(touch.slotX, 3);
    EXPECT_EQ(touch.slotY, 4);
    // Only the X slot gets a new value, so 640 replaces 3 while slotY keeps 4.
    touch.recordTouchUp(10, 20, 300, 400, 310, 420, 640, std::nullopt, 2000);
    EXPECT_EQ(touch.upX, 310);
    EXPECT_EQ(touch.slotX, 640);
    EXPECT_EQ(touch.slotY, 4);

    const MacroContext macros = touch.makeMacroContext();
    EXPECT_EQ(macros.eventTimestampMillis, 2000);
    EXPECT_EQ(macros.eventTimestampSeconds, 2);
    EXPECT_EQ(macros.downTimeMillis, 1000);
    EXPECT_EQ(macros.absoluteDownX, 300);
    EXPECT_EQ(macros.absoluteDownY, 400);
    EXPECT_EQ(macros.absoluteUpX, 310);
    EXPECT_EQ(macros.absoluteUpY, 420);
    EXPECT_EQ(macros.slotX, 640);
    EXPECT_EQ(macros.clickId, std::nullopt);
    EXPECT_EQ(macros.duration, std::nullopt);
}

TEST_F(APITouchInfoTest, MacroCoordinatesAreTruncatedAndUnrepresentableOnesAbsent) {
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero. The largest signed 64-bit integer is about 9.22e18, so 9.2e18
    // still fits and 9.3e18 does not.
    const std::vector<std::pair<double, std::optional<std::int64_t>>> cases = {
        {12.9, 12},
        {-3.5, -3},
        {-0.4, 0},
        {0, 0},
        {9.2e18, 9200000000000000000},
        {9.3e18, std::nullopt},
        {-9.3e18, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        APITouchInfo touch;
        touch.downX = value;
        touch.absUpY = value;
        const MacroContext macros = touch.makeMacroContext();
        EXPECT_EQ(macros.downX, expected) << value;
        EXPECT_EQ(macros.absoluteUpY, expected) << value;
        // A coordinate that was not set is a present 0, not an absent value.
        EXPECT_EQ(macros.upX, 0);
    }
}

TEST_F(APITouchInfoTest, WithoutATouchUpTheEventTimeIsNowAndTouchTimesArePresent) {
    APITouchInfo touch;
    // With no up recorded the clock supplies the event time, and 1700000000.5 s is cut to
    // 1700000000.
    const MacroContext macros = touch.makeMacroContext();
    EXPECT_EQ(macros.eventTimestampMillis, 1700000000500);
    EXPECT_EQ(macros.eventTimestampSeconds, 1700000000);
    EXPECT_EQ(macros.downTimeMillis, 0);
    EXPECT_EQ(macros.upTimeMillis, 0);

    const APITouchInfo stamped(1.5, 2.5);
    EXPECT_EQ(stamped.timestamp, 1700000000500);
    const APITouchInfo texts("a", "b", "c", "d", "e", "f", "g");
    EXPECT_EQ(texts.getTr(), "g");
    EXPECT_EQ(texts.getCdox(), "e");
    EXPECT_EQ(APITouchInfo::shared(), APITouchInfo::getInstance());
}

}  // namespace
}  // namespace qor
