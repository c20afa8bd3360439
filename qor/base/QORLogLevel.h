// Public: the levels of log messages.
#pragma once

#include <optional>
#include <string_view>

#include "qor/base/EnumNames.h"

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

// Each level's name is its label in log lines.
template <>
struct EnumNames<QORLogLevel> {
    static constexpr std::array<EnumName<QORLogLevel>, 5> table{{
        {QORLogLevel::verbose, "VERBOSE"},
        {QORLogLevel::debug, "DEBUG"},
        {QORLogLevel::info, "INFO"},
        {QORLogLevel::warning, "WARNING"},
        {QORLogLevel::error, "ERROR"},
    }};
};

constexpr int rawValue(QORLogLevel level) { return static_cast<int>(level); }

// The level for a raw value 0 to 4; no level otherwise.
constexpr std::optional<QORLogLevel> qorLogLevelFromRawValue(int raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<QORLogLevel>(raw);
}

// "VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR".
std::string_view label(QORLogLevel level);

}  // namespace qor
