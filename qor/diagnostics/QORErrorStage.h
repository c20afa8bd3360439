// Public: the pipeline stage in which an error arose.
#pragma once

#include "qor/base/EnumNames.h"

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
    // The code of the same name defaults to stage request, so this stage appears only where it is
    // passed explicitly. The same holds for the strategy stages below it down to
    // strategyFrequencyLimited.
    strategyFetchFailed,
    strategyDecodeFailed,
    strategyCacheMiss,
    strategyCacheExpired,
    strategyCacheCorrupted,
    strategyPlacementNotFound,
    strategyPlacementDisabled,
    strategyFrequencyLimited,
    // Unlike the strategy stages above, this one and strategyNoSupportedSupplier are the default
    // stages of the codes that share their names.
    strategyFallbackNotAllowed,
    strategyNoSupportedSupplier,
    strategyFallbackUsed,
    strategyDecisionFailed,
    missingSizeAfterStrategyDecision,
    // Default stage of the code unknown. Text that matches no name does not turn into this value:
    // parsing it gives no value at all.
    unknown,
};

template <>
struct EnumNames<QORErrorStage> {
    // The size is written by hand and has to follow the enumerators; a row too many does not
    // compile. Names are matched exactly, so "Request" does not parse as request.
    static constexpr std::array<EnumName<QORErrorStage>, 21> table{{
        {QORErrorStage::request, "request"},
        {QORErrorStage::render, "render"},
        {QORErrorStage::click, "click"},
        {QORErrorStage::video, "video"},
        {QORErrorStage::lifecycle, "lifecycle"},
        {QORErrorStage::metrics, "metrics"},
        {QORErrorStage::debug, "debug"},
        {QORErrorStage::strategyFetchFailed, "strategyFetchFailed"},
        {QORErrorStage::strategyDecodeFailed, "strategyDecodeFailed"},
        {QORErrorStage::strategyCacheMiss, "strategyCacheMiss"},
        {QORErrorStage::strategyCacheExpired, "strategyCacheExpired"},
        {QORErrorStage::strategyCacheCorrupted, "strategyCacheCorrupted"},
        {QORErrorStage::strategyPlacementNotFound, "strategyPlacementNotFound"},
        {QORErrorStage::strategyPlacementDisabled, "strategyPlacementDisabled"},
        {QORErrorStage::strategyFrequencyLimited, "strategyFrequencyLimited"},
        {QORErrorStage::strategyFallbackNotAllowed, "strategyFallbackNotAllowed"},
        {QORErrorStage::strategyNoSupportedSupplier, "strategyNoSupportedSupplier"},
        {QORErrorStage::strategyFallbackUsed, "strategyFallbackUsed"},
        {QORErrorStage::strategyDecisionFailed, "strategyDecisionFailed"},
        {QORErrorStage::missingSizeAfterStrategyDecision, "missingSizeAfterStrategyDecision"},
        {QORErrorStage::unknown, "unknown"},
    }};
};

}  // namespace qor
