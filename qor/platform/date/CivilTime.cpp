/*
 * Converts between calendar dates and seconds since 1970 with integer arithmetic alone.
 * civilFromUnixSeconds splits the seconds into a day number and a second of the day, then undoes
 * the steps of daysFromCivil; unixSecondsFromCivil goes the other way. Neither direction checks
 * its input, so a caller that needs a valid date tests the day against daysInMonth first.
 */
#include "qor/platform/date/CivilTime.h"

namespace qor::platform {

namespace {

// Rounds toward negative infinity where C++ division truncates, so times before 1970 fall in the
// right day: second -1 gives day -1 and second 86399 of that day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// Counting in 400-year eras that begin on 1 March, so the leap day falls at the end of each year.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t m = month;
    // The fraction gives the days before a month counted from March: April (1) gives 155 / 5 = 31,
    // May (2) gives 308 / 5 = 61.
    const std::int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days; 719468 is the day number of 1970-01-01 counted from 0000-03-01.
    return era * 146097 + dayOfEra - 719468;
}

CivilTime civilFromUnixSeconds(std::int64_t seconds) {
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t secondOfDay = seconds - days * 86400;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399; without the corrections it would give 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<int>(secondOfDay / 3600);
    t.minute = static_cast<int>(secondOfDay % 3600 / 60);
    t.second = static_cast<int>(secondOfDay % 60);
    return t;
}

std::int64_t unixSecondsFromCivil(const CivilTime& time) {
    return daysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

int daysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // With 0 days in an unknown month, a check of the day against this result fails for day 1 and
    // above.
    if (month < 1 || month > 12) return 0;
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

}  // namespace qor::platform
