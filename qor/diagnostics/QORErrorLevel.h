#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// Severity of an error; independent of the logger's QORLogLevel.
enum class QORErrorLevel { warning, error, fatal };

inline constexpr std::array<QORErrorLevel, 3> kAllQORErrorLevels = {QORErrorLevel::warning, QORErrorLevel::error,
                                                                    QORErrorLevel::fatal};

constexpr std::string_view toString(QORErrorLevel level) {
    constexpr std::array<std::string_view, 3> names = {"warning", "error", "fatal"};
    return names[static_cast<std::size_t>(level)];
}

// Exact, case-sensitive match of a case name; any other text gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORErrorLevel> fromString<QORErrorLevel>(std::string_view text) {
    for (auto level : kAllQORErrorLevels) {
        if (toString(level) == text) return level;
    }
    return std::nullopt;
}

}  // namespace qor
