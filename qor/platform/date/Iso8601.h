// Internal: Internet date-time texts in UTC.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/runtime/Date.h"

namespace qor::platform {

// Internet date-time in UTC to the whole second: "2024-01-02T03:04:05Z". Fractions of a second are dropped
// (rounded toward the past); a non-finite date counts as the reference instant 1970-01-01T00:00:00Z and dates
// outside the years 0001 to 9999 are clamped to them.
std::string formatIso8601(Date date);

// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a numeric offset "+hh:mm", "-hh:mm", "+hhmm" or "-hhmm".
// Fractional seconds, missing parts, out-of-range fields and trailing characters are refused.
std::optional<Date> parseIso8601(std::string_view text);

}  // namespace qor::platform
