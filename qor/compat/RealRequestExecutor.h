// Public: asks one supplier for a price on behalf of a timing session.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <memory>

#include "qor/compat/QORStateControlError.h"
#include "qor/compat/UnifiedTimingController.h"

namespace qor {

// Asks one supplier for a price on behalf of a timing session. Called on a worker thread of the global queue,
// one call per supplier, concurrently; a call may block for as long as it takes. A failure becomes an
// unsuccessful result carrying its description.
class RealRequestExecutor {
public:
    using Outcome = std::expected<UnifiedTimingController::TimingResult, StateControlFailure>;

    static constexpr const char* kUnsupportedSdkSupplier = "unsupported_iOS_sdk_supplier";

    virtual ~RealRequestExecutor() = default;

    virtual Outcome executeApiRequest(const std::any& context, const std::shared_ptr<SdkSupplier>& supplier,
                                      std::int64_t bidFloor) = 0;
    // Unless overridden: price 0, unsuccessful, "unsupported_iOS_sdk_supplier".
    virtual Outcome executeSdkRequest(const std::any& context, const std::shared_ptr<SdkSupplier>& supplier,
                                      std::int64_t bidFloor);
};

// The SDK's own executor: an API supplier succeeds with its unified price when that is above 0 and not below the
// floor ("api_success"), otherwise fails with price 0 ("api_failed"); SDK suppliers are unsupported.
class DefaultRealRequestExecutor : public RealRequestExecutor {
public:
    Outcome executeApiRequest(const std::any& context, const std::shared_ptr<SdkSupplier>& supplier,
                              std::int64_t bidFloor) override;
};

}  // namespace qor
