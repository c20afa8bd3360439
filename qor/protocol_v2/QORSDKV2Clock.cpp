/*
 * Reads the installed clock as whole milliseconds and does sums and products without signed
 * overflow, which is undefined behaviour in C++. The builtins report overflow, and the operands'
 * signs then choose the bound.
 */
#include "qor/protocol_v2/QORSDKV2Clock.h"

#include <limits>

#include "qor/platform/runtime/Date.h"
#include "qor/platform/text/NumberText.h"

namespace qor::QORSDKV2Clock {

std::int64_t nowMilliseconds() { return millisecondsFromSeconds(platform::Date::now().secondsSince1970); }

std::int64_t millisecondsFromSeconds(double seconds) { return platform::text::saturatingInt64(seconds * 1000.0); }

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both operands share a sign, so b alone gives the direction.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace qor::QORSDKV2Clock
