#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// Level of a log message, ordered by severity; the level gate compares raw values.
enum class QORLogLevel : int {
    verbose = 0,
    debug = 1,
    info = 2,
    warning = 3,
    error = 4,
    warn = warning,  // alias
};

inline constexpr std::array<QORLogLevel, 5> kAllQORLogLevels = {QORLogLevel::verbose, QORLogLevel::debug,
                                                               QORLogLevel::info, QORLogLevel::warning,
                                                               QORLogLevel::error};

constexpr int rawValue(QORLogLevel level) { return static_cast<int>(level); }

// The level for a raw value 0 to 4; no level otherwise.
constexpr std::optional<QORLogLevel> qorLogLevelFromRawValue(int raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<QORLogLevel>(raw);
}

// "VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR".
constexpr std::string_view label(QORLogLevel level) {
    constexpr std::array<std::string_view, 5> labels = {"VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR"};
    return labels[static_cast<std::size_t>(level)];
}

}  // namespace qor
