// Public: a base-10 number of up to 38 digits.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::platform {

enum class DecimalRounding {
    plain,       // to nearest, a tie away from zero (2.345 -> 2.35, -2.345 -> -2.35)
    bankers,     // to nearest, a tie to the even neighbour
    down,        // toward negative infinity
    up,          // toward positive infinity
    towardZero,  // truncation
};

// A base-10 number of up to 38 significant digits with an exponent from -128 to 127, or "not a number" after an
// overflow or a division by zero. Results of arithmetic are rounded to 38 digits (plain rounding).
class Decimal {
public:
    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    Decimal() = default;  // zero

    static Decimal fromInt64(std::int64_t value);
    // Through the shortest decimal text that reads back as the same double (0.1 becomes exactly 0.1); nothing for
    // infinity and NaN, "not a number" beyond the decimal range.
    static std::optional<Decimal> fromDouble(double value);
    // "[+-]digits[.digits][e[+-]digits]" as a whole, in the C locale; digits past the 38th are rounded.
    static std::optional<Decimal> parse(std::string_view text);
    static Decimal notANumber();

    bool isNaN() const { return nan_; }
    bool isZero() const { return !nan_ && digits_.empty(); }
    bool isNegative() const { return negative_; }

    // Canonical text: "-" for negative values, "." as the decimal point, no exponent, no grouping and no trailing
    // fractional zeros ("1.5", "1000", "-0.001", "0"); "NaN" for not a number.
    std::string toString() const;
    // The nearest double; NaN for not a number.
    double toDouble() const;

    // Rounded to `scale` digits after the decimal point (a negative scale rounds to tens, hundreds, ...).
    Decimal rounded(int scale, DecimalRounding mode = DecimalRounding::plain) const;

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    // Division by zero gives "not a number".
    friend Decimal operator/(const Decimal& a, const Decimal& b);

    // Not a number is unordered and equals nothing, itself included.
    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::partial_ordering operator<=>(const Decimal& a, const Decimal& b);

private:
    static Decimal make(bool negative, std::string digits, std::int64_t exponent);

    bool nan_ = false;
    bool negative_ = false;
    std::string digits_;  // coefficient, most significant digit first, no leading zeros; empty for zero
    int exponent_ = 0;    // value = coefficient x 10^exponent
};

}  // namespace qor::platform
