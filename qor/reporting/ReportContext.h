// Internal: one legacy report: the bid, its event and macro facts.
#pragma once

#include <optional>
#include <string>

#include "qor/base/QORAdType.h"
#include "qor/reporting/MacroContext.h"
#include "qor/reporting/ReportEventType.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicy.h"

namespace qor {

// One legacy report: the bid, what happened to it and the facts for its macros. Ids left out are taken from the
// bid when the report is sent.
struct ReportContext {
    Bid bid;
    ReportEventType eventType = ReportEventType::show;
    MacroContext macroContext;
    std::optional<std::string> requestId;
    std::optional<std::string> traceId;
    std::optional<QORAdType> adType;
    std::optional<std::string> placementId;
    std::optional<std::string> bidId;
    std::optional<QORReportPolicy> reportPolicy;
    std::optional<QORAdLoadDecision> strategyDecision;

    bool operator==(const ReportContext&) const = default;
};

}  // namespace qor
