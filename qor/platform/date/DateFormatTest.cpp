/*
 * Tests the date texts, calendar fields and day starts against real zone rules. The parameterised
 * test sets the process-wide zone with ScopedTimeZone and leaves the zone argument out, so it also
 * covers the default TimeZone::current(); the other tests pass their zone. Round trips cover many
 * dates, while fixed texts and seconds catch an error that formatting and parsing might share.
 */
#include "qor/platform/date/DateFormat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qor::platform {
namespace {

// An unknown id is recorded as a failure, yet UTC is returned so that the test can go on without
// reading an empty optional.
TimeZone zoneNamed(const char* id) {
    auto zone = TimeZone::named(id);
    EXPECT_TRUE(zone.has_value()) << id;
    return zone.value_or(TimeZone::utc());
}

// 2024-05-06T07:08:09.123Z
constexpr double kInstant = 1714979289.123;

class DateFormatZones : public testing::TestWithParam<const char*> {};

TEST_P(DateFormatZones, PatternsRoundTripInTheZoneTheTestSets) {
    // Must outlive the calls below, since its destructor puts the earlier zone back.
    const ScopedTimeZone scoped(zoneNamed(GetParam()));
    const char* patterns[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.SSS", "yyyy/MM/dd'T'HH:mm:ss"};
    // Each step adds 101 days and 1 h 1 min 11.25 s, so the date, the time of day and the fraction
    // all vary over about 230 instants up to 2033.
    for (double seconds = 0.0; seconds < 2.0e9; seconds += 86400.0 * 101 + 3671.25) {
        const Date date = Date::fromSecondsSince1970(seconds);
        for (const char* pattern : patterns) {
            const std::string text = formatDate(date, pattern);
            const auto back = parseDate(text, pattern);
            ASSERT_TRUE(back) << GetParam() << " " << pattern << " " << text;
            // Only a pattern with SSS keeps the fraction: 8730071.25 should come back unchanged
            // with it and as 8730071 without it.
            const double expected =
                std::string_view(pattern).ends_with("SSS") ? std::floor(seconds * 1000) / 1000 : std::floor(seconds);
            // A wall time that occurs twice (clocks set back) may read back as its first occurrence.
            if (back->secondsSince1970 != expected) {
                // Comparing the texts accepts the other occurrence of a repeated hour but still
                // fails when the wall time itself differs.
                EXPECT_EQ(formatDate(*back, pattern), text) << GetParam() << " " << pattern;
            }
        }
    }
    const std::string birthday = formatDate(Date::fromSecondsSince1970(kInstant), "yyyy-MM-dd");
    // Fields absent from the pattern stay at midnight, so parsing a bare date must give the same
    // instant as startOfDay.
    EXPECT_EQ(*parseDate(birthday, "yyyy-MM-dd"),
              *startOfDay(std::stoll(birthday.substr(0, 4)), std::stoll(birthday.substr(5, 2)),
                          std::stoll(birthday.substr(8, 2))));
}

// New York changes its clocks twice a year, and Kolkata lies a half hour off the full hours.
INSTANTIATE_TEST_SUITE_P(ThreeZones, DateFormatZones,
                         testing::Values("Asia/Shanghai", "America/New_York", "Asia/Kolkata"));

TEST(DateFormatTest, FixedTextsPerZone) {
    const Date date = Date::fromSecondsSince1970(kInstant);
    const char* pattern = "yyyy-MM-dd HH:mm:ss.SSS";
    EXPECT_EQ(formatDate(date, pattern, zoneNamed("Asia/Shanghai")), "2024-05-06 15:08:09.123");
    // New York is on daylight saving time in May, so it is 4 hours behind UTC, not 5.
    EXPECT_EQ(formatDate(date, pattern, zoneNamed("America/New_York")), "2024-05-06 03:08:09.123");
    EXPECT_EQ(formatDate(date, pattern, zoneNamed("Asia/Kolkata")), "2024-05-06 12:38:09.123");
    EXPECT_EQ(formatDate(date, pattern, TimeZone::utc()), "2024-05-06 07:08:09.123");
    // Locale-free names and ASCII digits.
    EXPECT_EQ(formatDate(date, "EEE, dd MMM yyyy HH:mm:ss 'GMT'", TimeZone::utc()), "Mon, 06 May 2024 07:08:09 GMT");
    EXPECT_EQ(formatDate(date, "h:mm a", TimeZone::utc()), "7:08 AM");
}

TEST(DateFormatTest, ParseRefusesWhatTheFormatDoesNotDescribe) {
    const TimeZone utc = TimeZone::utc();
    const char* pattern = "yyyy-MM-dd HH:mm:ss";
    EXPECT_EQ(parseDate("2024-05-06 07:08:09", pattern, utc)->secondsSince1970, 1714979289.0);
    // The cases cover short texts, leftover text, fields out of range and a T where the pattern
    // has a space.
    for (std::string_view bad : {"", "abc", "2024-05-06", "2024-05-06 07:08:09 extra", "2024-02-30 00:00:00",
                                 "2024-05-06 25:00:00", "2024-13-01 00:00:00", "2024-05-06T07:08:09"}) {
        EXPECT_FALSE(parseDate(bad, pattern, utc)) << bad;
    }
}

TEST(DateFormatTest, CalendarFieldsAndStartOfDay) {
    const TimeZone shanghai = zoneNamed("Asia/Shanghai");
    const CivilTime t = localCivilTime(Date::fromSecondsSince1970(kInstant), shanghai);
    EXPECT_EQ(t, (CivilTime{.year = 2024, .month = 5, .day = 6, .hour = 15, .minute = 8, .second = 9}));
    // -1.5 is floored to -2, hence second 58; truncation would give 59.
    EXPECT_EQ(localCivilTime(Date::fromSecondsSince1970(-1.5), TimeZone::utc()),
              (CivilTime{.year = 1969, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 58}));
    // Midnight in Shanghai comes 8 hours before midnight UTC: 1704067200 - 28800 = 1704038400.
    EXPECT_EQ(startOfDay(2024, 1, 1, shanghai)->secondsSince1970, 1704038400.0);  // 2023-12-31T16:00:00Z
    EXPECT_EQ(startOfDay(2024, 1, 1, TimeZone::utc())->secondsSince1970, 1704067200.0);
    // Month 13 of 2024 rolls over into January 2025.
    EXPECT_EQ(startOfDay(2024, 13, 1, TimeZone::utc())->secondsSince1970,
              startOfDay(2025, 1, 1, TimeZone::utc())->secondsSince1970);
    // In Sao Paulo clocks jumped from 00:00 to 01:00 on 2018-11-04: that day began at 01:00 local time.
    const TimeZone saoPaulo = zoneNamed("America/Sao_Paulo");
    const Date dayStart = *startOfDay(2018, 11, 4, saoPaulo);
    EXPECT_EQ(formatDate(dayStart, "yyyy-MM-dd HH:mm", saoPaulo), "2018-11-04 01:00");
    // A year of 2^40 is above the limit and is refused; a plain cast to int32 would have turned it
    // into year 0.
    EXPECT_FALSE(startOfDay(std::int64_t{1} << 40, 1, 1, TimeZone::utc()));
}

}  // namespace
}  // namespace qor::platform
