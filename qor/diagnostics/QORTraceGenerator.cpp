#include "qor/diagnostics/QORTraceGenerator.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "qor/platform/runtime/Clock.h"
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
    return "req_" + std::to_string(millis) + "_" + platform::Uuid::random().lowerString().substr(0, 8);
}

}  // namespace qor::QORTraceGenerator
