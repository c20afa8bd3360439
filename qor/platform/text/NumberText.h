// Internal: number texts that do not depend on the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Number texts that do not depend on the process locale.
namespace qor::platform::text {

// The integer text rule: an optional single "+" or "-", then one or more ASCII digits and nothing else, within
// the signed 64-bit range ("-0" gives 0). No white space is skipped.
std::optional<std::int64_t> parseInt64(std::string_view text);

// A whole floating-point literal as the C library reads it in the C locale: optional sign, decimal digits with an
// optional point and exponent, hexadecimal ("0x1p3"), "inf", "infinity" and "nan" in any case. The text must be
// consumed completely and must not begin with white space; too large a value gives infinity, too small zero.
std::optional<double> parseDouble(std::string_view text);

// The shortest text that reads back as the same double, in the platform's description form: "12.5", "100.0",
// "0.0001", "1e-05", "1e+20", "-0.0", "inf", "-inf", "nan". Integral values up to 2^54 in magnitude and values of
// at least 1e-4 in magnitude are written without exponent; others with at least two exponent digits.
std::string doubleDescription(double value);
// The same for a 32-bit float, from its own shortest digits ("0.3", not the double's "0.30000001192092896");
// whole values up to 2^24 in magnitude are written without exponent.
std::string floatDescription(float value);

// A whole number that fits a signed 64-bit integer as its decimal integer text (12.0 gives "12", -0.0 gives "0");
// any other finite value as doubleDescription; nothing for infinity and NaN.
std::optional<std::string> numberText(double value);

// The value when it is a whole number that a signed 64-bit integer holds exactly (-0.0 gives 0).
std::optional<std::int64_t> exactInt64(double value);
// The value truncated toward zero when it is finite and the result fits a signed 64-bit integer.
std::optional<std::int64_t> truncatedInt64(double value);
// Truncates toward zero and clamps to the signed 64-bit range; NaN gives 0.
std::int64_t saturatingInt64(double value);

// printf-style formatting in the C locale (a "." decimal point whatever locale the host set).
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qor::platform::text
