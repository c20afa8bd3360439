/*
 * Keeps the linked fields of one ad in step: source with supplier name, price with price record,
 * exposure flag with its time. Constructors stamp the clock and setters fill a gap in the partner
 * field. getPrice() puts the ad's own price first, while isEligibleForBidding() looks at the ready
 * flag and the price record alone.
 */
#include "qor/bidding/AdInfo.h"

#include "qor/util/TimeUtils.h"

namespace qor {

AdInfo::AdInfo(std::optional<std::string> adId, std::optional<std::string> adSource)
    : adId(std::move(adId)), adSource(std::move(adSource)) {
    // The parameter of the same name is already moved from, so this-> is needed to read the
    // member.
    supplierName = this->adSource;
    loadTime = TimeUtils::millisecondsTimestamp();
    timestamp = loadTime;
}

// The delegated constructor gets a copy of supplierName, because the body still moves it into the
// member.
AdInfo::AdInfo(std::string adId, std::string mediaSiteId, std::string supplierName, double price)
    : AdInfo(std::move(adId), supplierName) {
    this->mediaSiteId = std::move(mediaSiteId);
    this->supplierName = std::move(supplierName);
    this->price = price;
    priceInfo = std::make_shared<PriceInfo>(price, 0, "分", "CNY", TimeUtils::millisecondsTimestamp());
}

void AdInfo::setAdSource(std::optional<std::string> value) {
    adSource = std::move(value);
    if (!supplierName) supplierName = adSource;
}

void AdInfo::setSupplierName(std::optional<std::string> value) {
    supplierName = std::move(value);
    if (!adSource) adSource = supplierName;
}

void AdInfo::setPriceInfo(std::shared_ptr<PriceInfo> value) {
    priceInfo = std::move(value);
    // Tests the member, as value is moved from. A price of 50 survives a record of 120; a price of
    // 0 becomes 120.
    if (price <= 0 && priceInfo && priceInfo->getEffectivePrice() > 0) price = priceInfo->getEffectivePrice();
}

double AdInfo::getPrice() const {
    if (price > 0) return price;
    if (priceInfo) return priceInfo->getEffectivePrice();
    return 0;
}

void AdInfo::markAsExposed() {
    exposed = true;
    exposureTime = TimeUtils::millisecondsTimestamp();
}

bool AdInfo::isEligibleForBidding() const { return ready && priceInfo && priceInfo->hasValidPrice(); }

std::string AdInfo::description() const {
    auto text = [](const std::optional<std::string>& value) -> const std::string& {
        // Static, so the returned reference stays valid after the lambda returns.
        static const std::string empty;
        return value ? *value : empty;
    };
    return "AdInfo{adId='" + text(adId) + "', adSource='" + text(adSource) + "', adType='" + text(adType) +
           "', priceInfo=" + (priceInfo ? priceInfo->description() : std::string("nil")) + ", requestId='" +
           text(requestId) + "', isReady=" + (ready ? "true" : "false") +
           ", isExposed=" + (exposed ? "true" : "false") + "}";
}

}  // namespace qor
