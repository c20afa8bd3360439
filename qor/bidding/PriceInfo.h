// Internal: the price of one ad as bid and as the strategy set it.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// The price of one ad as the advertiser bid it and as the placement strategy set it. A mutable record with one
// owner at a time and no lock; shared by reference (std::shared_ptr) with the AdInfo that carries it.
class PriceInfo {
public:
    PriceInfo(double advertiserPrice, double strategyPrice, std::string priceUnit, std::string priceCurrency,
              std::int64_t priceTimestamp);

    double advertiserPrice;
    double strategyPrice;
    std::string priceUnit;
    std::string priceCurrency;
    // Epoch milliseconds.
    std::int64_t priceTimestamp;

    double getAdvertiserPrice() const { return advertiserPrice; }
    void setAdvertiserPrice(double value) { advertiserPrice = value; }
    double getStrategyPrice() const { return strategyPrice; }
    void setStrategyPrice(double value) { strategyPrice = value; }
    const std::string& getPriceUnit() const { return priceUnit; }
    void setPriceUnit(std::string value) { priceUnit = std::move(value); }
    const std::string& getPriceCurrency() const { return priceCurrency; }
    void setPriceCurrency(std::string value) { priceCurrency = std::move(value); }
    std::int64_t getPriceTimestamp() const { return priceTimestamp; }
    void setPriceTimestamp(std::int64_t value) { priceTimestamp = value; }

    // Either price is above zero and finite.
    bool hasValidPrice() const { return usable(advertiserPrice) || usable(strategyPrice); }
    // The advertiser's price when above zero and finite, whatever the strategy's; else the strategy's under the
    // same rule; else 0. Never NaN or infinite.
    double getEffectivePrice() const {
        if (usable(advertiserPrice)) return advertiserPrice;
        if (usable(strategyPrice)) return strategyPrice;
        return 0;
    }

    std::string description() const;
    std::string toString() const { return description(); }

private:
    // Above zero and below infinity; NaN fails both. Inline: the winner choice asks it of every candidate.
    static bool usable(double price) { return price > 0 && price < kInfinity; }
    static constexpr double kInfinity = __builtin_huge_val();
};

}  // namespace qor
