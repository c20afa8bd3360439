/*
 * Sorts a supplier list into API suppliers and the rest, and separately counts the results handed
 * in from outside. The supplier list is fixed at construction and needs no lock; the result map
 * does, and completed_ changes together with it. Callbacks are made with the lock released,
 * through a weak reference that is resolved anew for each call.
 */
#include "qor/bidding/ParallelRequestSession.h"

#include "qor/bidding/CentralizedProcessingController.h"
#include "qor/bidding/ParallelRequestCallback.h"
#include "qor/bidding/SupplierRequestResult.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/strategy/StrategyModel.h"

namespace qor {

ParallelRequestSession::ParallelRequestSession(std::string sessionId, IgnoredContext /*context*/,
                                               std::shared_ptr<StrategyModel> strategyModel,
                                               std::vector<std::shared_ptr<SdkSupplier>> suppliers,
                                               std::int64_t strategyTimeout,
                                               const std::shared_ptr<ParallelRequestCallback>& callback)
    : sessionId_(std::move(sessionId)),
      strategyModel_(std::move(strategyModel)),
      suppliers_(std::move(suppliers)),
      strategyTimeout_(strategyTimeout),
      callback_(callback) {}

void ParallelRequestSession::startParallelRequests() {
    std::vector<std::shared_ptr<SdkSupplier>> kept;
    for (const std::shared_ptr<SdkSupplier>& supplier : suppliers_) {
        // Null entries are dropped here but still count in the total: two API suppliers and one
        // null report progress (2, 3) and the filtered reason.
        if (supplier && CentralizedProcessingController::isApiTag(supplier->getTag())) kept.push_back(supplier);
    }
    const std::int64_t total = static_cast<std::int64_t>(suppliers_.size());
    std::string reason = kept.size() == suppliers_.size() ? "api_only" : "api_only_filtered_unsupported_suppliers";
    // Must come after the comparison above, which yields "api_only" for an empty list because 0
    // equals 0.
    if (kept.empty()) reason = "no_api_suppliers";

    if (const auto callback = callback_.lock())
        callback->onRequestProgress(static_cast<std::int64_t>(kept.size()), total);
    // Resolved again: the progress call may have released the last owner.
    if (const auto callback = callback_.lock()) callback->onAllRequestsCompleted(kept, reason);
}

void ParallelRequestSession::onRequestCompleted(const std::string& key, std::shared_ptr<SupplierRequestResult> result) {
    std::int64_t stored = 0;
    {
        std::lock_guard guard(lock_);
        if (result) requestResults_.insert_or_assign(key, std::move(result));
        // Copied under the lock, so the progress call below needs no access to the map. A null
        // result or a repeated key leaves the count as it was, yet progress is still reported.
        stored = static_cast<std::int64_t>(requestResults_.size());
        // Once completed (every result in, or cleaned up) a session stays completed.
        if (requestResults_.size() >= suppliers_.size()) completed_.store(true, std::memory_order_release);
    }
    if (const auto callback = callback_.lock()) {
        callback->onRequestProgress(stored, static_cast<std::int64_t>(suppliers_.size()));
    }
}

void ParallelRequestSession::cleanup() {
    std::lock_guard guard(lock_);
    // A result arriving later is stored again and counted from 1, while completed_ stays true.
    requestResults_.clear();
    completed_.store(true, std::memory_order_release);
}

}  // namespace qor
