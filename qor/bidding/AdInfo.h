// Internal: one loaded ad as the bidding layer sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qor/bidding/PriceInfo.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

// One loaded ad as the bidding layer sees it: identity, the supplier that delivered it, its prices, readiness
// and exposure. A mutable record with one owner at a time and no lock, shared by reference (std::shared_ptr).
// The fields are its properties and set nothing else; the set... methods named below keep related fields in step.
class AdInfo {
public:
    // loadTime and timestamp are one reading of the clock; supplierName follows adSource.
    AdInfo(std::optional<std::string> adId, std::optional<std::string> adSource);
    // adSource and supplierName are the supplier name; a price record in fen and CNY is attached with the price as
    // the advertiser's, taken at a second reading of the clock.
    AdInfo(std::string adId, std::string mediaSiteId, std::string supplierName, double price);

    std::optional<std::string> adId;
    std::optional<std::string> adSource;
    std::optional<std::string> adType;
    std::shared_ptr<PriceInfo> priceInfo;
    std::optional<std::string> requestId;
    std::int64_t loadTime = 0;
    std::optional<std::string> supplierName;
    // A directly set price; overrides priceInfo when above zero.
    double price = 0;
    std::int64_t timestamp = 0;
    bool ready = false;
    platform::JsonObject extraData;
    std::optional<std::string> mediaSiteId;
    std::optional<std::string> upstreamCode;
    bool exposed = false;
    // Epoch milliseconds; 0 until shown.
    std::int64_t exposureTime = 0;
    std::optional<std::string> exposureId;

    const std::optional<std::string>& getAdId() const { return adId; }
    void setAdId(std::optional<std::string> value) { adId = std::move(value); }
    const std::optional<std::string>& getAdSource() const { return adSource; }
    // Also fills an absent supplierName.
    void setAdSource(std::optional<std::string> value);
    const std::optional<std::string>& getAdType() const { return adType; }
    void setAdType(std::optional<std::string> value) { adType = std::move(value); }
    const std::shared_ptr<PriceInfo>& getPriceInfo() const { return priceInfo; }
    // A price of 0 or below takes the new record's effective price when that is above zero.
    void setPriceInfo(std::shared_ptr<PriceInfo> value);
    const std::optional<std::string>& getRequestId() const { return requestId; }
    void setRequestId(std::optional<std::string> value) { requestId = std::move(value); }
    std::int64_t getLoadTime() const { return loadTime; }
    void setLoadTime(std::int64_t value) { loadTime = value; }
    // supplierName, else adSource.
    const std::optional<std::string>& getSupplierName() const { return supplierName ? supplierName : adSource; }
    // Also fills an absent adSource.
    void setSupplierName(std::optional<std::string> value);
    // price when above zero, else the effective price of priceInfo, else 0.
    double getPrice() const;
    void setPrice(double value) { price = value; }
    std::int64_t getTimestamp() const { return timestamp; }
    void setTimestamp(std::int64_t value) { timestamp = value; }
    bool isReadyAd() const { return ready; }
    bool isReady() const { return ready; }
    void setReady(bool value) { ready = value; }
    const platform::JsonObject& getExtraData() const { return extraData; }
    void setExtraData(platform::JsonObject value) { extraData = std::move(value); }
    const std::optional<std::string>& getMediaSiteId() const { return mediaSiteId; }
    void setMediaSiteId(std::optional<std::string> value) { mediaSiteId = std::move(value); }
    const std::optional<std::string>& getUpstreamCode() const { return upstreamCode; }
    void setUpstreamCode(std::optional<std::string> value) { upstreamCode = std::move(value); }
    bool isExposedAd() const { return exposed; }
    bool isExposed() const { return exposed; }
    // The flag only; exposureTime is left alone.
    void setExposed(bool value) { exposed = value; }
    std::int64_t getExposureTime() const { return exposureTime; }
    void setExposureTime(std::int64_t value) { exposureTime = value; }
    const std::optional<std::string>& getExposureId() const { return exposureId; }
    void setExposureId(std::optional<std::string> value) { exposureId = std::move(value); }

    // exposed, at the current time.
    void markAsExposed();
    // Ready, with a price record that holds a valid price.
    bool isEligibleForBidding() const;

    std::string description() const;
    std::string toString() const { return description(); }
};

}  // namespace qor
