// Internal: how urgent a report event is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"

namespace qor {

// How urgent a report event is: high before medium before low (the comparison operators follow that order, the
// smaller being the more urgent). The raw value is the level 1, 2 or 3.
enum class ReportPriority {
    high,
    medium,
    low,
    HIGH = high,
    MEDIUM = medium,
    LOW = low,
};

struct ReportPriorityRow {
    ReportPriority value;
    std::string_view name;
    std::int64_t level;
    std::string_view displayName;
    // Exposed for hosts; the pipeline schedules every priority at once.
    std::int64_t delayMs;
};

template <>
struct EnumNames<ReportPriority> {
    using P = ReportPriority;
    static constexpr std::array<ReportPriorityRow, 3> table{{
        {P::high, "high", 1, "高优先级", 0},
        {P::medium, "medium", 2, "中优先级", 1000},
        {P::low, "low", 3, "低优先级", 5000},
    }};
};

constexpr std::int64_t getLevel(ReportPriority priority) { return enumRow(priority).level; }
constexpr std::int64_t rawValue(ReportPriority priority) { return getLevel(priority); }
constexpr std::string_view getDisplayName(ReportPriority priority) { return enumRow(priority).displayName; }
constexpr std::int64_t getDelayMs(ReportPriority priority) { return enumRow(priority).delayMs; }
constexpr bool isHigherThan(ReportPriority priority, ReportPriority other) { return priority < other; }
constexpr bool isLowerThan(ReportPriority priority, ReportPriority other) { return priority > other; }

// Exactly 1, 2 and 3.
constexpr std::optional<ReportPriority> reportPriorityFromRawValue(std::int64_t level) {
    if (level < 1 || level > 3) return std::nullopt;
    return static_cast<ReportPriority>(level - 1);
}

// "ReportPriority{level=2, displayName='中优先级', delayMs=1000}".
std::string description(ReportPriority priority);

}  // namespace qor
