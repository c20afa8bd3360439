// Internal: the current wall time as a Unix timestamp.
#pragma once

#include <cstdint>

namespace qor {

// The current wall time as a Unix timestamp, truncated toward zero.
class TimeUtils {
public:
    TimeUtils() = delete;

    static std::int64_t millisecondsTimestamp();
    static std::int64_t secondsTimestamp();
    // Milliseconds from `then` to now (negative when `then` lies ahead), clamped to the signed 64-bit range.
    static std::int64_t millisecondsSince(std::int64_t then);
};

}  // namespace qor
