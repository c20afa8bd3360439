#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// Stage of a trace event; its string value equals the case name.
enum class QORAdTraceStage {
    requestStart,
    requestEnd,
    renderStart,
    exposure,
    click,
    ctaShow,
    ctaClick,
    close,
    videoStart,
    videoEnd,
    videoSkip,
    reward,
    lifecycle,
    error,
};

inline constexpr std::array<QORAdTraceStage, 14> kAllQORAdTraceStages = {
    QORAdTraceStage::requestStart, QORAdTraceStage::requestEnd, QORAdTraceStage::renderStart,
    QORAdTraceStage::exposure,     QORAdTraceStage::click,      QORAdTraceStage::ctaShow,
    QORAdTraceStage::ctaClick,     QORAdTraceStage::close,      QORAdTraceStage::videoStart,
    QORAdTraceStage::videoEnd,     QORAdTraceStage::videoSkip,  QORAdTraceStage::reward,
    QORAdTraceStage::lifecycle,    QORAdTraceStage::error,
};

constexpr std::string_view toString(QORAdTraceStage stage) {
    constexpr std::array<std::string_view, 14> names = {
        "requestStart", "requestEnd", "renderStart", "exposure",  "click",  "ctaShow",   "ctaClick",
        "close",        "videoStart", "videoEnd",    "videoSkip", "reward", "lifecycle", "error",
    };
    return names[static_cast<std::size_t>(stage)];
}

// Exact, case-sensitive match of a case name; any other text gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORAdTraceStage> fromString<QORAdTraceStage>(std::string_view text) {
    for (auto stage : kAllQORAdTraceStages) {
        if (toString(stage) == text) return stage;
    }
    return std::nullopt;
}

}  // namespace qor
