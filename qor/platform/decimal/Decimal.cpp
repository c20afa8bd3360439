/*
 * Does decimal arithmetic on digit strings: a value is a sign, a coefficient and a power of ten,
 * or NaN. The helpers work on unsigned magnitudes, while the operators align exponents, settle the
 * sign and call them. Newly computed results pass through make, which rounds them to kMaxDigits
 * and gives each value a single form. operator== and toString rely on that form, so code that sets
 * the fields directly must keep it. NaN stands for an undefined or too large result and carries
 * through the arithmetic.
 */
#include "qor/platform/decimal/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace qor::platform {

namespace {

// Magnitudes are decimal digit strings, most significant first, without leading zeros ("" is zero).

std::string stripLeadingZeros(std::string digits) {
    // A string of zeros becomes empty, the one form of zero that the helpers and the empty() tests
    // recognise.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return {};
    digits.erase(0, first);
    return digits;
}

int compareMagnitude(const std::string& a, const std::string& b) {
    // Without leading zeros the longer number is the larger, and at equal length text order is
    // numeric order. A stray leading zero would break both.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string addMagnitude(const std::string& a, const std::string& b) {
    // One extra place takes the last carry, as in 99 + 1 = 100; if it stays zero, the strip at the
    // end removes it.
    std::string out(std::max(a.size(), b.size()) + 1, '0');
    int carry = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        int sum = carry;
        if (i < a.size()) sum += a[a.size() - 1 - i] - '0';
        if (i < b.size()) sum += b[b.size() - 1 - i] - '0';
        out[out.size() - 1 - i] = static_cast<char>('0' + sum % 10);
        carry = sum / 10;
    }
    return stripLeadingZeros(std::move(out));
}

// a - b for a >= b.
std::string subtractMagnitude(const std::string& a, const std::string& b) {
    std::string out(a.size(), '0');
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Works from the last digit. With a below b a borrow would be left over at the end and
        // lost, so callers compare first.
        int difference = (a[a.size() - 1 - i] - '0') - borrow;
        if (i < b.size()) difference -= b[b.size() - 1 - i] - '0';
        borrow = difference < 0 ? 1 : 0;
        if (difference < 0) difference += 10;
        out[out.size() - 1 - i] = static_cast<char>('0' + difference);
    }
    return stripLeadingZeros(std::move(out));
}

std::string multiplyMagnitude(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return {};
    std::vector<int> sums(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            // Digit i of a and digit j of b add to place i + j + 1, with carries left for later:
            // 12 * 34 collects 0, 3, 10, 8.
            sums[i + j + 1] += (a[i] - '0') * (b[j] - '0');
        }
    }
    // Carries from right to left, turning 0, 3, 10, 8 into 0, 4, 0, 8, which is 408 once stripped.
    // Place 0 ends as a single digit because a product has at most a.size() + b.size() digits.
    for (std::size_t k = sums.size() - 1; k > 0; --k) {
        sums[k - 1] += sums[k] / 10;
        sums[k] %= 10;
    }
    std::string out;
    out.reserve(sums.size());
    for (int d : sums) out.push_back(static_cast<char>('0' + d));
    return stripLeadingZeros(std::move(out));
}

// Long division; the remainder is left in `remainder`.
std::string divideMagnitude(const std::string& numerator, const std::string& divisor, std::string& remainder) {
    std::string quotient;
    remainder.clear();
    for (char digit : numerator) {
        remainder.push_back(digit);
        // A zero remainder followed by the digit 0 would otherwise be "0", and compareMagnitude
        // would take it for longer than an empty string.
        remainder = stripLeadingZeros(std::move(remainder));
        int q = 0;
        // The remainder is below the divisor before each new digit, so this runs at most 9 times:
        // 75 / 4 takes 7 to 1 rest 3, then 35 to 8 rest 3. An empty divisor would loop forever;
        // operator/ rules it out.
        while (compareMagnitude(remainder, divisor) >= 0) {
            remainder = subtractMagnitude(remainder, divisor);
            ++q;
        }
        quotient.push_back(static_cast<char>('0' + q));
    }
    return stripLeadingZeros(std::move(quotient));
}

