/*
 * Formats, parses and places dates with ICU formatters and calendars that follow the rules of a
 * TimeZone. formatDate and parseDate share makeFormat, while localCivilTime takes just the offset
 * from the zone and leaves the calendar to civilFromUnixSeconds. ICU failures come back as an
 * empty string or nullopt, not as exceptions.
 */
#include "qor/platform/date/DateFormat.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <limits>
#include <memory>

#include "qor/platform/date/TimeZoneImpl.h"
#include "qor/platform/text/Utf16Text.h"

namespace qor::platform {

namespace {

const icu::Locale& posixLocale() {
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(std::string_view pattern, const TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(detail::fromUtf8(pattern), posixLocale(), status);
    if (U_FAILURE(status)) return nullptr;
    // The format takes ownership of the calendar, and the calendar that of the zone, so it gets a
    // clone; the rules in zone.impl() stay shared by the TimeZone copies.
    format->adoptCalendar(new icu::GregorianCalendar(zone.impl().zone->clone(), posixLocale(), status));
    if (U_FAILURE(status)) return nullptr;
    // Strict fields make 30 February an error instead of 1 March.
    format->setLenient(false);
    return format;
}

UDate toUDate(Date date) {
    // Floors rather than truncates, so -1.5 ms becomes -2 ms and times before 1970 also round
    // toward the past.
    const double millis = std::floor(date.secondsSince1970 * 1000.0);
    return std::isfinite(millis) ? millis : 0.0;
}

}  // namespace

std::string formatDate(Date date, std::string_view pattern, const TimeZone& zone) {
    const auto format = makeFormat(pattern, zone);
    if (!format) return {};
    icu::UnicodeString out;
    format->format(toUDate(date), out);
    return detail::toUtf8(out);
}

std::optional<Date> parseDate(std::string_view text, std::string_view pattern, const TimeZone& zone) {
    const auto format = makeFormat(pattern, zone);
    if (!format) return std::nullopt;
    const icu::UnicodeString input = detail::fromUtf8(text);
    icu::ParsePosition position(0);
    const UDate millis = format->parse(input, position);
    // ICU sets the error index on a mismatch but stops without an error when text is left over, so
    // both checks are needed.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date::fromSecondsSince1970(millis / 1000.0);
}

CivilTime localCivilTime(Date date, const TimeZone& zone) {
    double seconds = std::floor(date.secondsSince1970);
    if (!std::isfinite(seconds)) seconds = 0.0;
    // Keep the arithmetic far from the int64 edges; such instants have no meaningful calendar anyway.
    constexpr double kLimit = 1e17;
    if (seconds > kLimit) seconds = kLimit;
    if (seconds < -kLimit) seconds = -kLimit;
    const auto whole = static_cast<std::int64_t>(seconds);
    // Shifting by the offset and then splitting as UTC yields local fields: 07:08:09 UTC plus
    // 28800 seconds reads as 15:08:09.
    return civilFromUnixSeconds(whole + zone.offsetSeconds(date));
}

std::optional<Date> startOfDay(std::int64_t year, std::int64_t month, std::int64_t day, const TimeZone& zone) {
    // Half the int32 range keeps the casts and month - 1 below from overflowing.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max() / 2;
    if (year > kMax || year < -kMax || month > kMax || month < -kMax || day > kMax || day < -kMax) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone.impl().zone->clone(), posixLocale(), status);
    if (U_FAILURE(status)) return std::nullopt;
    // Lenient mode lets month 13 roll into the next year, and the skipped-time option below takes
    // effect only in this mode.
    calendar.setLenient(true);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // A new calendar holds the current time, and set below does not touch the milliseconds;
    // without clear they would leak into the result.
    calendar.clear();
    // ICU counts months from 0, hence month - 1.
    calendar.set(static_cast<std::int32_t>(year), static_cast<std::int32_t>(month - 1), static_cast<std::int32_t>(day),
                 0, 0, 0);
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromSecondsSince1970(millis / 1000.0);
}

}  // namespace qor::platform
