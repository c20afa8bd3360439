// Internal: the strategy fetch that settles a request's display style.
#pragma once

#include <optional>
#include <string>

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/Result.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/network/QORSDKDisplayStyle.h"
#include "qor/strategy/QORStrategyData.h"
#include "qor/strategy/StrategyRequest.h"

namespace qor {

// The two halves around the one fresh strategy fetch that settles the display style of a JSON-route ad
// request: what to fetch, and what the answer means. No cache, frequency controller or decision is involved.
struct QORDisplayStyleResolution {
    // The fetch for the request's placement: the configuration's app id, OS type and token, the system's
    // version text; brand, make, model and packages empty.
    static StrategyRequest strategyRequest(const AdLoadRequest& request, const QORConfiguration& config);

    // The matched placement's display style when it has one, else the answer's top-level style, resolved for
    // the request (default unless the request may take an SDK style; a text naming no style fails with
    // configurationMissing). A missing document or placement is no failure.
    static Result<QORSDKDisplayStyle> resolve(const AdLoadRequest& request, const QORStrategyData* strategyData,
                                              const std::optional<std::string>& responseDisplayStyle);
};

}  // namespace qor
