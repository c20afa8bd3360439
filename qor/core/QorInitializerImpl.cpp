/*
 * Forwards the Android-style calls to the one shared QORSdk, so separate instances act on the same
 * SDK.
 */
#include "qor/core/QorInitializerImpl.h"

#include "qor/base/QORConfiguration.h"
#include "qor/core/QORSdk.h"

namespace qor {

void QorInitializerImpl::initSDK(IgnoredContext, const QORConfiguration& adConfig,
                                 const std::shared_ptr<QorInitializerRequestCallback>& callback) {
    QORSdk::shared().initialize(adConfig, callback);
}

void QorInitializerImpl::initialize(IgnoredContext context, const QORConfiguration& adConfig,
                                    const std::shared_ptr<QorInitializerRequestCallback>& callback) {
    // Goes through initSDK, so both entry points start the SDK in the same way.
    initSDK(context, adConfig, callback);
}

QORSdk& QorInitializerImpl::getAdManager() { return QORSdk::shared(); }

// Only reaches for the shared object and drops the result; no location is passed on.
void QorInitializerImpl::onLocationChanged(const std::shared_ptr<LocationHelper>&) { (void)QORSdk::shared(); }

void QorInitializerImpl::shutdown() { QORSdk::shared().shutdown(); }

}  // namespace qor
