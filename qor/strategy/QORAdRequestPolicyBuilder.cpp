/*
 * Merges a decision into a copy of the caller's request. Some fields are overwritten by the
 * decision, while others are filled only where the caller left them unset.
 */
#include "qor/strategy/QORAdRequestPolicyBuilder.h"

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

std::int64_t QORAdRequestPolicyBuilder::apiAdType(QORAdType adType, std::int64_t fallback) {
    switch (adType) {
        case QORAdType::video: return fallback != 0 ? fallback : 6;
        case QORAdType::custom: return fallback;
        // The qualified name is needed because this member hides the namespace function of the
        // same name.
        default: return qor::apiAdType(adType);
    }
}

AdLoadRequest QORAdRequestPolicyBuilder::makeRequest(const AdLoadRequest& request, const QORAdLoadDecision& decision) {
    AdLoadRequest result = request;
    const QORRequestPolicy& policy = decision.requestPolicy;
    result.mediaSiteId = decision.mediaSiteId;
    if (platform::text::isBlank(result.tagId)) result.tagId = decision.mediaSiteId;
    result.adType = apiAdType(decision.adType, request.adType);
    // Each side is filled on its own: a request of 300 by 0 with a policy size of 640 by 100
    // becomes 300 by 100.
    if (result.width <= 0 && policy.size) result.width = policy.size->width;
    if (result.height <= 0 && policy.size) result.height = policy.size->height;
    if (!result.bidfloor && policy.bidfloor) result.bidfloor = platform::text::truncatedInt64(*policy.bidfloor);
    result.displayStyle = decision.displayStyle;
    if (auto count = imageCount(decision.displayStyle)) result.imageCount = *count;
    // A policy that doesn't mention deep links leaves the caller's value in place.
    if (policy.supportDeeplink) result.dplink = *policy.supportDeeplink ? 1 : 0;
    return result;
}

}  // namespace qor
