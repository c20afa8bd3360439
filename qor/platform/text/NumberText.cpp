/*
 * Converts between numbers and text so that the host's locale has no effect. The charconv
 * functions ignore locales by definition, strtod_l is handed the C locale, and printf-style output
 * runs while the calling thread is switched to it. Both description functions share one template
 * that rearranges the shortest scientific digits. numberText tries exactInt64 first and falls back
 * to doubleDescription. The conversions to integers check the range before the cast, because
 * casting an out-of-range double is undefined.
 */
#include "qor/platform/text/NumberText.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qor::platform::text {

namespace {

// INT64_MAX is 2^63 - 1, which no double holds, so range checks compare with 2^63 itself and
// exclude it at the top.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo54 = 18014398509481984.0;

locale_t cLocale() {
    // Created once, on first use, and kept for the life of the process; initialization of a local
    // static is thread-safe.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Switches the calling thread to the C locale for the lifetime of the guard.
class CLocaleScope {
public:
    // uselocale returns the locale the thread had before, which the destructor puts back, so
    // nested guards unwind in order.
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace

std::optional<std::int64_t> parseInt64(std::string_view text) {
    std::size_t start = 0;
    if (!text.empty() && text[0] == '+')
        start = 1;
    else if (!text.empty() && text[0] == '-')
        start = 1;
    // Refuses both an empty text (0 >= 0) and a lone sign (1 >= 1), and makes reading text[0]
    // below valid.
    if (start >= text.size()) return std::nullopt;
    // Without this scan "+-1" would pass: the "+" is skipped below and from_chars would accept
    // "-1".
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    // from_chars takes a leading "-" but not a "+".
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // With the characters already checked, this catches values out of range, such as
    // 9223372036854775808.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char first = text[0];
    // strtod skips leading white space by itself, so " 1" would otherwise be consumed to its end
    // and accepted.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // strtod needs a terminated text; a short one is copied to the stack, where prices and sizes fit.
    char small[64];
    std::string large;
    const char* terminated = small;
    // At most 63 characters go to the stack, leaving one place for the terminator.
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
    } else {
        large.assign(text);
        terminated = large.c_str();
    }
    char* end = nullptr;
    const double value = strtod_l(terminated, &end, cLocale());
    // For "1,5" reading stops at the comma, one character in instead of three, so the text is
    // refused.
    if (end != terminated + text.size()) return std::nullopt;
    return value;
}

namespace {

// Shortest round-trip digits of `value` in the platform's description form; whole numbers below
// `plainLimit` in magnitude and values of at least 1e-4 are written without exponent.
template <class Float>
std::string describe(Float value, double plainLimit) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Both zeros compare equal to 0, so the sign has to come from signbit.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    // Shortest round-trip digits, read off the scientific form "d.ddde±xx".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = scientific[0] == '-';
    const std::size_t ePos = scientific.find('e');
    std::string digits;
    // Drops sign and point: 12.5 is "1.25e+01", which leaves the digits "125" and the exponent 1.
    for (char c : scientific.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0))) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    // from_chars reads a "-" but not a "+", so a plus sign is stepped over.
    std::from_chars(scientific.data() + ePos + 1 + (scientific[ePos + 1] == '+' ? 1 : 0),
                    scientific.data() + scientific.size(), exponent);
    const double magnitude = std::fabs(value);
    std::string out = negative ? "-" : "";
    if (magnitude <= plainLimit && magnitude >= 1e-4) {
        // 12.5 has two digits before the point and splits "125" into "12.5". 100 has the digit "1"
        // and the value 3 here, so two zeros and ".0" follow. 0.0001 has -3, so three zeros go
        // between "0." and "1".
        const int pointAfter = exponent + 1;  // digits before the decimal point
        if (pointAfter <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-pointAfter), '0');
            out += digits;
        } else if (static_cast<std::size_t>(pointAfter) >= digits.size()) {
            out += digits;
            out.append(static_cast<std::size_t>(pointAfter) - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(pointAfter));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(pointAfter));
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int absExponent = exponent < 0 ? -exponent : exponent;
    if (absExponent < 10) out += '0';
    out += std::to_string(absExponent);
    return out;
}

}  // namespace

std::string doubleDescription(double value) { return describe(value, kTwoTo54); }

// Passing the float itself makes to_chars pick the shortest digits that identify a float; widening
// it first would bring out the double's longer digits.
std::string floatDescription(float value) { return describe(value, 16777216.0); }

std::optional<std::string> numberText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // Comes first so that 12.0 gives "12" and not "12.0"; 2^63 is refused there and gets the
    // exponent form.
    if (const auto whole = exactInt64(value)) return std::to_string(*whole);
    return doubleDescription(value);
}

std::optional<std::int64_t> exactInt64(double value) {
    if (!(value >= -kTwoTo63 && value < kTwoTo63)) return std::nullopt;  // NaN fails too
    if (std::trunc(value) != value) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> truncatedInt64(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    if (!(whole >= -kTwoTo63 && whole < kTwoTo63)) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::int64_t saturatingInt64(double value) {
    // NaN fails both comparisons below and would reach the cast.
    if (std::isnan(value)) return 0;
    if (value >= kTwoTo63) return INT64_MAX;
    if (value < -kTwoTo63) return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

std::string formatC(const char* format, ...) {
    CLocaleScope scope;
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(copy, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (needed < 0) {
        va_end(copy);
        return out;
    }
    // vsnprintf reports the full length without the terminator even when it cuts the text off, so
    // 255 characters still fit and 256 need the second pass.
    if (static_cast<std::size_t>(needed) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(needed));
    } else {
        out.resize(static_cast<std::size_t>(needed));
        // The extra one is for the terminator, which lands on the string's own closing null.
        std::vsnprintf(out.data(), out.size() + 1, format, copy);
    }
    va_end(copy);
    return out;
}

}  // namespace qor::platform::text
