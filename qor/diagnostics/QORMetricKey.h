// Internal: the counters of the metrics collector.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// The counters of the metrics collector; the string value equals the case name.
enum class QORMetricKey {
    // Values run from 0 without gaps because the collector uses them as array indexes. Keep it so
    // when adding a key, and give each new key a row in the table below.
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

// Ties each key to its text for toString and fromString; the match is case-sensitive, so "Request"
// finds no key.
template <>
struct EnumNames<QORMetricKey> {
    // The size also sets the collector's number of slots. An eighteenth key added without
    // enlarging it would have index 17, which is not below 17, and its increments would be
    // ignored.
    static constexpr std::array<EnumName<QORMetricKey>, 17> table{{
        {QORMetricKey::request, "request"},
        {QORMetricKey::fill, "fill"},
        {QORMetricKey::show, "show"},
        {QORMetricKey::click, "click"},
        {QORMetricKey::videoCompleted, "videoCompleted"},
        {QORMetricKey::reward, "reward"},
        {QORMetricKey::strategyFetchSuccess, "strategyFetchSuccess"},
        {QORMetricKey::strategyFetchFailed, "strategyFetchFailed"},
        {QORMetricKey::strategyCacheHit, "strategyCacheHit"},
        {QORMetricKey::strategyCacheMiss, "strategyCacheMiss"},
        {QORMetricKey::strategyCacheStaleUsed, "strategyCacheStaleUsed"},
        {QORMetricKey::strategyDecodeFailed, "strategyDecodeFailed"},
        {QORMetricKey::strategyDecisionSuccess, "strategyDecisionSuccess"},
        {QORMetricKey::strategyDecisionFailed, "strategyDecisionFailed"},
        {QORMetricKey::strategyFallbackUsed, "strategyFallbackUsed"},
        {QORMetricKey::strategyFrequencyLimited, "strategyFrequencyLimited"},
        {QORMetricKey::strategyDisabledPlacement, "strategyDisabledPlacement"},
    }};
};

}  // namespace qor
