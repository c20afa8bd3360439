// The SDK object's rewarded video load: the common steps of the loads with a loader of their own, then the
// rewarded loader with the configuration's rewarded defaults and second-generation switch.
#include <utility>

#include "qor/formats/QORLoaderBackedLoad.h"
#include "qor/formats/rewarded/QORRewardedVideoLoader.h"

namespace qor {

void QORSdk::loadRewardedVideoAd(const QORRewardedVideoLoadRequest& request, RewardedVideoLoadCompletion completion) {
    QORRewardedVideoPolicy policy{.skipAfterSeconds = 15,
                                  .autoCloseAfterReward = false,
                                  .skipEnabled = true,
                                  .rewardOnVideoComplete = true,
                                  .maxRewardPerSession = std::nullopt};
    bool usesSDKV2Transport = false;
    auto context = beginLoaderBackedLoad<QORRewardedVideoLoadResult>(
        "loadRewardedVideoAd", request, completion, [&](const QORConfiguration& configuration) {
            policy = configuration.rewardedVideoDefaults;
            usesSDKV2Transport = configuration.sdkV2Enabled;
        });
    if (!context) return;
    auto shared = std::make_shared<const QORRequestContext>(std::move(*context));
    QORRewardedVideoLoader loader(shared, usesSDKV2Transport, makeLoadAdAction(request.toAdLoadRequest(), shared));
    loader.load(request, policy, std::move(completion));
}

}  // namespace qor
