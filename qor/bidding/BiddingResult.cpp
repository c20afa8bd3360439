#include "qor/bidding/BiddingResult.h"

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingValues.h"
#include "qor/platform/text/NumberText.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

constexpr std::string_view kWinnerAdKey = "winnerAd";
constexpr std::string_view kBiddingTimeKey = "biddingTime";

std::optional<std::string> requestIdOf(const std::shared_ptr<SdkSupplier>& supplier) {
    if (supplier == nullptr) return std::nullopt;
    return supplier->getRequestId();
}

}  // namespace

BiddingResult::BiddingResult(std::shared_ptr<AdInfo> winnerAd, std::optional<std::string> requestId,
                             double winningPrice, std::int64_t biddingTime)
    : winnerAd(std::move(winnerAd)),
      requestId(std::move(requestId)),
      winningPrice(winningPrice),
      biddingTime(biddingTime),
      timestamp(TimeUtils::millisecondsTimestamp()) {
    valid = this->winnerAd != nullptr || winningPrice > 0;
    if (this->winnerAd) {
        adId = this->winnerAd->adId;
        platformCode = this->winnerAd->adSource;
        extraData.set(std::string(kWinnerAdKey), platform::JsonOpaque(this->winnerAd));
    }
    extraData.set(std::string(kBiddingTimeKey), biddingTime);
}

BiddingResult::BiddingResult(std::shared_ptr<SdkSupplier> supplier, std::int64_t price)
    : BiddingResult(nullptr, requestIdOf(supplier), static_cast<double>(price), TimeUtils::millisecondsTimestamp()) {
    if (supplier) platformCode = supplier->getTag();
    this->supplier = std::move(supplier);
}

BiddingResult::BiddingResult(std::shared_ptr<SdkSupplier> supplier)
    : BiddingResult(supplier, supplier ? supplier->getUnifiedPrice() : 0) {}

std::shared_ptr<AdInfo> BiddingResult::getWinnerAd() const {
    if (winnerAd) return winnerAd;
    if (const platform::JsonValue* kept = extraData.find(kWinnerAdKey)) return kept->asOpaque<AdInfo>();
    return nullptr;
}

void BiddingResult::setWinnerAd(std::shared_ptr<AdInfo> ad) {
    winnerAd = std::move(ad);
    if (winnerAd == nullptr) {
        extraData.erase(kWinnerAdKey);
        return;
    }
    extraData.set(std::string(kWinnerAdKey), platform::JsonOpaque(winnerAd));
    adId = winnerAd->adId;
    platformCode = winnerAd->adSource;
    valid = true;
}

std::int64_t BiddingResult::getFinalPrice() const {
    if (adOwnerPrice > 0) return adOwnerPrice;
    if (strategyPrice > 0) return strategyPrice;
    return getPrice();
}

std::int64_t BiddingResult::getPrice() const { return platform::text::saturatingInt64(winningPrice); }

std::int64_t BiddingResult::getBiddingTime() const {
    if (const platform::JsonValue* kept = extraData.find(kBiddingTimeKey); kept && kept->isInteger()) {
        return *kept->asInt64();
    }
    return biddingTime;
}

void BiddingResult::setBiddingTime(std::int64_t time) {
    biddingTime = time;
    extraData.set(std::string(kBiddingTimeKey), time);
}

void BiddingResult::setSupplier(std::shared_ptr<SdkSupplier> value) {
    supplier = std::move(value);
    platformCode = supplier ? std::optional<std::string>(supplier->getTag()) : std::nullopt;
}

void BiddingResult::setExtraData(platform::JsonObject map) {
    extraData = std::move(map);
    if (const platform::JsonValue* kept = extraData.find(kWinnerAdKey)) {
        if (auto ad = kept->asOpaque<AdInfo>()) winnerAd = std::move(ad);
    }
}

void BiddingResult::setExtraData(std::optional<platform::JsonValue> value) {
    if (!value) {
        extraData.erase("data");
    } else if (platform::JsonObject* map = value->ifObject()) {
        setExtraData(std::move(*map));
    } else {
        extraData.set("data", std::move(*value));
    }
}

std::optional<platform::JsonValue> BiddingResult::getExtraData(std::string_view key) const {
    return bidding_values::entry(extraData, key);
}

void BiddingResult::putExtraData(std::string key, std::optional<platform::JsonValue> value) {
    bidding_values::putOrRemove(extraData, std::move(key), std::move(value));
}

std::string BiddingResult::description() const {
    return "BiddingResult{platform='" + platformCode.value_or("unknown") + "', price=" + std::to_string(getPrice()) +
           ", requestId='" + requestId.value_or("") + "', isValid=" + (valid ? "true" : "false") +
           ", responseTime=" + std::to_string(responseTime) + "}";
}

}  // namespace qor
