// Internal: turns a load request and its decision into the request sent.
#pragma once

#include <cstdint>

#include "qor/base/QORAdType.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

// Turns a load request and its decision into the request that is actually sent.
struct QORAdRequestPolicyBuilder {
    // A copy of `request` with the decision's placement id and ad type; a blank tag replaced by the placement
    // id; an unset width, height and floor taken from the request policy (the floor truncated toward zero); the
    // decision's display style with its image count; and the policy's deep-link switch.
    static AdLoadRequest makeRequest(const AdLoadRequest& request, const QORAdLoadDecision& decision);

    // The ad service's numeric type; video is the fallback unless that is 0 (then 6); custom is the fallback.
    static std::int64_t apiAdType(QORAdType adType, std::int64_t fallback);
};

}  // namespace qor
