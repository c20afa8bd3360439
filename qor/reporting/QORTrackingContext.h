#pragma once

#include <optional>
#include <string>

#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicy.h"

namespace qor {

// The context of one tracking dispatch: whose ad it is and under which report policy.
struct QORTrackingContext {
    std::string requestId;
    std::string traceId;
    std::optional<std::string> bidId;
    std::string placementId;
    // The ad type's raw name ("native", "rewardedVideo").
    std::string adType;
    std::optional<QORReportPolicy> reportPolicy;
    std::optional<QORAdLoadDecision> strategyDecision;

    bool operator==(const QORTrackingContext&) const = default;
};

}  // namespace qor
