/*
 * Checks date texts, offsets, calendar fields and durations, and also the timestamps of TimeUtils,
 * under a controlled clock and time zone. The fixture installs a ManualClock for its lifetime, and
 * tests that depend on the zone add a ScopedTimeZone around their checks. Expected values are
 * therefore fixed numbers that do not depend on the machine running them.
 */
#include "qor/util/DateTimeUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qor/platform/date/TimeZone.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/util/TimeUtils.h"

namespace qor {
namespace {

using platform::Date;
using platform::ManualClock;
using platform::ScopedClock;
using platform::ScopedTimeZone;
using platform::TimeZone;

// The rows share one local wall time, so instant plus offset is the same in each: 1714950489.123 +
// 28800 and 1714991889.123 - 12600 both give 1714979289.123. A new row has to keep that sum,
// because the client time test expects a single date text for all of them.
struct ZoneCase {
    const char* name;
    int offset;          // seconds east of GMT
    double instant;      // 2024-05-06 07:08:09.123 local time in that zone
    const char* suffix;  // of the client time
    const char* offsetText;
};

const std::vector<ZoneCase>& zoneCases() {
    static const std::vector<ZoneCase> cases = {
        {"eight hours east", 28800, 1714950489.123, "+0800", "28800"},
        {"five and a half hours east", 19800, 1714959489.123, "+0530", "19800"},
        {"three and a half hours west", -12600, 1714991889.123, "-0330", "-12600"},
        {"GMT", 0, 1714979289.123, "+0000", "0"},
    };
    return cases;
}

class DateTimeUtilTest : public ::testing::Test {
protected:
    // Moves the clock that is already installed, so the next call under test sees the new time.
    void at(double secondsSince1970) { clock_->setWallTime(Date::fromSecondsSince1970(secondsSince1970)); }

