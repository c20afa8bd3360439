// Public: the stages of trace events.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// Stage of a trace event; its string value equals the case name.
enum class QORAdTraceStage {
    // Also the default stage of a trace event that has none set.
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
    // The tracker's recordError uses this stage, with the error's code and debug description as
    // the detail.
    error,
};

template <>
struct EnumNames<QORAdTraceStage> {
    // The size is written out, so a new stage needs both a row and a higher count. A row too many
    // does not compile, while a count too high leaves a value-initialised row at the end.
    static constexpr std::array<EnumName<QORAdTraceStage>, 14> table{{
        {QORAdTraceStage::requestStart, "requestStart"},
        {QORAdTraceStage::requestEnd, "requestEnd"},
        {QORAdTraceStage::renderStart, "renderStart"},
        {QORAdTraceStage::exposure, "exposure"},
        {QORAdTraceStage::click, "click"},
        {QORAdTraceStage::ctaShow, "ctaShow"},
        {QORAdTraceStage::ctaClick, "ctaClick"},
        {QORAdTraceStage::close, "close"},
        {QORAdTraceStage::videoStart, "videoStart"},
        {QORAdTraceStage::videoEnd, "videoEnd"},
        {QORAdTraceStage::videoSkip, "videoSkip"},
        {QORAdTraceStage::reward, "reward"},
        {QORAdTraceStage::lifecycle, "lifecycle"},
        {QORAdTraceStage::error, "error"},
    }};
};

}  // namespace qor
