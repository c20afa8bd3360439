/*
 * Compares a supplier's ecpm, bidding price and price as whole 64-bit numbers, reports
 * disagreement with the SDK price and rewrites outlying values to the bidding price. Values first
 * pass through helpers that parse text or cut a fraction and yield nullopt when there is no whole
 * number; priceConsistencyAgree then applies the tolerance, and nullopt agrees with nothing.
 * Validation only reads and warns, the fixing methods write through the shared supplier, and the
 * remaining two pick one price, trying the bidding price first.
 */
#include "qor/bidding/PriceConsistencyValidator.h"

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

namespace {

void priceConsistencyWarn(std::string message) {
    QORLogger::shared().log(QORLogLevel::warning, std::move(message), QORErrorModule::sdk, "priceConsistency");
}

// Absent and unreadable text both end as nullopt: " 110 \n" reads as 110, "12a" as nothing.
std::optional<std::int64_t> priceConsistencySdkPrice(std::optional<std::string_view> raw) {
    if (!raw) return std::nullopt;
    return platform::text::parseInt64(platform::text::trimmedView(*raw));
}

std::optional<std::int64_t> priceConsistencyWhole(double value) { return platform::text::truncatedInt64(value); }

// Compared without overflow: a difference beyond the 64-bit range never agrees.
bool priceConsistencyAgree(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (!a || !b) return false;
    std::int64_t difference = 0;
    // The smallest 64-bit value minus the largest does not fit; the builtin reports that, where a
    // plain subtraction would be undefined behaviour.
    if (__builtin_sub_overflow(*a, *b, &difference)) return false;
    // Checks both bounds instead of taking an absolute value, since the smallest 64-bit integer
    // has no positive counterpart. The limit itself counts: 110 agrees with 100, 111 does not.
    return difference <= PriceConsistencyValidator::tolerance && difference >= -PriceConsistencyValidator::tolerance;
}

std::string priceConsistencyText(std::optional<std::int64_t> whole, double raw) {
    // Without a whole value the raw number is shown, so a warning can read ecpm=nan.
    return whole ? std::to_string(*whole) : platform::text::doubleDescription(raw);
}

// With a positive bidding price, an ecpm that has a whole value and does not agree takes the bidding price.
void priceConsistencyAlignEcpm(SdkSupplier& supplier) {
    const std::optional<std::int64_t> ecpm = priceConsistencyWhole(supplier.getEcpm());
    // The test for a value is needed because an absent one agrees with nothing: without it a NaN
    // ecpm would be overwritten by the bidding price.
    if (ecpm && !priceConsistencyAgree(ecpm, supplier.getBiddingPrice())) {
        supplier.setEcpm(static_cast<float>(supplier.getBiddingPrice()));
    }
}

}  // namespace

bool PriceConsistencyValidator::validatePriceConsistency(const std::shared_ptr<SdkSupplier>& supplier,
                                                         std::optional<std::string_view> sdkPrice,
                                                         std::string_view context) {
    if (!supplier) {
        priceConsistencyWarn("supplier is nil, skip price validation");
        return false;
    }
    const std::optional<std::int64_t> price = priceConsistencySdkPrice(sdkPrice);
    if (!price) {
        // Logs the text as received, before trimming, and nil when there was none, so the two
        // causes can be told apart.
        priceConsistencyWarn("SDK price format invalid value=" + (sdkPrice ? std::string(*sdkPrice) : "nil") +
                             " context=" + std::string(context));
        return false;
    }
    const std::optional<std::int64_t> ecpm = priceConsistencyWhole(supplier->getEcpm());
    const std::int64_t bidding = supplier->getBiddingPrice();
    // Both prices are held against the SDK price, not against each other: SDK 110 passes with ecpm
    // 100 and bidding 120, which are 20 apart.
    if (priceConsistencyAgree(price, ecpm) && priceConsistencyAgree(price, bidding)) return true;
    priceConsistencyWarn("price inconsistent context=" + std::string(context) + " supplier=" + supplier->getTag() +
                         " sdk=" + std::to_string(*price) + " ecpm=" + priceConsistencyText(ecpm, supplier->getEcpm()) +
                         " bidding=" + std::to_string(bidding));
    return false;
}

std::string PriceConsistencyValidator::determineFinalPrice(const std::shared_ptr<SdkSupplier>& supplier,
                                                           std::optional<std::string_view> sdkPrice) {
    if (!supplier) return sdkPrice ? std::string(*sdkPrice) : "0";
    if (supplier->getBiddingPrice() >= 1) return std::to_string(supplier->getBiddingPrice());
    // Parsing only decides; the text goes back as received, so " 9 " keeps its blanks. A parsed
    // price implies that sdkPrice is present, which makes the dereference valid.
    if (const auto price = priceConsistencySdkPrice(sdkPrice); price && *price > 0) return std::string(*sdkPrice);
    // An ecpm of 42.9 gives "42", and infinity gives "0".
    return std::to_string(priceConsistencyWhole(supplier->getEcpm()).value_or(0));
}

void PriceConsistencyValidator::fixPriceInconsistency(const std::shared_ptr<SdkSupplier>& supplier) {
    // Zero or less means there is no bid to align to. A null supplier is passed over without the
    // warning that validateAndFixPriceConsistency logs.
    if (!supplier || supplier->getBiddingPrice() <= 0) return;
    priceConsistencyAlignEcpm(*supplier);
}

void PriceConsistencyValidator::validateAndFixPriceConsistency(const std::shared_ptr<SdkSupplier>& supplier) {
    if (!supplier) {
        priceConsistencyWarn("supplier is nil, skip price fix");
        return;
    }
    if (supplier->getBiddingPrice() <= 0) return;
    priceConsistencyAlignEcpm(*supplier);
    const std::optional<std::int64_t> price = priceConsistencyWhole(supplier->getPrice());
    // Against a bidding price of 200, a price of 195 stays and 189 becomes 200. As with the ecpm,
    // a NaN price is left alone.
    if (price && !priceConsistencyAgree(price, supplier->getBiddingPrice())) {
        supplier->setPrice(static_cast<double>(supplier->getBiddingPrice()));
    }
}

std::int64_t PriceConsistencyValidator::getUnifiedPrice(const std::shared_ptr<SdkSupplier>& supplier) {
    if (!supplier) {
        priceConsistencyWarn("supplier is nil, return price 0");
        return 0;
    }
    if (supplier->getBiddingPrice() > 0) return supplier->getBiddingPrice();
    // The sign is tested before the fraction is cut, so 0.5 returns 0 here and does not fall
    // through to the ecpm; infinity does likewise. NaN is not above 0 and moves on to the ecpm.
    if (supplier->getPrice() > 0) return priceConsistencyWhole(supplier->getPrice()).value_or(0);
    return priceConsistencyWhole(supplier->getEcpm()).value_or(0);
}

}  // namespace qor
