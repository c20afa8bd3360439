// Internal: how tracking reads a decision's report policy.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORTrackingEvent.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicy.h"

namespace qor {

// How tracking reads a decision's report policy. Without a policy everything is tracked and nothing is missing.
struct QORReportPolicyResolver {
    // The switch the event belongs to (an unset switch tracks); deep-link, open, download and install events
    // are always tracked.
    static bool shouldTrack(QORTrackingEvent event, const QORReportPolicy* policy);
    static bool shouldTrack(QORTrackingEvent event, const QORAdLoadDecision* decision);
    static std::optional<double> dedupeWindowSeconds(const QORAdLoadDecision* decision);
    // The required macro names, in the policy's order, that appear in none of the URLs as "[NAME]" or "{NAME}".
    static std::vector<std::string> missingRequiredMacros(const std::vector<std::string>& urls,
                                                          const QORReportPolicy* policy);
    static std::vector<std::string> missingRequiredMacros(const std::vector<std::string>& urls,
                                                          const QORAdLoadDecision* decision);
};

}  // namespace qor
