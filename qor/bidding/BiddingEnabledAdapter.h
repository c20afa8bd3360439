// Internal: the base of a supplier adapter that takes part in bidding.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"

namespace qor {

class AdInfo;
class BiddingResult;
class PriceInfo;

// The base of a supplier adapter that takes part in bidding. A platform's adapter overrides extractPriceInfo,
// executeExposure and getAdSourceName; the base answers neutrally (no price, no exposure, "unknown") and offers
// the readers and log lines such an adapter needs. Stateless: any thread may call.
//
// A platform's loaded ad arrives as a loosely typed value; a host's own ad object travels in it as a JsonOpaque.
class BiddingEnabledAdapter {
public:
    static constexpr std::string_view TAG = "BiddingEnabledAdapter";

    BiddingEnabledAdapter() = default;
    virtual ~BiddingEnabledAdapter() = default;

    // No price: both prices 0, in fen and CNY, taken now.
    virtual std::shared_ptr<PriceInfo> extractPriceInfo(const platform::JsonValue& ad);
    // Through extractPriceInfo, so an override decides.
    virtual bool hasValidBiddingPrice(const platform::JsonValue& ad);
    virtual void executeExposure(const std::shared_ptr<AdInfo>& adInfo, const std::shared_ptr<BiddingResult>& result);
    virtual std::string getAdSourceName();
    // A record in fen and CNY taken now; logs its creation.
    virtual std::shared_ptr<PriceInfo> createPriceInfo(double advertiserPrice, double strategyPrice);
    // Above zero and finite.
    virtual bool isValidPrice(double price);
    // The entry as a float: a number as it is, a flag as 1 or 0, a text read whole in the C locale the way strtod
    // reads it (hexadecimal, "inf" and "nan" included; no leading blank, nothing left over). The default
    // otherwise, and when the map, the key or the entry is missing.
    virtual double getDoubleFromMap(const platform::JsonObject* map, std::optional<std::string_view> key,
                                    double defaultValue);
    // The entry's general description (a text as it is, a number in its shortest form); the default when the
    // map, the key or the entry is missing.
    virtual std::string getStringFromMap(const platform::JsonObject* map, std::optional<std::string_view> key,
                                         std::string defaultValue);
    virtual void logPriceExtraction(std::string_view source, double advertiserPrice, double strategyPrice);
    // The price shown is the result's owner price when at least 1, else its strategy price when at least 1, else
    // its winning price cut toward zero.
    virtual void logExposureExecution(const std::shared_ptr<AdInfo>& adInfo,
                                      const std::shared_ptr<BiddingResult>& result);
};

}  // namespace qor
