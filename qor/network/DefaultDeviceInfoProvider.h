// Internal: the device block from the host's consent-filtered data.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "qor/network/DeviceInfoProvider.h"
#include "qor/network/PrivacyPermissionProvider.h"
#include "qor/network/UserAgentProvider.h"

namespace qor {

// The device block from the host's consent-filtered media request data, the main screen and the operating
// system's version; the SDK gathers no identifier of its own and applies no consent test beyond the filtering
// the configuration already did.
class DefaultDeviceInfoProvider final : public DeviceInfoProvider {
public:
    DefaultDeviceInfoProvider() = default;
    // None of the arguments is kept.
    DefaultDeviceInfoProvider(std::shared_ptr<PrivacyPermissionProvider> privacyProvider,
                              std::shared_ptr<UserAgentProvider> userAgentProvider,
                              std::function<std::string()> advertisingIdentifier) {
        (void)privacyProvider;
        (void)userAgentProvider;
        (void)advertisingIdentifier;
    }

    // Any thread: the screen is read from the platform's thread-safe record.
    DeviceInfo makeDeviceInfo(const QORConfiguration& config) override;
    // Every field written, so a block reused from an earlier request keeps nothing of it.
    void fillDeviceInfo(const QORConfiguration& config, DeviceInfo& info) override;
};

}  // namespace qor
