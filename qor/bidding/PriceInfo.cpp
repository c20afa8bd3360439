#include "qor/bidding/PriceInfo.h"

#include <cmath>

#include "qor/platform/text/NumberText.h"

namespace qor {

namespace {

bool usable(double price) { return price > 0 && std::isfinite(price); }

}  // namespace

PriceInfo::PriceInfo(double advertiserPrice, double strategyPrice, std::string priceUnit, std::string priceCurrency,
                     std::int64_t priceTimestamp)
    : advertiserPrice(advertiserPrice),
      strategyPrice(strategyPrice),
      priceUnit(std::move(priceUnit)),
      priceCurrency(std::move(priceCurrency)),
      priceTimestamp(priceTimestamp) {}

bool PriceInfo::hasValidPrice() const { return usable(advertiserPrice) || usable(strategyPrice); }

double PriceInfo::getEffectivePrice() const {
    if (usable(advertiserPrice)) return advertiserPrice;
    if (usable(strategyPrice)) return strategyPrice;
    return 0;
}

std::string PriceInfo::description() const {
    using platform::text::doubleDescription;
    return "PriceInfo{advertiserPrice=" + doubleDescription(advertiserPrice) +
           ", strategyPrice=" + doubleDescription(strategyPrice) + ", priceUnit='" + priceUnit +
           "', priceCurrency='" + priceCurrency + "', priceTimestamp=" + std::to_string(priceTimestamp) + "}";
}

}  // namespace qor
