// The SDK object's interstitial load: the common steps of the loads with a loader of their own, then the
// interstitial loader.
#include <utility>

#include "qor/formats/QORLoaderBackedLoad.h"
#include "qor/formats/interstitial/QORInterstitialAdLoader.h"

namespace qor {

void QORSdk::loadInterstitialAd(const QORInterstitialAdLoadRequest& request, InterstitialLoadCompletion completion) {
    auto context = beginLoaderBackedLoad<QORInterstitialAdLoadResult>("loadInterstitialAd", request, completion,
                                                                      [](const QORConfiguration&) {});
    if (!context) return;
    auto shared = std::make_shared<const QORRequestContext>(std::move(*context));
    QORInterstitialAdLoader loader(shared, makeLoadAdAction(request.toAdLoadRequest(), shared));
    loader.load(request, std::move(completion));
}

}  // namespace qor
