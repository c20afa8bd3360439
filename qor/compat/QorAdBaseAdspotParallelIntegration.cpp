/*
 * Answers an ad spot's request for parallel processing by itself, while the status and the advice
 * are fetched from the parallel layer on each call.
 */
#include "qor/compat/QorAdBaseAdspotParallelIntegration.h"

#include <string>

#include "qor/bidding/ParallelIntegrationInterface.h"
#include "qor/compat/ParallelProcessingCallback.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/strategy/StrategyModel.h"

namespace qor {

void QorAdBaseAdspotParallelIntegration::executeParallelProcessing(
    IgnoredContext /*context*/, const std::shared_ptr<StrategyModel>& /*strategyModel*/,
    const std::optional<std::vector<std::shared_ptr<SdkSupplier>>>& /*suppliers*/,
    const std::shared_ptr<ParallelProcessingCallback>& callback) {
    (void)ParallelIntegrationInterface::shared();
    // Runs on the caller's stack, so the callback has finished before this function returns.
    if (callback) callback->onProcessingCompleted(false, nullptr, 0, "fallback_to_original");
}

ParallelSystemStatus QorAdBaseAdspotParallelIntegration::checkSystemStatus() { return ParallelSystemStatus::current(); }

bool QorAdBaseAdspotParallelIntegration::shouldUseParallelProcessing(
    const std::optional<std::vector<std::shared_ptr<SdkSupplier>>>& suppliers) {
    // Stands in for an absent list; as a named object it lets the conditional yield a reference,
    // so no supplier list is copied.
    static const std::vector<std::shared_ptr<SdkSupplier>> none;
    return ParallelIntegrationInterface::shared().shouldUseParallelProcessing(suppliers ? *suppliers : none);
}

}  // namespace qor
