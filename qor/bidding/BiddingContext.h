// Internal: what is known about one bidding request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"

namespace qor {

class SdkSupplier;

// What is known about one bidding request: supplier, floor (fen), time, user, device, network and extras. Made by
// its Builder, which keeps writing into the context it built. No lock.
class BiddingContext {
public:
    class Builder {
    public:
        Builder();

        Builder& setSupplier(std::shared_ptr<SdkSupplier> supplier);
        Builder& setBidFloor(std::int64_t bidFloor);
        Builder& setTimestamp(std::int64_t timestamp);
        Builder& setUserId(std::optional<std::string> userId);
        Builder& setDeviceId(std::optional<std::string> deviceId);
        Builder& setNetworkType(std::optional<std::string> networkType);
        // No value removes the key.
        Builder& addExtraData(std::string key, std::optional<platform::JsonValue> value);
        // The same context every time; later setters still change it.
        std::shared_ptr<BiddingContext> build() const { return context_; }

    private:
        std::shared_ptr<BiddingContext> context_;
    };

    const std::shared_ptr<SdkSupplier>& getSupplier() const { return supplier_; }
    std::int64_t getBidFloor() const { return bidFloor_; }
    std::int64_t getTimestamp() const { return timestamp_; }
    const std::optional<std::string>& getUserId() const { return userId_; }
    const std::optional<std::string>& getDeviceId() const { return deviceId_; }
    const std::optional<std::string>& getNetworkType() const { return networkType_; }
    std::optional<platform::JsonValue> getExtraData(std::string_view key) const;

    // "supplier" (the supplier's tag), "bidFloor", "timestamp", "userId", "deviceId" and "networkType", null where
    // absent, then every extra entry, which replaces a fixed key of the same name.
    platform::JsonObject toMap() const;

private:
    BiddingContext() = default;

    std::shared_ptr<SdkSupplier> supplier_;
    std::int64_t bidFloor_ = 0;
    std::int64_t timestamp_ = 0;
    std::optional<std::string> userId_;
    std::optional<std::string> deviceId_;
    std::optional<std::string> networkType_;
    platform::JsonObject extraData_;
};

}  // namespace qor
