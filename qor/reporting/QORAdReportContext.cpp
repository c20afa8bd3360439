/*
 * Moves the arguments into the members, then fills a missing policy, source or version from the
 * load decision. Later readers therefore see settled values and need not repeat the fallback.
 */
#include "qor/reporting/QORAdReportContext.h"

#include <utility>

namespace qor {

// Out of line: the decision and policies it moves are large records.
QORAdReportContext::QORAdReportContext(QORRequestContext requestContext, std::string mediaSiteId, QORAdType adType,
                                       std::optional<std::string> bidId, std::optional<std::string> impId,
                                       std::optional<QORAdLoadDecision> strategyDecision,
                                       std::optional<QORReportPolicy> reportPolicy,
                                       std::optional<QORStrategySource> strategySource,
                                       std::optional<std::string> strategyVersion)
    : requestContext_(std::move(requestContext)),
      mediaSiteId_(std::move(mediaSiteId)),
      adType_(adType),
      bidId_(std::move(bidId)),
      impId_(std::move(impId)),
      strategyDecision_(std::move(strategyDecision)),
      reportPolicy_(std::move(reportPolicy)),
      strategySource_(strategySource),
      strategyVersion_(std::move(strategyVersion)) {
    // The member is read from here on, because the parameter of the same name has been moved from.
    if (!strategyDecision_) return;
    // Each gap is filled separately, so a caller can give its own policy and still inherit the
    // source and version.
    if (!reportPolicy_) reportPolicy_ = strategyDecision_->reportPolicy;
    if (!strategySource_) strategySource_ = strategyDecision_->strategySource;
    if (!strategyVersion_) strategyVersion_ = strategyDecision_->strategyVersion;
}

}  // namespace qor
