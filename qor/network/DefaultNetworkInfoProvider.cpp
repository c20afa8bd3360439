/*
 * Builds the network block from a connection type resolver and the addresses in the configuration,
 * with consent tested before either is read.
 */
#include "qor/network/DefaultNetworkInfoProvider.h"

#include "qor/base/QORConfiguration.h"
#include "qor/network/QORNetworkPathObserver.h"

namespace qor {

// Calling an empty std::function throws std::bad_function_call, so the fallback is settled here
// and makeNetworkInfo can call the resolver untested.
DefaultNetworkInfoProvider::DefaultNetworkInfoProvider(ConnectionTypeResolver connectionTypeResolver,
                                                       std::function<std::int64_t()> carrierResolver,
                                                       std::function<std::optional<std::string>()> ipv4Resolver,
                                                       std::function<std::optional<std::string>()> ipv6Resolver)
    : connectionTypeResolver_(connectionTypeResolver
                                  ? std::move(connectionTypeResolver)
                                  : ConnectionTypeResolver(&QORNetworkPathObserver::resolveConnectionType)) {
    (void)carrierResolver;
    (void)ipv4Resolver;
    (void)ipv6Resolver;
}

NetworkInfo DefaultNetworkInfoProvider::makeNetworkInfo(const QORConfiguration& config) {
    NetworkInfo info;
    if (config.consent.canRequestAds()) {
        // Asked again for each permitted block, since this class keeps no earlier answer.
        info.connectionType = connectionTypeResolver_();
        info.ip = config.mediaRequestData.ip;
        info.ipv6 = config.mediaRequestData.ipv6;
    }
    return info;
}

}  // namespace qor
