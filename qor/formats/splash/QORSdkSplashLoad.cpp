// The SDK object's splash load. It lives with the splash format because the SDK object knows formats only by
// name.
#include <utility>

#include "qor/base/QORConfiguration.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/formats/splash/QORSplashAdLoader.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {

void QORSdk::loadSplashAd(const QORSplashAdLoadRequest& request, SplashLoadCompletion completion) {
    constexpr const char* kOperation = "loadSplashAd";
    bool initialized = false;
    std::optional<QORError> storedError;
    std::optional<double> autoCloseSeconds;
    {
        std::lock_guard guard(lock_);
        initialized = fields_->adRequestService != nullptr;
        storedError = fields_->initializationError;
        if (fields_->config) autoCloseSeconds = fields_->config->splashPlusAutoCloseSeconds();
    }
    if (!initialized) {
        if (completion) {
            completion(QORSplashAdLoadResult{
                QORSplashAdLoadStatus::sdkNotInitialized, request, std::nullopt, std::nullopt,
                storedError ? std::move(*storedError) : sdk_errors::notInitialized(kOperation),
                QORTraceGenerator::makeRequestId(), QORTraceGenerator::makeTraceId(), 0});
        }
        return;
    }
    QORSplashAdLoadRequest prepared = request;
    if (autoCloseSeconds) prepared.showTimeout = *autoCloseSeconds;
    prepared.allowMainAssetClick = false;
    QORRequestContext context{QORErrorModule::sdk, kOperation, QORTraceGenerator::makeTraceId(),
                              QORTraceGenerator::makeRequestId(), platform::Clock::current()->now()};
    QORSplashAdLoader loader(context, makeLoadAdAction(prepared.toAdLoadRequest(), context));
    loader.load(prepared, std::move(completion));
}

}  // namespace qor
