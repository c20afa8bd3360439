// The SDK object's splash load: the common steps of the loads with a loader of their own, then the splash loader
// with a copy of the request whose main-asset flag is off and whose show timeout follows the configuration's
// splash-plus auto-close when that is on.
#include <utility>

#include "qor/formats/QORLoaderBackedLoad.h"
#include "qor/formats/splash/QORSplashAdLoader.h"

namespace qor {

void QORSdk::loadSplashAd(const QORSplashAdLoadRequest& request, SplashLoadCompletion completion) {
    std::optional<double> autoCloseSeconds;
    // The not-initialised result carries the host's request, not the prepared copy.
    auto context = beginLoaderBackedLoad<QORSplashAdLoadResult>(
        "loadSplashAd", request, completion,
        [&](const QORConfiguration& configuration) { autoCloseSeconds = configuration.splashPlusAutoCloseSeconds(); });
    if (!context) return;
    QORSplashAdLoadRequest prepared = request;
    if (autoCloseSeconds) prepared.showTimeout = *autoCloseSeconds;
    prepared.allowMainAssetClick = false;
    auto shared = std::make_shared<const QORRequestContext>(std::move(*context));
    QORSplashAdLoader loader(shared, makeLoadAdAction(prepared.toAdLoadRequest(), shared));
    loader.load(std::move(prepared), std::move(completion));
}

}  // namespace qor
