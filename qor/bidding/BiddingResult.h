// Internal: the outcome of one bidding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/json/JsonValue.h"

namespace qor {

class AdInfo;
class SdkSupplier;

// The outcome of one bidding: the winning ad or supplier, the winning price and the prices behind it, when it
// was decided, whether it counts, and free-form extras. A mutable record with one owner at a time and no lock,
// shared by reference (std::shared_ptr). The fields are its properties and set nothing else; the set... methods
// named below keep the extras in step ("winnerAd" holds the winning AdInfo, "biddingTime" the time).
class BiddingResult {
public:
    // valid when there is a winner or the price is above zero; adId and platformCode come from the winner.
    BiddingResult(std::shared_ptr<AdInfo> winnerAd, std::optional<std::string> requestId, double winningPrice,
                  std::int64_t biddingTime);
    // The supplier's request id and the price, decided now; platformCode is the supplier's tag.
    BiddingResult(std::shared_ptr<SdkSupplier> supplier, std::int64_t price);
    // As above at the supplier's unified price (0 without a supplier).
    explicit BiddingResult(std::shared_ptr<SdkSupplier> supplier);

    std::shared_ptr<AdInfo> winnerAd;
    std::optional<std::string> requestId;
    double winningPrice = 0;
    std::int64_t biddingTime = 0;
    bool valid = false;
    std::int64_t responseTime = 0;
    std::int64_t timestamp = 0;
    std::optional<std::string> materialUrl;
    std::optional<std::string> clickUrl;
    std::optional<std::string> adId;
    std::optional<std::string> platformCode;
    std::int64_t adOwnerPrice = 0;
    std::int64_t strategyPrice = 0;
    std::optional<std::string> errorMessage;
    std::shared_ptr<SdkSupplier> supplier;
    std::optional<platform::JsonObject> adData;
    std::optional<platform::JsonObject> extendedInfo;
    platform::JsonObject extraData;

    // winnerAd, else an AdInfo kept under the extra "winnerAd".
    std::shared_ptr<AdInfo> getWinnerAd() const;
    // A present ad is also kept as extra "winnerAd" and sets adId, platformCode and valid; null only removes the
    // extra.
    void setWinnerAd(std::shared_ptr<AdInfo> ad);
    const std::optional<std::string>& getRequestId() const { return requestId; }
    void setRequestId(std::optional<std::string> value) { requestId = std::move(value); }
    // getFinalPrice() as a float.
    double getWinningPrice() const { return static_cast<double>(getFinalPrice()); }
    void setWinningPrice(double value) { winningPrice = value; }
    // adOwnerPrice when above 0, else strategyPrice when above 0, else winningPrice cut toward zero.
    std::int64_t getFinalPrice() const;
    // winningPrice cut toward zero (NaN 0, beyond the 64-bit range clamped).
    std::int64_t getPrice() const;
    void setPrice(std::int64_t value) { winningPrice = static_cast<double>(value); }
    // The extra "biddingTime" when it is an integer, else the field.
    std::int64_t getBiddingTime() const;
    void setBiddingTime(std::int64_t time);
    bool isValid() const { return valid; }
    void setValid(bool value) { valid = value; }
    void setInvalid() { valid = false; }
    std::int64_t getResponseTime() const { return responseTime; }
    void setResponseTime(std::int64_t value) { responseTime = value; }
    std::int64_t getTimestamp() const { return timestamp; }
    void setTimestamp(std::int64_t value) { timestamp = value; }
    const std::optional<std::string>& getMaterialUrl() const { return materialUrl; }
    void setMaterialUrl(std::optional<std::string> value) { materialUrl = std::move(value); }
    const std::optional<std::string>& getClickUrl() const { return clickUrl; }
    void setClickUrl(std::optional<std::string> value) { clickUrl = std::move(value); }
    const std::optional<std::string>& getAdId() const { return adId; }
    void setAdId(std::optional<std::string> value) { adId = std::move(value); }
    const std::optional<std::string>& getPlatformCode() const { return platformCode; }
    void setPlatformCode(std::optional<std::string> value) { platformCode = std::move(value); }
    const std::optional<std::string>& getErrorMessage() const { return errorMessage; }
    void setErrorMessage(std::optional<std::string> value) { errorMessage = std::move(value); }
    std::int64_t getAdOwnerPrice() const { return adOwnerPrice; }
    void setAdOwnerPrice(std::int64_t value) { adOwnerPrice = value; }
    std::int64_t getStrategyPrice() const { return strategyPrice; }
    void setStrategyPrice(std::int64_t value) { strategyPrice = value; }
    const std::shared_ptr<SdkSupplier>& getSupplier() const { return supplier; }
    // Also sets platformCode to the supplier's tag (absent without a supplier).
    void setSupplier(std::shared_ptr<SdkSupplier> value);
    const std::optional<platform::JsonObject>& getAdData() const { return adData; }
    void setAdData(std::optional<platform::JsonObject> value) { adData = std::move(value); }
    // Present, even when empty.
    bool hasAdData() const { return adData.has_value(); }
    const std::optional<platform::JsonObject>& getExtendedInfo() const { return extendedInfo; }
    void setExtendedInfo(std::optional<platform::JsonObject> value) { extendedInfo = std::move(value); }

    const platform::JsonObject& getExtraData() const { return extraData; }
    // Replaces the extras; an AdInfo under "winnerAd" becomes winnerAd (nothing else changes).
    void setExtraData(platform::JsonObject map);
    // An object goes to setExtraData(map); any other value is kept under "data"; none removes "data".
    void setExtraData(std::optional<platform::JsonValue> value);
    std::optional<platform::JsonValue> getExtraData(std::string_view key) const;
    // No value removes the entry.
    void putExtraData(std::string key, std::optional<platform::JsonValue> value);
    std::vector<std::string> getExtraDataKeys() const { return extraData.keys(); }
    bool hasExtraData() const { return !extraData.empty(); }

    std::string description() const;
    std::string toString() const { return description(); }
};

}  // namespace qor
