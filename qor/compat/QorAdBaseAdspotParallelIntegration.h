// Public: the ad spot's entry to the parallel request layer.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "qor/bidding/ParallelSystemStatus.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

class ParallelProcessingCallback;
class SdkSupplier;
class StrategyModel;

// The ad spot's entry to the parallel request layer. It keeps an ad spot on its own loading path: processing
// always answers at once, on the caller's thread, with a failure and "fallback_to_original", and parallel
// processing is never advised. Stateless; any thread may call.
class QorAdBaseAdspotParallelIntegration {
public:
    QorAdBaseAdspotParallelIntegration() = delete;

    // (false, null, 0, "fallback_to_original") to the callback, once; nothing without one. The other arguments are
    // not read.
    static void executeParallelProcessing(IgnoredContext context, const std::shared_ptr<StrategyModel>& strategyModel,
                                          const std::optional<std::vector<std::shared_ptr<SdkSupplier>>>& suppliers,
                                          const std::shared_ptr<ParallelProcessingCallback>& callback);
    // A fresh status of the shared parallel request manager.
    static ParallelSystemStatus checkSystemStatus();
    // Always false.
    static bool shouldUseParallelProcessing(const std::optional<std::vector<std::shared_ptr<SdkSupplier>>>& suppliers);
};

}  // namespace qor
