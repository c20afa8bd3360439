/*
 * Compares two decisions field by field, reducing the request context to a tuple of five of its
 * members.
 */
#include "qor/strategy/QORAdLoadDecision.h"

#include <tuple>

namespace qor {

namespace {

// The tuple holds references, so no text is copied, and it must not outlive the context it was
// made from.
auto contextFields(const QORRequestContext& context) {
    return std::tie(context.module, context.operation, context.traceId, context.requestId, context.startTime);
}

}  // namespace

bool QORAdLoadDecision::operator==(const QORAdLoadDecision& other) const {
    // The list is written by hand: a field added to the decision must be added here too, or
    // decisions that differ only in it compare equal. Comparison stops at the first difference.
    return displayStyle == other.displayStyle && contextFields(requestContext) == contextFields(other.requestContext) &&
           mediaSiteId == other.mediaSiteId && tagId == other.tagId && adType == other.adType &&
           placementStrategy == other.placementStrategy && selectedSupplier == other.selectedSupplier &&
           ignoredSuppliers == other.ignoredSuppliers && requestPolicy == other.requestPolicy &&
           displayPolicy == other.displayPolicy && reportPolicy == other.reportPolicy &&
           frequencyPolicy == other.frequencyPolicy && fallbackPolicy == other.fallbackPolicy &&
           strategySource == other.strategySource && strategyVersion == other.strategyVersion &&
           decisionReason == other.decisionReason && policyResolutionTrace == other.policyResolutionTrace &&
           unitNormalizationSummary == other.unitNormalizationSummary && fetchedAt == other.fetchedAt &&
           expiresAt == other.expiresAt;
}

}  // namespace qor