std::string incrementMagnitude(const std::string& digits) { return addMagnitude(digits, "1"); }

// Drops the last `drop` digits of `digits` (more than its length drops everything), rounding the rest.
std::string roundOff(const std::string& digits, std::int64_t drop, DecimalRounding mode, bool negative) {
    // Nothing to drop leaves the digits as they are, so callers may pass zero or a negative count.
    if (drop <= 0) return digits;
    const std::size_t length = digits.size();
    const bool dropsAll = static_cast<std::uint64_t>(drop) >= length;
    std::string kept = dropsAll ? std::string() : digits.substr(0, length - static_cast<std::size_t>(drop));
    const std::string dropped = dropsAll ? digits : digits.substr(kept.size());
    const bool anyDropped = dropped.find_first_not_of('0') != std::string::npos;
    // An exact result is not rounded in any mode, so up and down leave it alone.
    if (!anyDropped) return kept;
    // How the dropped part compares with half a unit of the last kept digit.
    int halfComparison = -1;
    // If more digits are dropped than exist, the value is below a tenth of the unit and stays less
    // than half. With exactly as many, the first digit decides: "6" with drop 1 rounds to 1 in
    // plain mode.
    if (static_cast<std::uint64_t>(drop) <= length) {
        const char first = dropped[0];
        if (first > '5') {
            halfComparison = 1;
        } else if (first == '5') {
            // A leading 5 is exactly half only when zeros alone follow: "50" is a tie, "51" is
            // more.
            halfComparison = dropped.find_first_not_of('0', 1) == std::string::npos ? 0 : 1;
        }
    }
    bool increment = false;
    switch (mode) {
        case DecimalRounding::plain: increment = halfComparison >= 0; break;
        case DecimalRounding::bankers:
            // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. With nothing kept,
            // the neighbour is 0, which counts as even.
            increment = halfComparison > 0 || (halfComparison == 0 && !kept.empty() && (kept.back() - '0') % 2 == 1);
            break;
        // Raising the magnitude of a negative number lowers its value, so -1.2 rounds down to -2
        // and up to -1.
        case DecimalRounding::down: increment = negative; break;
        case DecimalRounding::up: increment = !negative; break;
        case DecimalRounding::towardZero: increment = false; break;
    }
    return increment ? incrementMagnitude(kept) : stripLeadingZeros(std::move(kept));
}

// Digits of a magnitude written at a given exponent, for aligning two operands.
std::string shifted(const std::string& digits, std::int64_t zeros) {
    // Zero stays empty; appended zeros would make a string that no longer counts as zero.
    if (digits.empty()) return digits;
    return digits + std::string(static_cast<std::size_t>(zeros), '0');
}

}  // namespace

// Builds the single form of a value: at most kMaxDigits digits, no trailing zeros unless the
// exponent is at its upper limit, and no sign on zero. The exponent is 64 bits wide here so that
// sums from the callers fit before the range is checked.
Decimal Decimal::make(bool negative, std::string digits, std::int64_t exponent) {
    digits = stripLeadingZeros(std::move(digits));
    if (digits.size() > static_cast<std::size_t>(kMaxDigits)) {
        const auto drop = static_cast<std::int64_t>(digits.size()) - kMaxDigits;
        // Each dropped digit raises the exponent by one, which keeps the value in place. A carry
        // may add a digit, as in 99...9 to 100...0, but its zeros are removed below.
        digits = roundOff(digits, drop, DecimalRounding::plain, negative);
        exponent += drop;
    }
    if (!digits.empty() && exponent < kMinExponent) {
        // Digits finer than the smallest exponent are rounded away; a value far below it becomes
        // zero.
        digits = roundOff(digits, kMinExponent - exponent, DecimalRounding::plain, negative);
        exponent = kMinExponent;
    }
    Decimal result;
    if (digits.empty()) return result;  // zero carries no sign
    const std::size_t lastNonZero = digits.find_last_not_of('0');
    // Trailing zeros move into the exponent: "1200" with exponent 0 becomes "12" with exponent 2,
    // so equal values have equal fields.
    exponent += static_cast<std::int64_t>(digits.size() - 1 - lastNonZero);
    digits.resize(lastNonZero + 1);
    // A large exponent is taken back into the coefficient while digits remain.
    while (exponent > kMaxExponent && digits.size() < static_cast<std::size_t>(kMaxDigits)) {
        digits.push_back('0');
        --exponent;
    }
    // No room is left in the coefficient, so the value is too large. After this check the cast to
    // int below is in range.
    if (exponent > kMaxExponent) return notANumber();
    result.negative_ = negative;
    result.digits_ = std::move(digits);
    result.exponent_ = static_cast<int>(exponent);
    return result;
}

