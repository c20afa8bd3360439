/*
 * Joins two steps into one call: a parallel request session that selects suppliers, and the
 * centralized processing that picks a winner from them. A bridge object listens to the session,
 * forwards its progress and, once the session ends, runs the processing and reports the outcome.
 * Missing callbacks and empty supplier lists are settled before a session is started.
 */
#include "qor/bidding/ParallelIntegrationInterface.h"

#include <string>

#include "qor/bidding/BiddingReport.h"
#include "qor/bidding/CentralizedProcessingController.h"
#include "qor/bidding/CentralizedProcessingResult.h"
#include "qor/bidding/IntegrationCallback.h"
#include "qor/bidding/ParallelRequestCallback.h"
#include "qor/bidding/ParallelRequestManager.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/strategy/StrategyModel.h"

namespace qor {

namespace {

// The session's callback for one integration run: passes progress on to an advanced callback and turns the
// kept suppliers into the centralized processing's outcome.
class ParallelCallbackBridge : public ParallelRequestCallback {
public:
    // Only a weak reference is kept, so each event has to lock it again and may find the callback
    // gone.
    explicit ParallelCallbackBridge(const std::shared_ptr<IntegrationCallback>& callback) : callback_(callback) {}

    void onRequestProgress(std::int64_t completed, std::int64_t total) override {
        const auto callback = callback_.lock();
        // The cast of a null pointer gives null, so a released callback and one that takes no
        // progress are both skipped by this one test.
        if (auto* advanced = dynamic_cast<AdvancedIntegrationCallback*>(callback.get())) {
            advanced->onRequestProgress(completed, total);
        }
    }

    void onAllRequestsCompleted(const std::vector<std::shared_ptr<SdkSupplier>>& validSuppliers,
                                const std::string& reason) override {
        // Processing comes before the callback is locked, so it runs even when nobody is left to
        // hear the result.
        const std::shared_ptr<CentralizedProcessingResult> result =
            CentralizedProcessingController::shared().processBidding(validSuppliers, reason);
        const auto callback = callback_.lock();
        if (!callback) return;
        if (result->isSuccess()) {
            callback->onIntegrationCompleted(result->getWinnerSupplier(), result->getWinnerPrice(), "success",
                                             result->getBiddingReport());
            return;
        }
        callback->onIntegrationCompleted(
            nullptr, 0, "processing_failed: " + result->getErrorMessage().value_or("unknown"), nullptr);
    }

private:
    std::weak_ptr<IntegrationCallback> callback_;
};

}  // namespace

ParallelIntegrationInterface& ParallelIntegrationInterface::shared() {
    // The instance is never deleted, so it stays usable for code that runs during the program's
    // shutdown.
    static auto* instance = new ParallelIntegrationInterface();
    return *instance;
}

void ParallelIntegrationInterface::startParallelRequestAndProcessing(
    IgnoredContext context, std::shared_ptr<StrategyModel> strategyModel,
    std::vector<std::shared_ptr<SdkSupplier>> suppliers, const std::shared_ptr<IntegrationCallback>& callback) const {
    if (!callback) {
        QORLogger::shared().log(QORLogLevel::error, "parallel integration callback is nil", QORErrorModule::sdk,
                                std::string("parallelIntegration"));
        return;
    }
    // This outcome carries no "processing_failed" prefix, because neither the session nor the
    // processing has run.
    if (suppliers.empty()) {
        callback->onIntegrationCompleted(nullptr, 0, "no_suppliers", nullptr);
        return;
    }
    // This local keeps the bridge alive until the call returns. The session skips a listener whose
    // last owner has let go, so without it the outcome would be lost.
    const auto bridge = std::make_shared<ParallelCallbackBridge>(callback);
    ParallelRequestManager::shared().startParallelRequest(context, std::move(strategyModel), std::move(suppliers),
                                                          bridge);
}

bool ParallelIntegrationInterface::shouldUseParallelProcessing(
    const std::vector<std::shared_ptr<SdkSupplier>>& /*suppliers*/) const {
    return false;
}

}  // namespace qor
