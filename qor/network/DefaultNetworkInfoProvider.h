// Internal: the network block, as far as consent allows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qor/network/NetworkInfoProvider.h"

namespace qor {

// The network block: when the consent allows ad requests, the connection type and the host's own IP addresses
// from the media request data; otherwise nothing at all (the path is not even read). No carrier is ever sent.
class DefaultNetworkInfoProvider final : public NetworkInfoProvider {
public:
    using ConnectionTypeResolver = std::function<std::int64_t()>;

    // Keeps the connection type resolver (the shared path observer's when none is given); drops the others.
    explicit DefaultNetworkInfoProvider(ConnectionTypeResolver connectionTypeResolver = {},
                                        std::function<std::int64_t()> carrierResolver = {},
                                        std::function<std::optional<std::string>()> ipv4Resolver = {},
                                        std::function<std::optional<std::string>()> ipv6Resolver = {});

    NetworkInfo makeNetworkInfo(const QORConfiguration& config) override;

private:
    ConnectionTypeResolver connectionTypeResolver_;
};

}  // namespace qor
