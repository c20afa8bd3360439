// Internal: the Android-style start-up interface.
#pragma once

#include <memory>

#include "qor/core/QorInitializerRequestCallback.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

// Forward declarations are enough, as the interface uses these types only by reference or
// shared_ptr; code that touches their members needs the full headers.
class LocationHelper;
class QORSdk;
struct QORConfiguration;

// The Android-style start-up surface.
class SDKInitializer {
public:
    virtual ~SDKInitializer() = default;
    virtual void initialize(IgnoredContext context, const QORConfiguration& adConfig,
                            const std::shared_ptr<QorInitializerRequestCallback>& callback) = 0;
    // Returns a reference, so an implementation cannot answer "no manager yet" with null.
    virtual QORSdk& getAdManager() = 0;
    virtual void onLocationChanged(const std::shared_ptr<LocationHelper>& helper) = 0;
};

}  // namespace qor
