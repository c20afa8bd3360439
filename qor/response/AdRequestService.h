#pragma once

#include <optional>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/Result.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/response/AdResponse.h"

namespace qor {

// Fetches one ad from the SDK's ad service. A blocking call: run it on a task. A no-fill answer is a result
// (AdResponse::isNoFill); every failure is a QORError.
class AdRequestService {
public:
    virtual ~AdRequestService() = default;

    // `timeout` in seconds replaces the configured send timeout; a missing context is made for the load.
    virtual Result<AdResponse> loadAd(const AdLoadRequest& request,
                                      const std::optional<QORRequestContext>& requestContext,
                                      std::optional<double> timeout) = 0;

    Result<AdResponse> loadAd(const AdLoadRequest& request) { return loadAd(request, std::nullopt, std::nullopt); }
    Result<AdResponse> loadAd(const AdLoadRequest& request, const std::optional<QORRequestContext>& requestContext) {
        return loadAd(request, requestContext, std::nullopt);
    }
};

}  // namespace qor
