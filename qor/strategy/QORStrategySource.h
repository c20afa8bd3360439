#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// Where the strategy behind a decision came from; the string value equals the case name.
enum class QORStrategySource { remote, memoryCache, diskCache, staleDiskCache, localDefault };

inline constexpr std::array<QORStrategySource, 5> kAllQORStrategySources = {
    QORStrategySource::remote, QORStrategySource::memoryCache, QORStrategySource::diskCache,
    QORStrategySource::staleDiskCache, QORStrategySource::localDefault};

constexpr std::string_view toString(QORStrategySource source) {
    constexpr std::array<std::string_view, 5> names = {"remote", "memoryCache", "diskCache", "staleDiskCache",
                                                       "localDefault"};
    return names[static_cast<std::size_t>(source)];
}

template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORStrategySource> fromString<QORStrategySource>(std::string_view text) {
    for (auto source : kAllQORStrategySources) {
        if (toString(source) == text) return source;
    }
    return std::nullopt;
}

}  // namespace qor
