/*
 * Gathers connection data behind a consent check that initialize makes once; the fields hold the
 * outcome, and the conversion reads them without asking again.
 */
#include "qor/strategy/NetworkModel.h"

#include "qor/base/QORConfiguration.h"
#include "qor/network/QORNetworkPathObserver.h"
#include "qor/strategy/LegacyDefaultConfiguration.h"

namespace qor {

void NetworkModel::initialize(IgnoredContext, const std::optional<QORConfiguration>& config) {
    // A given configuration is used whole; its empty fields are not filled from the legacy
    // defaults.
    const QORConfiguration effective = config ? *config : legacyDefaultConfiguration();
    if (effective.consent.canRequestAds()) {
        connectionType_ = QORNetworkPathObserver::resolveConnectionType();
        ip_ = effective.mediaRequestData.ip;
        ipv6_ = effective.mediaRequestData.ipv6;
    } else {
        // Without this reset, a second initialize on the same model would keep the values of an
        // earlier, allowed one.
        connectionType_ = 0;
        ip_.clear();
        ipv6_.clear();
    }
    carrier_ = 0;
}

void NetworkModel::populate(const NetworkInfo& info) {
    connectionType_ = info.connectionType;
    ip_ = info.ip;
    ipv6_ = info.ipv6;
    carrier_ = info.carrier;
}

NetworkInfo NetworkModel::toNetworkInfo() const { return NetworkInfo{.connectionType = connectionType_}; }

}  // namespace qor
