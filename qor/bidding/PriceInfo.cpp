/*
 * Builds the price record from its five values exactly as given, without checking them, and
 * renders it as one line of text.
 */
#include "qor/bidding/PriceInfo.h"

#include "qor/platform/text/NumberText.h"

namespace qor {

PriceInfo::PriceInfo(double advertiserPrice, double strategyPrice, std::string priceUnit, std::string priceCurrency,
                     std::int64_t priceTimestamp)
    : advertiserPrice(advertiserPrice),
      strategyPrice(strategyPrice),
      priceUnit(std::move(priceUnit)),
      priceCurrency(std::move(priceCurrency)),
      priceTimestamp(priceTimestamp) {}

std::string PriceInfo::description() const {
    using platform::text::doubleDescription;
    // The prices go through doubleDescription because std::to_string would print each double with
    // six fixed decimals.
    return "PriceInfo{advertiserPrice=" + doubleDescription(advertiserPrice) +
           ", strategyPrice=" + doubleDescription(strategyPrice) + ", priceUnit='" + priceUnit + "', priceCurrency='" +
           priceCurrency + "', priceTimestamp=" + std::to_string(priceTimestamp) + "}";
}

}  // namespace qor
