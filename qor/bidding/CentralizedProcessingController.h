// Internal: picks a placement's winning supplier by price alone.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qor {

class CentralizedProcessingResult;
class SdkSupplier;

// Picks the winner among a placement's suppliers by price alone and reports how it chose. A supplier's price
// (fen) is its bidding price when that is 1 or more, else its price when above 0, else its ecpm, each cut
// toward zero; suppliers priced below 1, or whose price or ecpm is not a finite number that fits 64 bits, take no
// part. Higher prices rank first; at equal prices an API supplier ranks before another, then the smaller tag;
// otherwise the input order stands. Stateless and synchronous; any thread may call.
class CentralizedProcessingController {
public:
    CentralizedProcessingController() = default;
    static CentralizedProcessingController& shared();
    static CentralizedProcessingController& getInstance() { return shared(); }

    // The winner and the report (its completion reason is `completionReason`), or the failure
    // "no_valid_suppliers" (with a warning) when no supplier is priced. Null entries are passed over.
    std::shared_ptr<CentralizedProcessingResult> processBidding(
        const std::vector<std::shared_ptr<SdkSupplier>>& validSuppliers,
        std::optional<std::string_view> completionReason) const;

    // Whether a supplier tag marks an API supplier: "api" in any case.
    static bool isApiTag(std::string_view tag);
};

}  // namespace qor
