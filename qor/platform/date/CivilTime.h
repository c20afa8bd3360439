// Internal: calendar dates and times without a zone, and their conversions.
#pragma once

#include <cstdint>

namespace qor::platform {

// A calendar date and time of day in the proleptic Gregorian calendar, without a zone.
struct CivilTime {
    std::int64_t year = 1970;
    int month = 1;  // 1...12
    int day = 1;    // 1...31
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const CivilTime&) const = default;
};

// Days from 1970-01-01 to the given date; the date need not be valid (day 0 is the last day of the month before).
std::int64_t daysFromCivil(std::int64_t year, int month, int day);
// The civil time of a whole number of seconds since 1970 in UTC.
CivilTime civilFromUnixSeconds(std::int64_t seconds);
// Seconds since 1970 of a civil time read as UTC.
std::int64_t unixSecondsFromCivil(const CivilTime& time);
int daysInMonth(std::int64_t year, int month);

}  // namespace qor::platform
