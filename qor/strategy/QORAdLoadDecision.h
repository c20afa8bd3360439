// Public: the resolved decision for one load of one placement.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORAdType.h"
#include "qor/base/SharedValue.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/network/QORSDKDisplayStyle.h"
#include "qor/platform/runtime/Date.h"
#include "qor/strategy/QORDisplayPolicy.h"
#include "qor/strategy/QORFallbackPolicy.h"
#include "qor/strategy/QORFrequencyPolicy.h"
#include "qor/strategy/QORIgnoredSupplier.h"
#include "qor/strategy/QORPlacementStrategy.h"
#include "qor/strategy/QORReportPolicy.h"
#include "qor/strategy/QORSharedTextMap.h"
#include "qor/strategy/QORRequestPolicy.h"
#include "qor/strategy/QORStrategySource.h"
#include "qor/strategy/QORStrategySupplier.h"

namespace qor {

// The resolved decision for one load of one placement: the matched placement, the chosen and the set-aside
// suppliers, the merged policies, where the strategy came from and how each value was resolved. Built by the
// decision engine and then only read, except the display style, which the SDK may settle later.
struct QORAdLoadDecision {
    QORSDKDisplayStyle displayStyle = QORSDKDisplayStyle::defaultStyle;
    QORRequestContext requestContext;
    std::string mediaSiteId;
    std::optional<std::string> tagId;
    // The type the caller asked for.
    QORAdType adType = QORAdType::custom;
    // The large records are shared, not copied, by every copy of the decision; mutate() writes a private copy.
    SharedOptional<QORPlacementStrategy> placementStrategy;
    SharedOptional<QORStrategySupplier> selectedSupplier;
    std::vector<QORIgnoredSupplier> ignoredSuppliers;
    QORRequestPolicy requestPolicy;
    QORDisplayPolicy displayPolicy;
    QORReportPolicy reportPolicy;
    SharedOptional<QORFrequencyPolicy> frequencyPolicy;
    QORFallbackPolicy fallbackPolicy;
    QORStrategySource strategySource = QORStrategySource::localDefault;
    std::optional<std::string> strategyVersion;
    std::string decisionReason;
    // For seven settings, which level supplied the value.
    QORSharedTextMap policyResolutionTrace;
    // How raw values in other units were read.
    QORSharedTextMap unitNormalizationSummary;
    std::optional<platform::Date> fetchedAt;
    std::optional<platform::Date> expiresAt;

    bool operator==(const QORAdLoadDecision& other) const;
};

}  // namespace qor
