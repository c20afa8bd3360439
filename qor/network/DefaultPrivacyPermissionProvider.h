// Internal: the permissions the SDK has, none of its own.
#pragma once

#include "qor/network/PrivacyPermissionProvider.h"

namespace qor {

// The SDK asks for no permission of its own: tracking and location are unavailable and neither the advertising
// identifier nor the location is used.
class DefaultPrivacyPermissionProvider final : public PrivacyPermissionProvider {
public:
    QORTrackingAuthorizationStatus trackingAuthorizationStatus() override {
        return QORTrackingAuthorizationStatus::unavailable;
    }
    bool canAccessIDFA() override { return false; }
    QORLocationAuthorizationStatus locationAuthorizationStatus() override {
        return QORLocationAuthorizationStatus::unavailable;
    }
    bool canUploadLocation() override { return false; }
};

}  // namespace qor
