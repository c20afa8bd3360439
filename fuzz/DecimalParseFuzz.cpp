// Parses arbitrary text as a decimal number. Checks that exactly the texts strtod reads whole in the plain decimal
// form are accepted, that the value agrees with strtod's to within a double's rounding (or is "not a number" only
// beyond the decimal range), that the canonical text reads back as the same number, and that rounding, sign and
// simple arithmetic keep their invariants.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/decimal/Decimal.h"

using qor::fuzz::check;

namespace {

using qor::platform::Decimal;
using qor::platform::DecimalRounding;

// strtod's reading of the whole text, when the text uses only the plain decimal form (no blanks, hexadecimal,
// infinity or NaN, which strtod would also take).
std::optional<double> referenceValue(const std::string& text) {
    if (text.empty() || text.find_first_not_of("+-0123456789.eE") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

bool isCanonical(const std::string& text) {
    if (text == "0") return true;
    std::string_view body = text;
    if (body.starts_with('-')) body.remove_prefix(1);
    if (body.empty() || body.find_first_not_of("0123456789.") != std::string_view::npos) return false;
    const auto point = body.find('.');
    if (point == std::string_view::npos) return body.front() != '0';
    if (body.find('.', point + 1) != std::string_view::npos || point == 0 || point + 1 == body.size()) return false;
    if (body.back() == '0') return false;
    return point == 1 || body.front() != '0';
}

// Digits after the decimal point of a canonical text.
std::size_t fractionDigits(const std::string& text) {
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : text.size() - point - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = Decimal::parse(text);
    const auto reference = referenceValue(text);
    check(parsed.has_value() == reference.has_value());
    if (!parsed) return 0;

    const double expected = *reference;
    // Beyond about 1e165 the decimal has no room; below 1e-128 it reads as zero.
    if (parsed->isNaN()) {
        check(std::fabs(expected) >= 9.99e164);
        return 0;
    }
    check(std::fabs(expected) < 1.0001e165);
    const double value = parsed->toDouble();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const double ulp = std::max(std::fabs(std::nextafter(expected, kInfinity) - expected),
                                std::fabs(std::nextafter(expected, -kInfinity) - expected));
    check(std::fabs(value - expected) <= std::max(ulp, 1e-128));
    if (!parsed->isZero()) check(parsed->isNegative() == (value < 0));

    const std::string canonical = parsed->toString();
    check(isCanonical(canonical));
    const auto reread = Decimal::parse(canonical);
    check(reread.has_value() && *reread == *parsed && reread->toString() == canonical);

    const Decimal zero;
    const Decimal one = Decimal::fromInt64(1);
    check(*parsed + zero == *parsed && *parsed * one == *parsed && *parsed / one == *parsed);
    check((*parsed - *parsed).isZero() && -(-*parsed) == *parsed);
    check((*parsed <=> *parsed) == std::partial_ordering::equivalent);

    const int scale = static_cast<int>(size % 41) - 20;
    const Decimal down = parsed->rounded(scale, DecimalRounding::down);
    const Decimal up = parsed->rounded(scale, DecimalRounding::up);
    check(!down.isNaN() && !up.isNaN());
    check(down <= *parsed && *parsed <= up);
    for (const auto mode : {DecimalRounding::plain, DecimalRounding::bankers, DecimalRounding::towardZero}) {
        const Decimal r = parsed->rounded(scale, mode);
        check(down <= r && r <= up);
        check(fractionDigits(r.toString()) <= static_cast<std::size_t>(std::max(scale, 0)));
    }
    return 0;
}
