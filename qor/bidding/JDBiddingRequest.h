// Internal: the request of JD's server bidding, declared but never sent.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qor {

// The request of JD's server bidding, which the SDK declares but does not integrate: nothing in the SDK builds
// or sends one. Immutable; made through its Builder.
class JDBiddingRequest {
public:
    class Builder {
    public:
        Builder() = default;
        Builder& setAdSpotId(std::optional<std::string> value) {
            adSpotId_ = std::move(value);
            return *this;
        }
        Builder& setAppId(std::optional<std::string> value) {
            appId_ = std::move(value);
            return *this;
        }
        Builder& setBidFloor(double value) {
            bidFloor_ = value;
            return *this;
        }
        // A new request with the builder's values; the builder stays usable.
        std::shared_ptr<JDBiddingRequest> build() const {
            return std::shared_ptr<JDBiddingRequest>(new JDBiddingRequest(adSpotId_, appId_, bidFloor_));
        }

    private:
        std::optional<std::string> adSpotId_;
        std::optional<std::string> appId_;
        double bidFloor_ = 0;
    };

    const std::optional<std::string>& getAdSpotId() const { return adSpotId_; }
    const std::optional<std::string>& getAppId() const { return appId_; }
    double getBidFloor() const { return bidFloor_; }

private:
    JDBiddingRequest(std::optional<std::string> adSpotId, std::optional<std::string> appId, double bidFloor)
        : adSpotId_(std::move(adSpotId)), appId_(std::move(appId)), bidFloor_(bidFloor) {}

    const std::optional<std::string> adSpotId_;
    const std::optional<std::string> appId_;
    const double bidFloor_;
};

}  // namespace qor
