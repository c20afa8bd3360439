// Internal: decimal arithmetic on doubles for hosts.
#pragma once

#include <cstdint>

namespace qor {

// Decimal arithmetic on doubles for hosts. Operands become base-10 numbers through their shortest round-trip
// text (0.1 is exactly 0.1), the operation runs in decimal, and mul and div round half away from zero before
// the result goes back to the nearest double. Non-finite operands take the plain floating-point result.
class BigDecimalUtil {
public:
    static constexpr std::int64_t kMaxScale = 32767;

    BigDecimalUtil() = delete;

    static double add(double a, double b);
    static double sub(double a, double b);
    // Rounded to 2 decimal places.
    static double mul(double a, double b);
    // 0 when b is zero; otherwise rounded to a whole number.
    static double div(double a, double b);
    // 0 when b is zero; otherwise rounded to `scale` decimal places (a negative scale counts as 0).
    static double div(double a, double b, std::int64_t scale);
};

}  // namespace qor
