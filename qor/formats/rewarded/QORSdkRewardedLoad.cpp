// The SDK object's rewarded video load: the common steps of the loader-backed loads, then the rewarded loader.
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/formats/rewarded/QORRewardedVideoLoader.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {

void QORSdk::loadRewardedVideoAd(const QORRewardedVideoLoadRequest& request, RewardedVideoLoadCompletion completion) {
    constexpr const char* kOperation = "loadRewardedVideoAd";
    bool initialized = false;
    std::optional<QORError> storedError;
    QORRewardedVideoPolicy policy{15, false, true, true, std::nullopt};
    bool usesSDKV2Transport = false;
    {
        std::lock_guard guard(lock_);
        initialized = fields_->adRequestService != nullptr;
        storedError = fields_->initializationError;
        if (fields_->config) {
            policy = fields_->config->rewardedVideoDefaults;
            usesSDKV2Transport = fields_->config->sdkV2Enabled;
        }
    }
    if (!initialized) {
        if (completion) {
            completion(QORRewardedVideoLoadResult{
                QORRewardedVideoLoadStatus::sdkNotInitialized, request, std::nullopt, std::nullopt,
                storedError ? std::move(*storedError) : sdk_errors::notInitialized(kOperation),
                QORTraceGenerator::makeRequestId(), QORTraceGenerator::makeTraceId(), 0});
        }
        return;
    }
    QORRequestContext context{QORErrorModule::sdk, kOperation, QORTraceGenerator::makeTraceId(),
                              QORTraceGenerator::makeRequestId(), platform::Clock::current()->now()};
    QORRewardedVideoLoader loader(context, usesSDKV2Transport, makeLoadAdAction(request.toAdLoadRequest(), context));
    loader.load(request, policy, std::move(completion));
}

}  // namespace qor
