// Internal: tracking and location authorisation for ad requests.
#pragma once

#include "qor/diagnostics/QORLocationAuthorizationStatus.h"
#include "qor/diagnostics/QORTrackingAuthorizationStatus.h"

namespace qor {

// Tracking and location authorisation, and whether the advertising identifier and the location may be used.
class PrivacyPermissionProvider {
public:
    virtual ~PrivacyPermissionProvider() = default;
    virtual QORTrackingAuthorizationStatus trackingAuthorizationStatus() = 0;
    virtual bool canAccessIDFA() = 0;
    virtual QORLocationAuthorizationStatus locationAuthorizationStatus() = 0;
    virtual bool canUploadLocation() = 0;

    QORTrackingAuthorizationStatus attStatus() { return trackingAuthorizationStatus(); }
    bool locationAuthorized() { return canUploadLocation(); }
};

}  // namespace qor