    // Declared before scopedClock_, because members are initialized in declaration order and
    // scopedClock_ takes this pointer.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    ScopedClock scopedClock_{clock_};
};

TEST_F(DateTimeUtilTest, ClientTimeCarriesTheZoneOffset) {
    for (const ZoneCase& zone : zoneCases()) {
        SCOPED_TRACE(zone.name);
        // Lives for one loop pass, so each row runs in its own zone.
        ScopedTimeZone scoped(TimeZone::fixed(zone.offset));
        at(zone.instant);
        EXPECT_EQ(DateTimeUtil::getClientTime(), std::string("2024-05-06 07:08:09.123") + zone.suffix);
        EXPECT_EQ(DateTimeUtil::getCurrentTime(), "2024-05-06 07:08:09");
        EXPECT_EQ(DateTimeUtil::getCurrentTime(DateTimeUtil::PATTERN_BIRTHDAY), "2024-05-06");
        EXPECT_EQ(DateTimeUtil::getLocalZone(), zone.offset);
        EXPECT_EQ(DateTimeUtil::getTimeZoneOffset(), zone.offsetText);
    }
}

TEST_F(DateTimeUtilTest, NamedZonesFollowDaylightSaving) {
    const auto newYork = TimeZone::named("America/New_York");
    ASSERT_TRUE(newYork.has_value());
    // One zone covers both instants below. The offset has to follow the date, -18000 in January
    // and -14400 in July, so a value remembered from the first half would fail the second.
    ScopedTimeZone scoped(*newYork);
    at(1705320000.0);  // 2024-01-15 12:00:00 UTC
    EXPECT_EQ(DateTimeUtil::getClientTime(), "2024-01-15 07:00:00.000-0500");
    EXPECT_EQ(DateTimeUtil::getTimeZoneOffset(), "-18000");
    at(1720008000.0);  // 2024-07-03 12:00:00 UTC
    EXPECT_EQ(DateTimeUtil::getClientTime(), "2024-07-03 08:00:00.000-0400");
    EXPECT_EQ(DateTimeUtil::getLocalZone(), -14400);
}

TEST_F(DateTimeUtilTest, FormatAndParseRoundTripToTheSecond) {
    // Covers the epoch itself, fractions, a leap day and a time before 1970.
    const std::vector<double> instants = {0.0, 1714950489.987, 951782400.0 /* 2000-02-29 */, -86400.5, 4102444799.0};
    for (const ZoneCase& zone : zoneCases()) {
        ScopedTimeZone scoped(TimeZone::fixed(zone.offset));
        for (const double instant : instants) {
            SCOPED_TRACE(std::string(zone.name) + " " + std::to_string(instant));
            const std::string text = DateTimeUtil::formatDatetime(Date::fromSecondsSince1970(instant));
            const auto parsed = DateTimeUtil::parseDatetime(text);
            ASSERT_TRUE(parsed.has_value()) << text;
            // The pattern has no fraction, so parsing returns the start of the second. That is the
            // floor, also before 1970: -86400.5 comes back as -86401, not -86400.
            EXPECT_EQ(parsed->secondsSince1970, std::floor(instant));
        }
        const auto local = DateTimeUtil::parseDatetime("2024-05-06 07:08:09");
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(local->secondsSince1970, std::floor(zone.instant));
    }
}

TEST_F(DateTimeUtilTest, UnparsableTextsFailWithTheFieldAssemblyError) {
    // Parsing has to be strict: besides empty and foreign text, it rejects a missing time, a "T"
    // separator, February 30, a trailing space and hour 25.
    for (const std::string text : {"", "abc", "2024-05-06", "2024-05-06T07:08:09", "2024-02-30 00:00:00",
                                   "2024-05-06 07:08:09 ", "2024-05-06 25:00:00"}) {
        const auto parsed = DateTimeUtil::parseDatetime(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        const QORError& error = parsed.error();
        EXPECT_EQ(error.code, QORErrorCode::fieldAssembleFailed);
        EXPECT_EQ(error.context, (QORErrorContext{QORErrorModule::sdk, "DateTimeUtil.parseDatetime"}));
        EXPECT_EQ(error.userDescription, "字段组装失败");
        // The rejected text is repeated unchanged in the debug description, including the empty
        // one and the trailing space.
        EXPECT_EQ(error.debugDescription, "invalid datetime=" + text);
        EXPECT_EQ(error.errorDomain, QORErrorDomain::sdk);
        EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
        EXPECT_EQ(error.errorStage, QORErrorStage::request);
    }
}

TEST_F(DateTimeUtilTest, SpecificTimeAndCalendarFieldsUseTheCurrentZone) {
    // One millisecond before the new year in UTC, so the zone alone decides the year, month and
    // day. Eight hours east it is already 07:59 on January 1, 2024.
    const std::int64_t millis = 1704067199999;  // 2023-12-31 23:59:59.999 UTC
    {
        ScopedTimeZone scoped(TimeZone::utc());
        EXPECT_EQ(DateTimeUtil::getSpecificTime(millis, DateTimeUtil::PATTERN_CLIENT_TIME), "2023-12-31 23:59:59.999");
        EXPECT_EQ(DateTimeUtil::getYear(millis), 2023);
        EXPECT_EQ(DateTimeUtil::getMonth(millis), 11);
        EXPECT_EQ(DateTimeUtil::getDay(millis), 31);
    }
    {
        ScopedTimeZone scoped(TimeZone::fixed(28800));
        EXPECT_EQ(DateTimeUtil::getSpecificTime(millis, "yyyy/MM/dd HH:mm"), "2024/01/01 07:59");
        EXPECT_EQ(DateTimeUtil::getYear(millis), 2024);
        EXPECT_EQ(DateTimeUtil::getMonth(millis), 0);
        EXPECT_EQ(DateTimeUtil::getDay(millis), 1);
    }
    {
        ScopedTimeZone scoped(TimeZone::fixed(-12600));
        // -1 is one millisecond before the epoch, 23:59:59.999 in UTC; three and a half hours west
        // makes it 20:29:59.999 on the same day. A negative input must not be cut to zero on the
        // way.
        EXPECT_EQ(DateTimeUtil::getSpecificTime(-1, DateTimeUtil::PATTERN_CLIENT_TIME), "1969-12-31 20:29:59.999");
        EXPECT_EQ(DateTimeUtil::getMonth(-1), 11);
    }
}

TEST_F(DateTimeUtilTest, SpecificDateIsLocalMidnight) {
    struct Case {
        int offset;
        std::int64_t expected;
    };
    // Local midnight comes earlier in the east: 1704067200000 less 28,800,000 ms is 1704038400000,
    // and 12,600,000 ms more for the western zone is 1704079800000.
    for (const Case& c : {Case{28800, 1704038400000}, Case{-12600, 1704079800000}, Case{0, 1704067200000}}) {
        ScopedTimeZone scoped(TimeZone::fixed(c.offset));
        EXPECT_EQ(DateTimeUtil::getSpecificTimeMillis(2024, 1, 1), c.expected) << c.offset;
        EXPECT_EQ(
            DateTimeUtil::getSpecificTime(DateTimeUtil::getSpecificTimeMillis(2024, 2, 29), "yyyy-MM-dd HH:mm:ss"),
            "2024-02-29 00:00:00");
    }
    ScopedTimeZone scoped(TimeZone::utc());
    // A month past December rolls into the next year; a date no calendar resolves gives the epoch.
    EXPECT_EQ(DateTimeUtil::getSpecificTimeMillis(2024, 13, 1), 1735689600000);
    // The year is far outside what a calendar can resolve, which exercises the fallback to 0.
    EXPECT_EQ(DateTimeUtil::getSpecificTimeMillis(INT64_MAX, 1, 1), 0);
}

TEST(DateTimeUtilDurationTest, DurationTextsHaveTwoDigitsAtLeast) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // The largest value leaves 1807 seconds after whole hours, which is 30:07, and shows that the
    // hour field may grow past two digits. Negative input, down to INT64_MIN, is treated as zero.
    for (const Case& c : {Case{0, "00:00:00"}, Case{59, "00:00:59"}, Case{3600, "01:00:00"}, Case{3661, "01:01:01"},
                          Case{86399, "23:59:59"}, Case{360000, "100:00:00"}, Case{-1, "00:00:00"},
                          Case{INT64_MIN, "00:00:00"}, Case{INT64_MAX, "2562047788015215:30:07"}}) {
        EXPECT_EQ(DateTimeUtil::getSecondFormat(c.seconds), c.text) << c.seconds;
        EXPECT_EQ(DateTimeUtil::formatSeconds(c.seconds), c.text) << c.seconds;
    }
}

TEST(DateTimeUtilDurationTest, ElapsedTimeIsTheUptime) {
    // The second argument is the uptime in nanoseconds, 3661.9 s here; the fraction must be
    // dropped, not rounded up to "01:01:02".
    ScopedClock clock(std::make_shared<ManualClock>(Date::fromSecondsSince1970(0), 3'661'900'000'000));
    EXPECT_EQ(DateTimeUtil::getSysElapsedTime(), "01:01:01");
}

TEST(TimeUtilsTest, TimestampsTruncateTowardZero) {
    const auto clock = std::make_shared<ManualClock>(Date::fromSecondsSince1970(1700000000.1239));
    ScopedClock scoped(clock);
    EXPECT_EQ(TimeUtils::millisecondsTimestamp(), 1700000000123);
    EXPECT_EQ(TimeUtils::secondsTimestamp(), 1700000000);
    // A time before 1970 tells truncation from flooring: -1.5 s has to give -1, where a floor
    // would give -2.
    clock->setWallTime(Date::fromSecondsSince1970(-1.5));
    EXPECT_EQ(TimeUtils::millisecondsTimestamp(), -1500);
    EXPECT_EQ(TimeUtils::secondsTimestamp(), -1);
}

TEST(TimeUtilsTest, ElapsedMillisecondsClampInsteadOfOverflowing) {
    ScopedClock scoped(std::make_shared<ManualClock>(Date::fromSecondsSince1970(1000.0)));
    // The clock stands at 1,000,000 ms, so 400,000 lies 600,000 ms back, while a later start gives
    // a negative result.
    EXPECT_EQ(TimeUtils::millisecondsSince(400'000), 600'000);
    EXPECT_EQ(TimeUtils::millisecondsSince(1'600'000), -600'000);
    // Subtracting INT64_MIN would exceed the 64-bit range, so the result has to stop at INT64_MAX.
    EXPECT_EQ(TimeUtils::millisecondsSince(INT64_MIN), INT64_MAX);
}

}  // namespace
}  // namespace qor
