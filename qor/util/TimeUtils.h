#pragma once

#include <cstdint>

namespace qor {

// The current wall time as a Unix timestamp, truncated toward zero.
class TimeUtils {
public:
    TimeUtils() = delete;

    static std::int64_t millisecondsTimestamp();
    static std::int64_t secondsTimestamp();
};

}  // namespace qor
