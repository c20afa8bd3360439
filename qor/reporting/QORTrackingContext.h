// Public: the context of one tracking dispatch.
#pragma once

#include <optional>
#include <string>

#include "qor/base/SharedValue.h"

namespace qor {

struct QORAdLoadDecision;
struct QORReportPolicy;

// The context of one tracking dispatch: whose ad it is and under which report policy.
struct QORTrackingContext {
    std::string requestId;
    std::string traceId;
    std::optional<std::string> bidId;
    std::string placementId;
    // The ad type's raw name ("native", "rewardedVideo").
    std::string adType;
    // Shared handles, so that hosts passing a context on need neither record's declaration.
    SharedOptional<QORReportPolicy> reportPolicy;
    SharedOptional<QORAdLoadDecision> strategyDecision;

    // Defaulted out of line: the policy and the decision are only declared here.
    bool operator==(const QORTrackingContext&) const;
};

}  // namespace qor
