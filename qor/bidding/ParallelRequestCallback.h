// Internal: hears how a parallel request session goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qor {

class SdkSupplier;

// Hears how a parallel request session over a placement's suppliers goes.
class ParallelRequestCallback {
public:
    virtual ~ParallelRequestCallback() = default;

    // The suppliers kept for bidding and why the session ended: "api_only", "api_only_filtered_unsupported_suppliers",
    // "no_api_suppliers" or "no_suppliers".
    virtual void onAllRequestsCompleted(const std::vector<std::shared_ptr<SdkSupplier>>& validSuppliers,
                                        const std::string& reason) = 0;
    virtual void onRequestProgress(std::int64_t /*completed*/, std::int64_t /*total*/) {}
};

}  // namespace qor
