/*
 * Turns a legacy report context into a tracking context in one pass, with the context's own values
 * taking precedence over those of the bid and the decision.
 */
#include "qor/reporting/QORLegacyReportCompatibility.h"

#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor::QORLegacyReportCompatibility {

QORTrackingContext mapTrackingContext(const ReportContext& context) {
    const Bid& bid = context.bid;
    QORTrackingContext out;
    if (context.requestId) {
        out.requestId = *context.requestId;
    } else {
        out.requestId = bid.impid ? *bid.impid : QORTraceGenerator::makeRequestId();
    }
    if (context.traceId) {
        out.traceId = *context.traceId;
    } else {
        out.traceId = bid.id ? *bid.id : QORTraceGenerator::makeTraceId();
    }
    // No id is made up here: when context and bid both lack one, it stays absent.
    out.bidId = context.bidId ? context.bidId : bid.id;
    out.placementId = context.placementId.value_or(bid.impid.value_or(""));
    out.adType = std::string(toString(context.adType.value_or(QORAdType::native)));
    if (context.reportPolicy) {
        out.reportPolicy = context.reportPolicy;
    } else if (context.strategyDecision) {
        out.reportPolicy = context.strategyDecision->reportPolicy;
    }
    // Copied whole even when an explicit policy was chosen above, so the policy inside it may
    // differ from out.reportPolicy.
    out.strategyDecision = context.strategyDecision;
    return out;
}

}  // namespace qor::QORLegacyReportCompatibility
