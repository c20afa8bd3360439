// Internal: fetches one ad from the SDK's ad service.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/Result.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/response/AdResponse.h"

namespace qor {

namespace platform {
class TaskContext;
}

// Fetches one ad from the SDK's ad service. loadAd blocks: run it on a task. A no-fill answer is a result
// (AdResponse::isNoFill); every failure is a QORError.
class AdRequestService {
public:
    virtual ~AdRequestService() = default;

    // `timeout` in seconds replaces the configured send timeout; a missing context is made for the load.
    virtual Result<AdResponse> loadAd(const AdLoadRequest& request,
                                      const std::optional<QORRequestContext>& requestContext,
                                      std::optional<double> timeout) = 0;

    using LoadCompletion = std::function<void(Result<AdResponse>)>;

    // Starts what loadAd does and returns; `completion` runs once with what loadAd would have returned, under
    // `context` (the task the load belongs to): on another thread, or on this one when the load ends before it
    // waits for anything. Cancelling `context` ends the load as cancelling loadAd's task does. Unless a service
    // does better, loadAd runs on a task of its own, a child of `context`. The service must outlive the loads it
    // starts. The request and context are the load's own: a caller that is done with them moves them in.
    virtual void startLoadAd(AdLoadRequest request, std::optional<QORRequestContext> requestContext,
                             std::optional<double> timeout, const std::shared_ptr<platform::TaskContext>& context,
                             LoadCompletion completion);

    Result<AdResponse> loadAd(const AdLoadRequest& request) { return loadAd(request, std::nullopt, std::nullopt); }
    Result<AdResponse> loadAd(const AdLoadRequest& request, const std::optional<QORRequestContext>& requestContext) {
        return loadAd(request, requestContext, std::nullopt);
    }
};

}  // namespace qor
