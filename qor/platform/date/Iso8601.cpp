/*
 * Writes and reads Internet date-times at fixed character positions and leaves the calendar
 * arithmetic to CivilTime. formatIso8601 floors and clamps the instant before converting it, so
 * its text always has 20 characters. parseIso8601 checks the shape, the field ranges and the zone
 * suffix in that order, and computes the instant only when all of them hold.
 */
#include "qor/platform/date/Iso8601.h"

#include <cmath>
#include <cstdio>

#include "qor/platform/date/CivilTime.h"

namespace qor::platform {

namespace {

// These bounds keep the year at four digits and the cast from double to int64 in range.
constexpr double kFirstSecond = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double kLastSecond = 253402300799.0;   // 9999-12-31T23:59:59Z

// Accepts digits alone, so a sign or a space fails. value may already be changed when the result
// is false; use it only after true.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

std::string formatIso8601(Date date) {
    double seconds = std::floor(date.secondsSince1970);
    // NaN becomes 1970, while the infinities go to the first or last second that can be written.
    if (!std::isfinite(seconds)) seconds = std::isnan(seconds) ? 0.0 : (seconds < 0 ? kFirstSecond : kLastSecond);
    if (seconds < kFirstSecond) seconds = kFirstSecond;
    if (seconds > kLastSecond) seconds = kLastSecond;
    const CivilTime t = civilFromUnixSeconds(static_cast<std::int64_t>(seconds));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(t.year), t.month, t.day,
                  t.hour, t.minute, t.second);
    return buffer;
}

std::optional<Date> parseIso8601(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // 19 characters of date and time plus at least one of zone; this makes the fixed indices below
    // and zone[0] valid.
    if (text.size() < 20) return std::nullopt;
    if (!readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month) || text[7] != '-' ||
        !readDigits(text, 8, 2, day) || text[10] != 'T' || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
        !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The month is tested before daysInMonth is called, and the day limit depends on the year: 29
    // February passes in 2024 but not in 2023.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    const std::string_view zone = text.substr(19);
    int offsetSeconds = 0;
    if (zone != "Z") {
        int offsetHours = 0, offsetMinutes = 0;
        const bool sign = zone[0] == '+' || zone[0] == '-';
        const bool withColon = zone.size() == 6 && zone[3] == ':' && readDigits(zone, 1, 2, offsetHours) &&
                               readDigits(zone, 4, 2, offsetMinutes);
        const bool withoutColon =
            zone.size() == 5 && readDigits(zone, 1, 2, offsetHours) && readDigits(zone, 3, 2, offsetMinutes);
        // The digit checks skip zone[0], so the sign is tested on its own: ".1234" has the length
        // and digits of "+hhmm" and is refused here.
        if (!sign || !(withColon || withoutColon) || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    }
    const CivilTime local{.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second};
    // Local time east of Greenwich is ahead of UTC, so the offset is subtracted: 11:04:05+08:00 is
    // 03:04:05Z.
    return Date::fromSecondsSince1970(static_cast<double>(unixSecondsFromCivil(local) - offsetSeconds));
}

}  // namespace qor::platform
