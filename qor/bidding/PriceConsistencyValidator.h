// Internal: keeps a supplier entry's prices in line with its kit's reported price.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

class SdkSupplier;

// Keeps a supplier entry's prices in line with the price its software kit reported (the SDK price text): the
// strategy's ecpm and the bidding price agree with it when they differ by 10 or less. Prices are whole units:
// an ecpm or price is cut toward zero. One that is not finite or lies beyond the 64-bit range has no whole
// value: it never agrees and is never changed. Stateless; the fixing operations write the supplier without a
// lock, so the caller owns it while they run.
class PriceConsistencyValidator {
public:
    PriceConsistencyValidator() = delete;

    static constexpr std::int64_t tolerance = 10;

    // True when the SDK price (trimmed, a whole signed decimal) agrees with both the ecpm and the bidding price;
    // otherwise false with a warning naming the prices.
    static bool validatePriceConsistency(const std::shared_ptr<SdkSupplier>& supplier,
                                         std::optional<std::string_view> sdkPrice, std::string_view context);
    // The bidding price when positive, else the SDK price text when it reads above 0, else the whole ecpm.
    static std::string determineFinalPrice(const std::shared_ptr<SdkSupplier>& supplier,
                                           std::optional<std::string_view> sdkPrice);
    // With a positive bidding price, an ecpm that does not agree with it takes its value.
    static void fixPriceInconsistency(const std::shared_ptr<SdkSupplier>& supplier);
    // As fixPriceInconsistency, then the same for the supplier's price.
    static void validateAndFixPriceConsistency(const std::shared_ptr<SdkSupplier>& supplier);
    // The bidding price when positive, else the whole price when positive, else the whole ecpm.
    static std::int64_t getUnifiedPrice(const std::shared_ptr<SdkSupplier>& supplier);
};

}  // namespace qor
