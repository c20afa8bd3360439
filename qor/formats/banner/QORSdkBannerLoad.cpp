// The SDK object's banner load. It lives with the banner format because the SDK object knows formats only by
// name.
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/formats/banner/QORBannerAdLoader.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {

void QORSdk::loadBannerAd(const QORBannerAdLoadRequest& request, BannerLoadCompletion completion) {
    constexpr const char* kOperation = "loadBannerAd";
    bool initialized = false;
    std::optional<QORError> storedError;
    std::optional<QORBannerRefreshPolicy> configDefault;
    {
        std::lock_guard guard(lock_);
        initialized = fields_->adRequestService != nullptr;
        storedError = fields_->initializationError;
        if (fields_->config) configDefault = fields_->config->bannerRefreshDefaults;
    }
    if (!initialized) {
        if (completion) {
            completion(QORBannerAdLoadResult{
                QORBannerAdLoadStatus::sdkNotInitialized, request, std::nullopt, std::nullopt,
                storedError ? std::move(*storedError) : sdk_errors::notInitialized(kOperation),
                QORTraceGenerator::makeRequestId(), QORTraceGenerator::makeTraceId(), 0});
        }
        return;
    }
    const QORBannerRefreshPolicy refreshPolicy =
        request.refreshPolicy ? *request.refreshPolicy : configDefault.value_or(QORBannerRefreshPolicy());
    QORRequestContext context{QORErrorModule::sdk, kOperation, QORTraceGenerator::makeTraceId(),
                              QORTraceGenerator::makeRequestId(), platform::Clock::current()->now()};
    QORBannerAdLoader loader(context, makeLoadAdAction(request.toAdLoadRequest(), context));
    loader.load(request, refreshPolicy, std::move(completion));
}

}  // namespace qor
