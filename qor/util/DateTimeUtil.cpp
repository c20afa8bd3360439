/*
 * Formats, parses and splits instants by way of the platform date functions, and builds offset and
 * duration texts by integer arithmetic. Millisecond inputs pass through instantOfMillis() first,
 * while the "current" calls read the platform clock, so a replaced clock or time zone changes
 * their results. The duration calls share formatSeconds().
 */
#include "qor/util/DateTimeUtil.h"

#include <cstdlib>

#include "qor/platform/date/DateFormat.h"
#include "qor/platform/date/TimeZone.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/NumberText.h"

namespace qor {
namespace {

platform::Date instantOfMillis(std::int64_t millis) {
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1704067199999 becomes
    // 1704067199.999 seconds.
    return platform::Date::fromSecondsSince1970(static_cast<double>(millis) / 1000.0);
}

std::string twoDigitsAtLeast(std::int64_t value) {
    return platform::text::formatC("%02lld", static_cast<long long>(value));
}

}  // namespace

std::string DateTimeUtil::formatDatetime(platform::Date date) {
    return platform::formatDate(date, PATTERN_CURRENT_TIME);
}

Result<platform::Date> DateTimeUtil::parseDatetime(std::string_view text) {
    if (const auto date = platform::parseDate(text, PATTERN_CURRENT_TIME)) return *date;
    return std::unexpected(QORError(QORErrorCode::fieldAssembleFailed,
                                    QORErrorContext{QORErrorModule::sdk, "DateTimeUtil.parseDatetime"}, std::nullopt,
                                    "invalid datetime=" + std::string(text)));
}

std::string DateTimeUtil::getCurrentTime() { return getCurrentTime(PATTERN_CURRENT_TIME); }

std::string DateTimeUtil::getCurrentTime(std::string_view pattern) {
    return platform::formatDate(platform::Date::now(), pattern);
}

std::string DateTimeUtil::getSpecificTime(std::int64_t millis, std::string_view pattern) {
    return platform::formatDate(instantOfMillis(millis), pattern);
}

std::string DateTimeUtil::getClientTime() {
    std::string text = platform::formatDate(platform::Date::now(), PATTERN_CLIENT_TIME);
    const std::int64_t offset = getLocalZone();
    // The sign is written separately, so hours and minutes come from the magnitude. For -12600
    // that is 12600 / 3600 = 3 and 1800 / 60 = 30, giving "-0330".
    const std::int64_t magnitude = std::llabs(offset);
    text += offset < 0 ? "-" : "+";
    text += twoDigitsAtLeast(magnitude / 3600);
    text += twoDigitsAtLeast(magnitude % 3600 / 60);
    return text;
}

std::int64_t DateTimeUtil::getLocalZone() { return platform::TimeZone::current().offsetSeconds(platform::Date::now()); }

std::string DateTimeUtil::getTimeZoneOffset() { return std::to_string(getLocalZone()); }

std::string DateTimeUtil::getSysElapsedTime() {
    // Integer division drops the started second: 3,661,900,000,000 ns is 3661 s, shown as
    // "01:01:01".
    return formatSeconds(platform::Clock::current()->uptimeNanos() / 1'000'000'000);
}

std::string DateTimeUtil::getSecondFormat(std::int64_t seconds) { return formatSeconds(seconds); }

std::string DateTimeUtil::formatSeconds(std::int64_t seconds) {
    const std::int64_t s = seconds > 0 ? seconds : 0;
    // 3661 splits into 3661 / 3600 = 1 hour, 61 / 60 = 1 minute and 1 second.
    return twoDigitsAtLeast(s / 3600) + ":" + twoDigitsAtLeast(s % 3600 / 60) + ":" + twoDigitsAtLeast(s % 60);
}

std::int64_t DateTimeUtil::getSpecificTimeMillis(std::int64_t year, std::int64_t month, std::int64_t day) {
    const auto start = platform::startOfDay(year, month, day);
    if (!start) return 0;
    // The product is a double, so it is brought into the 64-bit range by saturation instead of a
    // plain cast.
    return platform::text::saturatingInt64(start->secondsSince1970 * 1000.0);
}

std::int64_t DateTimeUtil::getYear(std::int64_t millis) {
    return platform::localCivilTime(instantOfMillis(millis)).year;
}

std::int64_t DateTimeUtil::getMonth(std::int64_t millis) {
    // The civil month counts from 1, so December, 12, is returned as 11.
    return platform::localCivilTime(instantOfMillis(millis)).month - 1;
}

std::int64_t DateTimeUtil::getDay(std::int64_t millis) { return platform::localCivilTime(instantOfMillis(millis)).day; }

}  // namespace qor
