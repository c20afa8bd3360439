/*
 * Supplies the default asynchronous load: the blocking loadAd runs on a task with a child of the
 * caller's context, and its result goes to the completion.
 */
#include "qor/response/AdRequestService.h"

#include <utility>

#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/TaskContext.h"

namespace qor {

void AdRequestService::startLoadAd(AdLoadRequest request, std::optional<QORRequestContext> requestContext,
                                   std::optional<double> timeout, const std::shared_ptr<platform::TaskContext>& context,
                                   LoadCompletion completion) {
    (void)platform::Task<void>::runWithContext(
        platform::TaskContext::make(context),
        [this, request = std::move(request), requestContext = std::move(requestContext), timeout, context,
         completion = std::move(completion)] {
            Result<AdResponse> outcome = loadAd(request, requestContext, timeout);
            // Entered only after the load, so loadAd runs under the child context and the
            // completion under the caller's.
            platform::CurrentTaskScope scope(context);
            completion(std::move(outcome));
        });
}

}  // namespace qor
