// Internal: one supplier row of the older, Android-style strategy model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/platform/json/JsonValue.h"

namespace qor {

// One supplier row of the older, Android-style strategy model: ids, channel tag, timings, prices and the state
// of its latest bidding. The identity of a row is its supplier placement id (`adSpotId`): equality looks at that
// alone, while ordering puts the smallest priority number first and, within one priority, the highest price,
// then the highest ecpm. No lock: callers serialise use of one instance.
class SdkSupplier {
public:
    SdkSupplier() = default;
    virtual ~SdkSupplier() = default;

    std::int64_t getId() const { return id_; }
    void setId(std::int64_t value) { id_ = value; }
    const std::string& getMediaSiteId() const { return mediaSiteId_; }
    void setMediaSiteId(std::string value) { mediaSiteId_ = std::move(value); }
    std::int64_t getUpstreamId() const { return upstreamId_; }
    void setUpstreamId(std::int64_t value) { upstreamId_ = value; }
    const std::string& getAdSpotId() const { return adSpotId_; }
    void setAdSpotId(std::string value) { adSpotId_ = std::move(value); }
    const std::string& getTag() const { return tag_; }
    void setTag(std::string value) { tag_ = std::move(value); }
    std::int64_t getAdType() const { return adType_; }
    void setAdType(std::int64_t value) { adType_ = value; }
    std::int64_t getExposureTime() const { return exposureTime_; }
    void setExposureTime(std::int64_t value) { exposureTime_ = value; }
    std::int64_t getParallelType() const { return parallelType_; }
    void setParallelType(std::int64_t value) { parallelType_ = value; }
    std::int64_t getAdBusiness() const { return adBusiness_; }
    void setAdBusiness(std::int64_t value) { adBusiness_ = value; }
    float getEcpm() const { return ecpm_; }
    void setEcpm(float value) { ecpm_ = value; }
    std::int64_t getPriority() const { return priority_; }
    void setPriority(std::int64_t value) { priority_ = value; }
    std::int64_t getCacheTime() const { return cacheTime_; }
    void setCacheTime(std::int64_t value) { cacheTime_ = value; }
    std::int64_t getTimeOut() const { return timeOut_; }
    void setTimeOut(std::int64_t value) { timeOut_ = value; }
    std::int64_t getDistributionRatio() const { return distributionRatio_; }
    void setDistributionRatio(std::int64_t value) { distributionRatio_ = value; }
    std::int64_t getTime() const { return time_; }
    void setTime(std::int64_t value) { time_ = value; }
    std::int64_t getSs() const { return ss_; }
    void setSs(std::int64_t value) { ss_ = value; }
    std::int64_t getInteractionType() const { return interactionType_; }
    void setInteractionType(std::int64_t value) { interactionType_ = value; }
    double getTa() const { return ta_; }
    void setTa(double value) { ta_ = value; }
    const std::string& getAppId() const { return appId_; }
    void setAppId(std::string value) { appId_ = std::move(value); }
    std::int64_t getIndex() const { return index_; }
    void setIndex(std::int64_t value) { index_ = value; }
    std::int64_t getVersionTag() const { return versionTag_; }
    void setVersionTag(std::int64_t value) { versionTag_ = value; }
    const std::string& getRuleTag() const { return ruleTag_; }
    void setRuleTag(std::string value) { ruleTag_ = std::move(value); }
    std::int64_t getAdStatus() const { return adStatus_; }
    void setAdStatus(std::int64_t value) { adStatus_ = value; }
    std::int64_t getDisplayedTime() const { return displayedTime_; }
    void setDisplayedTime(std::int64_t value) { displayedTime_ = value; }
    bool isRemoveAfterDisplayed() const { return removeAfterDisplayed_; }
    void setRemoveAfterDisplayed(bool value) { removeAfterDisplayed_ = value; }
    std::int64_t getMediaPrice() const { return mediaPrice_; }
    void setMediaPrice(std::int64_t value) { mediaPrice_ = value; }
    double getPrice() const { return price_; }
    void setPrice(double value) { price_ = value; }
    std::int64_t getBiddingPrice() const { return biddingPrice_; }
    void setBiddingPrice(std::int64_t value) { biddingPrice_ = value; }
    bool isBiddingWinner() const { return biddingWinner_; }
    void setBiddingWinner(bool value) { biddingWinner_ = value; }
    const std::string& getBiddingRequestId() const { return biddingRequestId_; }
    void setBiddingRequestId(std::string value) { biddingRequestId_ = std::move(value); }
    std::int64_t getBiddingTimestamp() const { return biddingTimestamp_; }
    void setBiddingTimestamp(std::int64_t value) { biddingTimestamp_ = value; }

    const std::optional<platform::JsonObject>& getAdvJsonData() const { return advJsonData_; }
    // Stores the advertiser's data; a numeric "price" in it also becomes the row's price.
    void setAdvJsonData(std::optional<platform::JsonObject> data);

    // The latest bidding's request id, else the request time stamp, else the current epoch milliseconds.
    std::string getRequestId() const;
    // The bidding price when above 0, else the price, else the ecpm, each cut toward zero (clamped to the
    // 64-bit range; a price that is not a number counts as 0).
    std::int64_t getUnifiedPrice() const;
    // Business type 2 with one of the bidding channels csj, gdt, ks, ylh, jd (any case, not trimmed).
    bool supportsBidding() const;
    bool hasBiddingInfo() const;
    void resetBiddingState();
    // Whether the cache period has passed since `time`; `now` is in the unit of `time`. The difference
    // saturates instead of overflowing.
    bool isDue(std::int64_t now) const;

    std::string description() const;
    std::string toString() const { return description(); }

    friend bool operator==(const SdkSupplier& a, const SdkSupplier& b) { return a.adSpotId_ == b.adSpotId_; }
    // A strict weak ordering: a price or ecpm that is not a number sorts after every number.
    friend bool operator<(const SdkSupplier& a, const SdkSupplier& b);
    friend bool operator<=(const SdkSupplier& a, const SdkSupplier& b) { return !(b < a); }
    friend bool operator>(const SdkSupplier& a, const SdkSupplier& b) { return b < a; }
    friend bool operator>=(const SdkSupplier& a, const SdkSupplier& b) { return !(a < b); }

private:
    std::int64_t id_ = 0;
    std::string mediaSiteId_;
    std::int64_t upstreamId_ = 0;
    std::string adSpotId_;
    std::string tag_;
    std::int64_t adType_ = 0;
    std::int64_t exposureTime_ = 0;
    std::int64_t parallelType_ = 0;
    std::int64_t adBusiness_ = 0;
    float ecpm_ = 0;
    std::int64_t priority_ = 0;
    std::int64_t cacheTime_ = 0;
    std::int64_t timeOut_ = 0;
    std::int64_t distributionRatio_ = 0;
    std::int64_t time_ = 0;
    std::int64_t ss_ = 0;
    std::int64_t interactionType_ = 1;
    double ta_ = 0;
    std::string appId_;
    std::int64_t index_ = -1;
    std::int64_t versionTag_ = -1;
    std::string ruleTag_;
    std::int64_t adStatus_ = -1;
    std::int64_t displayedTime_ = 0;
    bool removeAfterDisplayed_ = false;
    std::int64_t mediaPrice_ = 0;
    double price_ = 0;
    std::int64_t biddingPrice_ = 0;
    bool biddingWinner_ = false;
    std::string biddingRequestId_;
    std::int64_t biddingTimestamp_ = 0;
    std::optional<platform::JsonObject> advJsonData_;
};

}  // namespace qor
