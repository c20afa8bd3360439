/*
 * Reads the wall clock as floating-point seconds and saturates it to 64-bit integers; elapsed time
 * is the clamped difference of two such readings, so a clock change shifts it.
 */
#include "qor/util/TimeUtils.h"

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Date.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

std::int64_t TimeUtils::millisecondsTimestamp() {
    return platform::text::saturatingInt64(platform::Date::now().secondsSince1970 * 1000.0);
}

std::int64_t TimeUtils::millisecondsSince(std::int64_t then) {
    return platform::saturatingSubtract(millisecondsTimestamp(), then);
}

std::int64_t TimeUtils::secondsTimestamp() {
    return platform::text::saturatingInt64(platform::Date::now().secondsSince1970);
}

}  // namespace qor
