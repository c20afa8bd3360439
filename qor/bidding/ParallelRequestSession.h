// Internal: one parallel request run over a placement's suppliers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qor/util/IgnoredContext.h"

namespace qor {

class ParallelRequestCallback;
class SdkSupplier;
class StrategyModel;
class SupplierRequestResult;

// One run over a placement's supplier list for one request: keeps the API suppliers, in order, and tells its
// callback (held weakly) the progress and the outcome, synchronously on the caller's thread. Sends no request.
// Results a host reports through onRequestCompleted() are kept per key; the session is completed once there is
// one for every supplier, or once it is cleaned up, and stays completed. Any thread may call.
class ParallelRequestSession {
public:
    // The context is not kept. `strategyTimeout` is stored only.
    ParallelRequestSession(std::string sessionId, IgnoredContext context, std::shared_ptr<StrategyModel> strategyModel,
                           std::vector<std::shared_ptr<SdkSupplier>> suppliers, std::int64_t strategyTimeout,
                           const std::shared_ptr<ParallelRequestCallback>& callback);
    ParallelRequestSession(const ParallelRequestSession&) = delete;
    ParallelRequestSession& operator=(const ParallelRequestSession&) = delete;

    // Progress (kept, total), then completion with the kept suppliers and "api_only",
    // "api_only_filtered_unsupported_suppliers" or, when none is kept, "no_api_suppliers".
    void startParallelRequests();
    // Stores a present result under `key` (replacing one of the same key), then reports progress (results, total).
    void onRequestCompleted(const std::string& key, std::shared_ptr<SupplierRequestResult> result);
    // Drops the results and marks the session completed.
    void cleanup();

    bool isCompleted() const { return completed_.load(std::memory_order_acquire); }
    const std::string& getSessionId() const { return sessionId_; }
    const std::shared_ptr<StrategyModel>& getStrategyModel() const { return strategyModel_; }
    const std::vector<std::shared_ptr<SdkSupplier>>& getSuppliers() const { return suppliers_; }
    std::int64_t getStrategyTimeout() const { return strategyTimeout_; }

private:
    const std::string sessionId_;
    const std::shared_ptr<StrategyModel> strategyModel_;
    const std::vector<std::shared_ptr<SdkSupplier>> suppliers_;
    const std::int64_t strategyTimeout_;
    const std::weak_ptr<ParallelRequestCallback> callback_;
    std::mutex lock_;
    // Written under the lock; read without it.
    std::atomic<bool> completed_{false};
    std::map<std::string, std::shared_ptr<SupplierRequestResult>> requestResults_;
};

}  // namespace qor
