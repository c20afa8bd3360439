// Internal: runs a parallel request session and its centralized processing in one call.
#pragma once

#include <memory>
#include <vector>

#include "qor/bidding/ParallelSystemStatus.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

class IntegrationCallback;
class SdkSupplier;
class StrategyModel;

// One call that runs a parallel request session over a placement's suppliers, hands the kept API suppliers to
// the centralized processing and tells the callback the winner: "success" with the winner, its price and the
// report, or "processing_failed: <why>". A callback that is an AdvancedIntegrationCallback also hears the
// session's progress first. Everything happens on the caller's thread before the call returns; the callback is
// held weakly, so one released meanwhile is skipped. Stateless; any thread may call.
class ParallelIntegrationInterface {
public:
    ParallelIntegrationInterface() = default;
    static ParallelIntegrationInterface& shared();
    static ParallelIntegrationInterface& getInstance() { return shared(); }

    // Without a callback: an error line and nothing else. Without suppliers: (null, 0, "no_suppliers", null).
    void startParallelRequestAndProcessing(IgnoredContext context, std::shared_ptr<StrategyModel> strategyModel,
                                           std::vector<std::shared_ptr<SdkSupplier>> suppliers,
                                           const std::shared_ptr<IntegrationCallback>& callback) const;
    // Always false.
    bool shouldUseParallelProcessing(const std::vector<std::shared_ptr<SdkSupplier>>& suppliers) const;
    ParallelSystemStatus getSystemStatus() const { return ParallelSystemStatus::current(); }
};

}  // namespace qor