Decimal Decimal::notANumber() {
    Decimal result;
    result.nan_ = true;
    return result;
}

Decimal Decimal::fromInt64(std::int64_t value) {
    const bool negative = value < 0;
    // Magnitude through unsigned arithmetic, so INT64_MIN does not overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // An int64 has at most 19 digits, so make does not round it.
    return make(negative, std::to_string(magnitude), 0);
}

std::optional<Decimal> Decimal::fromDouble(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // 0.1 therefore becomes exactly 0.1 and not the longer binary value; 64 characters are ample
    // for it.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return parse(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// Collects the digits without the point and counts the places after it in the exponent: "12.50e3"
// gives "1250" with -2 + 3 = 1, which make turns into "125" with 2. ".5" and "5." are accepted;
// spaces are not. A number too large for make comes back as NaN in a filled optional.
std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    std::int64_t exponent = 0;
    bool sawDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits.push_back(text[i]);
        sawDigit = true;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            digits.push_back(text[i]);
            --exponent;
            sawDigit = true;
        }
    }
    // Refuses an empty text, a lone sign and a lone point.
    if (!sawDigit) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        if (i >= text.size()) return std::nullopt;
        std::int64_t written = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // The cap keeps a long run of exponent digits from overflowing, while the loop still
            // reads to the end to find stray characters.
            written = std::min<std::int64_t>(written * 10 + (text[i] - '0'), 1'000'000'000);
        }
        exponent += negativeExponent ? -written : written;
    }
    // Also catches an exponent that starts with a non-digit, as in "1ex".
    if (i != text.size()) return std::nullopt;
    return make(negative, std::move(digits), exponent);
}

std::string Decimal::toString() const {
    if (nan_) return "NaN";
    if (digits_.empty()) return "0";
    std::string out = negative_ ? "-" : "";
    if (exponent_ >= 0) {
        out += digits_;
        out.append(static_cast<std::size_t>(exponent_), '0');
        return out;
    }
    // The last `fraction` digits go behind the point: "12345" with exponent -2 prints 123.45. With
    // too few digits zeros fill the gap, so "5" with -3 prints 0.005.
    const auto fraction = static_cast<std::size_t>(-exponent_);
    if (digits_.size() > fraction) {
        out += digits_.substr(0, digits_.size() - fraction);
        out += '.';
        out += digits_.substr(digits_.size() - fraction);
    } else {
        out += "0.";
        out.append(fraction - digits_.size(), '0');
        out += digits_;
    }
    return out;
}

