// Internal: the checks strategy and ad requests pass before they are sent.
#pragma once

#include <optional>

#include "qor/diagnostics/QORError.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/ReportEventType.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/StrategyRequest.h"

// Checks requests before the strategy, load and report pipelines act on them. The first failing rule gives the
// one error; nothing is logged here.
namespace qor::SDKRequestValidator {

// Placement, app id and token not blank.
std::optional<QORError> validateStrategyRequest(const StrategyRequest& request);
// Placement and impression id not blank, ad type not negative.
std::optional<QORError> validateAdRequestForDecision(const AdLoadRequest& request);
// As above, then a positive width and height.
std::optional<QORError> validateEffectiveAdRequest(const AdLoadRequest& request);
// For hosts; the same as validateEffectiveAdRequest.
std::optional<QORError> validateAdRequest(const AdLoadRequest& request);
// Only a show report needs a placement identity: the bid's impression id, else the context's, else its placement.
std::optional<QORError> validateReportBid(const Bid& bid, ReportEventType event,
                                          const std::optional<QORAdReportContext>& context = std::nullopt);

}  // namespace qor::SDKRequestValidator
