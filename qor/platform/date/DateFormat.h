// Internal: date texts in UTS #35 patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/date/CivilTime.h"
#include "qor/platform/date/TimeZone.h"
#include "qor/platform/runtime/Date.h"

namespace qor::platform {

// Date texts in UTS #35 patterns ("yyyy-MM-dd HH:mm:ss.SSS") with the en_US_POSIX locale: Gregorian calendar,
// ASCII digits, English names, nothing localised. Each call makes its own formatter, so calls never interfere.

// Fractions below the millisecond are dropped; a non-finite date is formatted as 1970-01-01T00:00:00Z.
std::string formatDate(Date date, std::string_view pattern, const TimeZone& zone = TimeZone::current());

// The instant the whole text denotes in the pattern and zone; nothing when any part does not match, a field is
// out of range (31 February, hour 25) or text is left over.
std::optional<Date> parseDate(std::string_view text, std::string_view pattern,
                              const TimeZone& zone = TimeZone::current());

// Calendar fields of an instant in a zone (proleptic Gregorian, whole seconds rounded toward the past).
CivilTime localCivilTime(Date date, const TimeZone& zone = TimeZone::current());

// The first instant of a calendar day in a zone (month 1 to 12). A day that begins inside a daylight-saving gap
// begins when the gap ends; months and days outside their ranges roll over into the neighbouring ones.
std::optional<Date> startOfDay(std::int64_t year, std::int64_t month, std::int64_t day,
                               const TimeZone& zone = TimeZone::current());

}  // namespace qor::platform
