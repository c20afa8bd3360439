// Internal: the geo block, always empty: the SDK sends no location.
#pragma once

#include <memory>

#include "qor/network/GeoInfoProvider.h"
#include "qor/network/PrivacyPermissionProvider.h"

namespace qor {

// The SDK sends no location: the geo block is always zero and empty, whatever the configuration holds (its
// injected location included). The privacy provider is kept but never asked.
class DefaultGeoInfoProvider final : public GeoInfoProvider {
public:
    explicit DefaultGeoInfoProvider(std::shared_ptr<PrivacyPermissionProvider> privacyProvider)
        : privacyProvider_(std::move(privacyProvider)) {}

    GeoInfo makeGeoInfo(const QORConfiguration&) override { return GeoInfo{}; }

    const std::shared_ptr<PrivacyPermissionProvider>& privacyProvider() const { return privacyProvider_; }

private:
    std::shared_ptr<PrivacyPermissionProvider> privacyProvider_;
};

}  // namespace qor
