#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// The counters of the metrics collector; the string value equals the case name.
enum class QORMetricKey {
    request,
    fill,
    show,
    click,
    videoCompleted,
    reward,
    strategyFetchSuccess,
    strategyFetchFailed,
    strategyCacheHit,
    strategyCacheMiss,
    strategyCacheStaleUsed,
    strategyDecodeFailed,
    strategyDecisionSuccess,
    strategyDecisionFailed,
    strategyFallbackUsed,
    strategyFrequencyLimited,
    strategyDisabledPlacement,
};

inline constexpr std::size_t kQORMetricKeyCount = 17;

inline constexpr std::array<QORMetricKey, kQORMetricKeyCount> kAllQORMetricKeys = [] {
    std::array<QORMetricKey, kQORMetricKeyCount> keys{};
    for (std::size_t i = 0; i < kQORMetricKeyCount; ++i) keys[i] = static_cast<QORMetricKey>(i);
    return keys;
}();

constexpr std::string_view toString(QORMetricKey key) {
    constexpr std::array<std::string_view, kQORMetricKeyCount> names = {
        "request",
        "fill",
        "show",
        "click",
        "videoCompleted",
        "reward",
        "strategyFetchSuccess",
        "strategyFetchFailed",
        "strategyCacheHit",
        "strategyCacheMiss",
        "strategyCacheStaleUsed",
        "strategyDecodeFailed",
        "strategyDecisionSuccess",
        "strategyDecisionFailed",
        "strategyFallbackUsed",
        "strategyFrequencyLimited",
        "strategyDisabledPlacement",
    };
    return names[static_cast<std::size_t>(key)];
}

// Decoding: exact, case-sensitive match of a case name; any other text gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORMetricKey> fromString<QORMetricKey>(std::string_view text) {
    for (auto key : kAllQORMetricKeys) {
        if (toString(key) == text) return key;
    }
    return std::nullopt;
}

}  // namespace qor
