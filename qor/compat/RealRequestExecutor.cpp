/*
 * Turns the price a supplier object reports into a request outcome. Refusals are ordinary results
 * marked unsuccessful, not the error side of Outcome.
 */
#include "qor/compat/RealRequestExecutor.h"

#include "qor/strategy/SdkSupplier.h"

namespace qor {

RealRequestExecutor::Outcome RealRequestExecutor::executeSdkRequest(const std::any& /*context*/,
                                                                    const std::shared_ptr<SdkSupplier>& supplier,
                                                                    std::int64_t /*bidFloor*/) {
    return UnifiedTimingController::TimingResult(supplier, 0, false, kUnsupportedSdkSupplier);
}

RealRequestExecutor::Outcome DefaultRealRequestExecutor::executeApiRequest(const std::any& /*context*/,
                                                                           const std::shared_ptr<SdkSupplier>& supplier,
                                                                           std::int64_t bidFloor) {
    // A missing supplier counts as price 0 and so ends in the failure below.
    const std::int64_t price = supplier ? supplier->getUnifiedPrice() : 0;
    // With a floor of 100, a price of 100 succeeds and 99 fails; a floor of 0 still refuses a
    // price of 0.
    if (price > 0 && price >= bidFloor)
        return UnifiedTimingController::TimingResult(supplier, price, true, "api_success");
    return UnifiedTimingController::TimingResult(supplier, 0, false, "api_failed");
}

}  // namespace qor
