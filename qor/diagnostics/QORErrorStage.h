#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// Pipeline stage in which an error arose.
enum class QORErrorStage {
    request,
    render,
    click,
    video,
    lifecycle,
    metrics,
    debug,
    strategyFetchFailed,
    strategyDecodeFailed,
    strategyCacheMiss,
    strategyCacheExpired,
    strategyCacheCorrupted,
    strategyPlacementNotFound,
    strategyPlacementDisabled,
    strategyFrequencyLimited,
    strategyFallbackNotAllowed,
    strategyNoSupportedSupplier,
    strategyFallbackUsed,
    strategyDecisionFailed,
    missingSizeAfterStrategyDecision,
    unknown,
};

inline constexpr std::size_t kQORErrorStageCount = 21;

inline constexpr std::array<QORErrorStage, kQORErrorStageCount> kAllQORErrorStages = [] {
    std::array<QORErrorStage, kQORErrorStageCount> stages{};
    for (std::size_t i = 0; i < kQORErrorStageCount; ++i) stages[i] = static_cast<QORErrorStage>(i);
    return stages;
}();

constexpr std::string_view toString(QORErrorStage stage) {
    constexpr std::array<std::string_view, kQORErrorStageCount> names = {
        "request",
        "render",
        "click",
        "video",
        "lifecycle",
        "metrics",
        "debug",
        "strategyFetchFailed",
        "strategyDecodeFailed",
        "strategyCacheMiss",
        "strategyCacheExpired",
        "strategyCacheCorrupted",
        "strategyPlacementNotFound",
        "strategyPlacementDisabled",
        "strategyFrequencyLimited",
        "strategyFallbackNotAllowed",
        "strategyNoSupportedSupplier",
        "strategyFallbackUsed",
        "strategyDecisionFailed",
        "missingSizeAfterStrategyDecision",
        "unknown",
    };
    return names[static_cast<std::size_t>(stage)];
}

// Exact, case-sensitive match of a case name; any other text gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORErrorStage> fromString<QORErrorStage>(std::string_view text) {
    for (auto stage : kAllQORErrorStages) {
        if (toString(stage) == text) return stage;
    }
    return std::nullopt;
}

}  // namespace qor
