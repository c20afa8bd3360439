// Internal: the network part of the older request description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/network/AdRequest.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

struct QORConfiguration;

// The network part of the older request description. Its conversion sends the connection type only.
class NetworkModel {
public:
    NetworkModel() = default;
    explicit NetworkModel(const NetworkInfo& info) { populate(info); }

    std::int64_t getConnection_type() const { return connectionType_; }
    void setConnection_type(std::int64_t value) { connectionType_ = value; }
    const std::string& getIp() const { return ip_; }
    void setIp(std::string value) { ip_ = std::move(value); }
    const std::string& getIpv6() const { return ipv6_; }
    void setIpv6(std::string value) { ipv6_ = std::move(value); }
    std::int64_t getCarrier() const { return carrier_; }
    void setCarrier(std::int64_t value) { carrier_ = value; }

    // When the consent (of the configuration, else of the legacy defaults, which allow nothing) allows ad
    // requests: the observed connection type and the host's own addresses; otherwise nothing. Never a carrier.
    void initialize(IgnoredContext context, const std::optional<QORConfiguration>& config);
    void populate(const NetworkInfo& info);
    // The connection type; no addresses and no carrier.
    NetworkInfo toNetworkInfo() const;

private:
    std::int64_t connectionType_ = 0;
    std::string ip_;
    std::string ipv6_;
    std::int64_t carrier_ = 0;
};

}  // namespace qor
