// Internal: the second-generation protocol's milliseconds, saturating.
#pragma once

#include <cstdint>

// Wall-clock milliseconds of the second-generation protocol, with arithmetic that cannot overflow: hostile
// expiry times and time-to-live values from the service saturate at the signed 64-bit bounds.
namespace qor::QORSDKV2Clock {

// The installed clock's seconds since 1970 times 1000, truncated (saturating; NaN gives 0).
std::int64_t nowMilliseconds();
// Seconds as whole milliseconds: times 1000, truncated toward zero, saturating; NaN gives 0.
std::int64_t millisecondsFromSeconds(double seconds);
// a + b, a × b, saturating at the signed 64-bit bounds.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b);

}  // namespace qor::QORSDKV2Clock
