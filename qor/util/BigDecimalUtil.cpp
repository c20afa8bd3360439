/*
 * Each operation turns its operands into decimals, computes there and converts back to double,
 * falling back to the built-in operator when decimals() gives nothing. The fallback looks at the
 * operands alone, so a finite pair whose result leaves the decimal range still takes the decimal
 * path.
 */
#include "qor/util/BigDecimalUtil.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "qor/platform/decimal/Decimal.h"

namespace qor {
namespace {

using platform::Decimal;

// Both operands in decimal, or nothing when either is infinite or NaN.
std::optional<std::pair<Decimal, Decimal>> decimals(double a, double b) {
    auto da = Decimal::fromDouble(a);
    auto db = Decimal::fromDouble(b);
    if (!da || !db) return std::nullopt;
    return std::pair{std::move(*da), std::move(*db)};
}

}  // namespace

double BigDecimalUtil::add(double a, double b) {
    const auto operands = decimals(a, b);
    if (!operands) return a + b;
    return (operands->first + operands->second).toDouble();
}

double BigDecimalUtil::sub(double a, double b) {
    const auto operands = decimals(a, b);
    if (!operands) return a - b;
    return (operands->first - operands->second).toDouble();
}

double BigDecimalUtil::mul(double a, double b) {
    const auto operands = decimals(a, b);
    if (!operands) return a * b;
    return (operands->first * operands->second).rounded(2).toDouble();
}

double BigDecimalUtil::div(double a, double b) { return div(a, b, 0); }

double BigDecimalUtil::div(double a, double b, std::int64_t scale) {
    // Tested before the conversion, so infinity over zero is 0 too; -0.0 compares equal and also
    // lands here.
    if (b == 0.0) return 0.0;
    const auto operands = decimals(a, b);
    if (!operands) return a / b;
    // Clamped while still 64 bits wide, so narrowing to int cannot change the value: 40000 becomes
    // 32767, -2 becomes 0.
    const int places = static_cast<int>(std::clamp<std::int64_t>(scale, 0, kMaxScale));
    return (operands->first / operands->second).rounded(places).toDouble();
}

}  // namespace qor
