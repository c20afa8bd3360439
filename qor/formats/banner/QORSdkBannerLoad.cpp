// The SDK object's banner load: the common steps of the loads with a loader of their own, then the banner loader
// with the request's refresh policy, else the configuration's.
#include <utility>

#include "qor/formats/QORLoaderBackedLoad.h"
#include "qor/formats/banner/QORBannerAdLoader.h"

namespace qor {

void QORSdk::loadBannerAd(const QORBannerAdLoadRequest& request, BannerLoadCompletion completion) {
    std::optional<QORBannerRefreshPolicy> configDefault;
    auto context = beginLoaderBackedLoad<QORBannerAdLoadResult>(
        "loadBannerAd", request, completion,
        [&](const QORConfiguration& configuration) { configDefault = configuration.bannerRefreshDefaults; });
    if (!context) return;
    const QORBannerRefreshPolicy refreshPolicy =
        request.refreshPolicy ? *request.refreshPolicy : configDefault.value_or(QORBannerRefreshPolicy());
    auto shared = std::make_shared<const QORRequestContext>(std::move(*context));
    QORBannerAdLoader loader(shared, makeLoadAdAction(request.toAdLoadRequest(), shared));
    loader.load(request, refreshPolicy, std::move(completion));
}

}  // namespace qor