double Decimal::toDouble() const {
    if (nan_) return std::numeric_limits<double>::quiet_NaN();
    if (digits_.empty()) return 0.0;
    // Goes through text so that from_chars rounds once to the nearest double; multiplying by a
    // power of ten could round more than once.
    const std::string text = (negative_ ? "-" : "") + digits_ + "e" + std::to_string(exponent_);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Decimal Decimal::rounded(int scale, DecimalRounding mode) const {
    // A value with no digits beyond the scale is returned unchanged, without padding: 1.5 at scale
    // 2 stays 1.5.
    if (nan_ || digits_.empty() || exponent_ >= -static_cast<std::int64_t>(scale)) return *this;
    // 2.345 is "2345" with exponent -3, so scale 2 drops 1 digit: plain gives 2.35, bankers 2.34.
    // A negative scale rounds left of the point: 1250 at -2 becomes 1300 in plain mode.
    const std::int64_t drop = -static_cast<std::int64_t>(scale) - exponent_;
    return make(negative_, roundOff(digits_, drop, mode, negative_), -static_cast<std::int64_t>(scale));
}

Decimal Decimal::operator-() const {
    Decimal result = *this;
    // Zero keeps its positive sign, as operator== compares signs; NaN is left as it is.
    if (!nan_ && !digits_.empty()) result.negative_ = !negative_;
    return result;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    if (a.nan_ || b.nan_) return Decimal::notANumber();
    if (a.digits_.empty()) return b;
    if (b.digits_.empty()) return a;
    // Both operands are written at the smaller exponent so that their digits line up: 1.5 + 0.25
    // becomes 150 + 25 = 175 with exponent -2.
    const std::int64_t exponent = std::min(a.exponent_, b.exponent_);
    const std::string x = shifted(a.digits_, a.exponent_ - exponent);
    const std::string y = shifted(b.digits_, b.exponent_ - exponent);
    if (a.negative_ == b.negative_) return Decimal::make(a.negative_, addMagnitude(x, y), exponent);
    // With unlike signs the smaller magnitude is taken from the larger, whose sign the result
    // gets; this also meets the precondition of subtractMagnitude.
    const int order = compareMagnitude(x, y);
    if (order == 0) return Decimal();
    return order > 0 ? Decimal::make(a.negative_, subtractMagnitude(x, y), exponent)
                     : Decimal::make(b.negative_, subtractMagnitude(y, x), exponent);
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
    if (a.nan_ || b.nan_) return Decimal::notANumber();
    // Exponents add, and the full product reaches make, so rounding happens once. A zero operand
    // gives empty digits and so an unsigned zero.
    return Decimal::make(a.negative_ != b.negative_, multiplyMagnitude(a.digits_, b.digits_),
                         static_cast<std::int64_t>(a.exponent_) + b.exponent_);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
    // Division by zero is NaN, also for 0 / 0, so the divisor is tested before the numerator.
    if (a.nan_ || b.nan_ || b.digits_.empty()) return Decimal::notANumber();
    if (a.digits_.empty()) return Decimal();
    // Scale the numerator so the quotient has two digits beyond the kept 38, then fold any remainder into a
    // final non-zero digit so that rounding sees "more than half" and "exactly half" correctly.
    const std::int64_t extra =
        std::max<std::int64_t>(0, Decimal::kMaxDigits + 2 + static_cast<std::int64_t>(b.digits_.size()) -
                                      static_cast<std::int64_t>(a.digits_.size()));
    std::string remainder;
    std::string quotient = divideMagnitude(shifted(a.digits_, extra), b.digits_, remainder);
    std::int64_t exponent = static_cast<std::int64_t>(a.exponent_) - b.exponent_ - extra;
    if (!remainder.empty()) {
        // For 1 / 3 the 40 digits of 3 get a final 1 and the exponent goes from -40 to -41; the
        // value barely changes, but a dropped part of 50 becomes 501 and no longer looks like a
        // tie.
        quotient.push_back('1');
        --exponent;
    }
    return Decimal::make(a.negative_ != b.negative_, std::move(quotient), exponent);
}

bool operator==(const Decimal& a, const Decimal& b) {
    // NaN differs from everything, itself included.
    if (a.nan_ || b.nan_) return false;
    // Comparing fields is enough because make leaves one form per value: 1.50 and 1.5 are both
    // "15" with exponent -1.
    return a.negative_ == b.negative_ && a.digits_ == b.digits_ && a.exponent_ == b.exponent_;
}

std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) {
    if (a.nan_ || b.nan_) return std::partial_ordering::unordered;
    // The sign of the difference gives the order, as operator+ aligns the exponents first: 1.5 - 2
    // is -0.5, so less.
    const Decimal difference = a - b;
    if (difference.digits_.empty()) return std::partial_ordering::equivalent;
    return difference.negative_ ? std::partial_ordering::less : std::partial_ordering::greater;
}

}  // namespace qor::platform
