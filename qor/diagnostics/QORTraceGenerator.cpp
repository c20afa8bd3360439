#include "qor/diagnostics/QORTraceGenerator.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/Hex.h"
#include "qor/platform/text/Uuid.h"

namespace qor::QORTraceGenerator {
namespace {

// Whole milliseconds, truncated toward zero; saturates instead of overflowing for absurd clocks.
std::int64_t millisecondsSince1970(double seconds) {
    const double millis = std::trunc(seconds * 1000.0);
    if (std::isnan(millis)) return 0;
    if (millis <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    if (millis >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(millis);
}

}  // namespace

std::string makeTraceId() { return platform::Uuid::random().lowerCompact(); }

std::string makeRequestId() {
    const auto millis = millisecondsSince1970(platform::Clock::current()->now().timeIntervalSince1970());
    // The first eight digits of a random UUID are its first four bytes, which carry no version or variant bits.
    const std::string suffix = platform::hexLower(platform::Uuid::random().bytes.data(), 4);
    std::array<char, 24> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), millis);
    std::string id;
    id.reserve(4 + static_cast<std::size_t>(end - digits.data()) + 1 + suffix.size());
    id.append("req_").append(digits.data(), end).append(1, '_').append(suffix);
    return id;
}

}  // namespace qor::QORTraceGenerator
