// Internal: date texts, time zone offsets and durations for hosts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qor/diagnostics/Result.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// Date texts in fixed UTS #35 patterns, the device's time zone offset, calendar fields and duration texts, for
// hosts. Every call formats with its own en_US_POSIX formatter in the current time zone, so calls never interfere.
class DateTimeUtil {
public:
    static constexpr std::string_view PATTERN_BIRTHDAY = "yyyy-MM-dd";
    static constexpr std::string_view PATTERN_CURRENT_TIME = "yyyy-MM-dd HH:mm:ss";
    static constexpr std::string_view PATTERN_CLIENT_TIME = "yyyy-MM-dd HH:mm:ss.SSS";

    DateTimeUtil() = delete;

    static std::string formatDatetime(platform::Date date);
    // The instant the text denotes in "yyyy-MM-dd HH:mm:ss" in the current zone; fieldAssembleFailed otherwise.
    static Result<platform::Date> parseDatetime(std::string_view text);

    static std::string getCurrentTime();
    static std::string getCurrentTime(std::string_view pattern);
    static std::string getSpecificTime(std::int64_t millis, std::string_view pattern);
    // Now in "yyyy-MM-dd HH:mm:ss.SSS" followed by the zone offset as "+hhmm" or "-hhmm".
    static std::string getClientTime();

    // The current zone's offset from GMT now, in seconds, east positive, daylight saving included.
    static std::int64_t getLocalZone();
    // The same offset as decimal text ("28800", "-18000", "0").
    static std::string getTimeZoneOffset();

    // The system uptime as a duration text.
    static std::string getSysElapsedTime();
    static std::string getSecondFormat(std::int64_t seconds);
    // "hh:mm:ss" with at least two digits each; hours are not limited; zero or less gives "00:00:00".
    static std::string formatSeconds(std::int64_t seconds);

    // Milliseconds since 1970 of local midnight on that date (month 1 to 12); 0 when no such day resolves.
    static std::int64_t getSpecificTimeMillis(std::int64_t year, std::int64_t month, std::int64_t day);
    static std::int64_t getYear(std::int64_t millis);
    // January is 0.
    static std::int64_t getMonth(std::int64_t millis);
    // The day of the month, from 1.
    static std::int64_t getDay(std::int64_t millis);
};

}  // namespace qor
