// The SDK object's interstitial load. It lives with the interstitial format because the SDK object knows formats
// only by name.
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/formats/interstitial/QORInterstitialAdLoader.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {

void QORSdk::loadInterstitialAd(const QORInterstitialAdLoadRequest& request,
                                InterstitialLoadCompletion completion) {
    constexpr const char* kOperation = "loadInterstitialAd";
    bool initialized = false;
    std::optional<QORError> storedError;
    {
        std::lock_guard guard(lock_);
        initialized = fields_->adRequestService != nullptr;
        storedError = fields_->initializationError;
    }
    if (!initialized) {
        if (completion) {
            completion(QORInterstitialAdLoadResult{
                QORInterstitialAdLoadStatus::sdkNotInitialized, request, std::nullopt, std::nullopt,
                storedError ? std::move(*storedError) : sdk_errors::notInitialized(kOperation),
                QORTraceGenerator::makeRequestId(), QORTraceGenerator::makeTraceId(), 0});
        }
        return;
    }
    QORRequestContext context{QORErrorModule::sdk, kOperation, QORTraceGenerator::makeTraceId(),
                              QORTraceGenerator::makeRequestId(), platform::Clock::current()->now()};
    QORInterstitialAdLoader loader(context, makeLoadAdAction(request.toAdLoadRequest(), context));
    loader.load(request, std::move(completion));
}

}  // namespace qor
