/*
 * Fills a request context through its builder and turns it into a JSON object. The builder
 * allocates the context up front, and its setters write straight into that shared object, in any
 * order, with the last value winning. Fields that were not set keep their defaults, and toMap()
 * builds a new object on each call.
 */
#include "qor/bidding/BiddingContext.h"

#include "qor/bidding/BiddingValues.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

namespace {

// A default JsonValue is JSON null, so an absent text keeps its key in the map.
platform::JsonValue orNull(const std::optional<std::string>& text) {
    return text ? platform::JsonValue(*text) : platform::JsonValue();
}

}  // namespace

// Uses new because the context's constructor is private: the nested Builder may call it,
// std::make_shared may not.
BiddingContext::Builder::Builder() : context_(new BiddingContext()) {}

BiddingContext::Builder& BiddingContext::Builder::setSupplier(std::shared_ptr<SdkSupplier> supplier) {
    context_->supplier_ = std::move(supplier);
    return *this;
}

BiddingContext::Builder& BiddingContext::Builder::setBidFloor(std::int64_t bidFloor) {
    context_->bidFloor_ = bidFloor;
    return *this;
}

BiddingContext::Builder& BiddingContext::Builder::setTimestamp(std::int64_t timestamp) {
    context_->timestamp_ = timestamp;
    return *this;
}

BiddingContext::Builder& BiddingContext::Builder::setUserId(std::optional<std::string> userId) {
    context_->userId_ = std::move(userId);
    return *this;
}

BiddingContext::Builder& BiddingContext::Builder::setDeviceId(std::optional<std::string> deviceId) {
    context_->deviceId_ = std::move(deviceId);
    return *this;
}

BiddingContext::Builder& BiddingContext::Builder::setNetworkType(std::optional<std::string> networkType) {
    context_->networkType_ = std::move(networkType);
    return *this;
}

BiddingContext::Builder& BiddingContext::Builder::addExtraData(std::string key,
                                                               std::optional<platform::JsonValue> value) {
    bidding_values::putOrRemove(context_->extraData_, std::move(key), std::move(value));
    return *this;
}

std::optional<platform::JsonValue> BiddingContext::getExtraData(std::string_view key) const {
    return bidding_values::entry(extraData_, key);
}

platform::JsonObject BiddingContext::toMap() const {
    platform::JsonObject map;
    // The supplier may be unset, so it is tested before getTag() is called.
    map.set("supplier", supplier_ ? platform::JsonValue(supplier_->getTag()) : platform::JsonValue());
    map.set("bidFloor", bidFloor_);
    map.set("timestamp", timestamp_);
    map.set("userId", orNull(userId_));
    map.set("deviceId", orNull(deviceId_));
    map.set("networkType", orNull(networkType_));
    // Must come last for extras to win: with a floor of 100 and an extra "bidFloor" of 5, the map
    // says 5 while getBidFloor() still returns 100.
    for (const auto& [key, value] : extraData_) map.set(key, value);
    return map;
}

}  // namespace qor
