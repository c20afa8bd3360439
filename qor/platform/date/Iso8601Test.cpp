/*
 * Tests the Internet date-time texts and the calendar arithmetic beneath them. Tables of fixed
 * cases pin exact texts and seconds, a list of malformed texts pins what is refused, and two loops
 * check that the conversions undo each other over long spans of years. Seconds are compared
 * exactly, which works because a double holds whole numbers of this size without rounding.
 */
#include "qor/platform/date/Iso8601.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor/platform/date/CivilTime.h"

namespace qor::platform {
namespace {

TEST(Iso8601Test, FormatsUtcToTheSecond) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Besides plain dates, -0.5 shows rounding toward the past, 1e300 the clamp to the last second
    // and NaN the fallback to 1970.
    const Case cases[] = {
        {0.0, "1970-01-01T00:00:00Z"},
        {1704164645.0, "2024-01-02T03:04:05Z"},
        {1704164645.999, "2024-01-02T03:04:05Z"},
        {-0.5, "1969-12-31T23:59:59Z"},
        {951782400.0, "2000-02-29T00:00:00Z"},
        {978307200.0, "2001-01-01T00:00:00Z"},
        {253402300799.0, "9999-12-31T23:59:59Z"},
        {1e300, "9999-12-31T23:59:59Z"},
        {std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatIso8601(Date::fromSecondsSince1970(c.seconds)), c.text) << c.seconds;
    }
}

TEST(Iso8601Test, ParsesZuluAndNumericOffsets) {
    struct Case {
        const char* text;
        double seconds;
    };
    // The first five texts name one instant: 11:04:05 less 8 hours, and 22:34:05 of the day before
    // plus 4 h 30 min, are both 03:04:05Z.
    const Case cases[] = {
        {"2024-01-02T03:04:05Z", 1704164645.0},
        {"2024-01-02T11:04:05+08:00", 1704164645.0},
        {"2024-01-02T11:04:05+0800", 1704164645.0},
        {"2024-01-01T22:34:05-04:30", 1704164645.0},
        {"2024-01-02T03:04:05+00:00", 1704164645.0},
        {"2024-05-01T08:30:00Z", 1714552200.0},
        {"1969-12-31T23:59:59Z", -1.0},
        {"2024-02-29T00:00:00Z", 1709164800.0},
    };
    for (const Case& c : cases) {
        const auto date = parseIso8601(c.text);
        // Stops the test on a refused text, as the next line reads the optional.
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(date->secondsSince1970, c.seconds) << c.text;
    }
}

TEST(Iso8601Test, RefusesOtherForms) {
    // Many cases are one character away from an accepted text. Hour 24 and second 60 are refused,
    // so neither the end-of-day form nor a leap second can be read, and 29 February 2023 fails
    // through daysInMonth.
    for (std::string_view bad : {"",
                                 "2024-01-02",
                                 "2024-01-02T03:04:05",
                                 "2024-01-02T03:04:05.123Z",
                                 "2024-01-02 03:04:05Z",
                                 "2024-01-02T03:04:05z",
                                 "2024-13-02T03:04:05Z",
                                 "2023-02-29T00:00:00Z",
                                 "2024-01-32T00:00:00Z",
                                 "2024-01-02T24:00:00Z",
                                 "2024-01-02T03:60:00Z",
                                 "2024-01-02T03:04:60Z",
                                 "2024-01-02T03:04:05+8:00",
                                 "2024-01-02T03:04:05+08",
                                 "2024-01-02T03:04:05+08:0",
                                 "2024-01-02T03:04:05Z ",
                                 " 2024-01-02T03:04:05Z",
                                 "2024-1-02T03:04:05Z",
                                 "+2024-01-02T03:04:05Z",
                                 "2024-01-02T03:04:05+24:00",
                                 "2024-01-02T03:04:05*08:00",
                                 "2024-01-00T03:04:05Z"}) {
        EXPECT_FALSE(parseIso8601(bad)) << bad;
    }
}

TEST(Iso8601Test, RoundTripsWholeSeconds) {
    // Runs from 1811 to 9892, inside the years that formatIso8601 can write; beyond them clamping
    // would break the round trip.
    for (double s = -5e9; s < 2.5e11; s += 123456789.0) {
        const double whole = std::floor(s);
        EXPECT_EQ(parseIso8601(formatIso8601(Date::fromSecondsSince1970(whole)))->secondsSince1970, whole);
    }
}

TEST(CivilTimeTest, AgreesBothWays) {
    // Covers about 2190 years on either side of 1970, so negative day numbers, years before 0 and
    // several 400-year eras are all reached.
    for (std::int64_t days = -800000; days < 800000; days += 997) {
        // 3723 seconds are 1 h 2 min 3 s: three different values, so swapped time fields would
        // show.
        const CivilTime t = civilFromUnixSeconds(days * 86400 + 3723);
        EXPECT_EQ(daysFromCivil(t.year, t.month, t.day), days);
        EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, 3723);
        EXPECT_EQ(unixSecondsFromCivil(t), days * 86400 + 3723);
    }
    // 1900 divides by 100 but not by 400 and is no leap year; 2000 divides by 400 and is one.
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(2024, 4), 30);
}

}  // namespace
}  // namespace qor::platform
