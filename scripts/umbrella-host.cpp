// What a host does with the records the SDK hands it, compiled against the umbrella header alone
// (scripts/header-cost.py): copying, moving, comparing and dropping them, and the calls that deliver them. Types
// the public headers only declare must not be needed for any of it. Never run; compiling it is the check.
#include <concepts>
#include <utility>

#include "qor/RIRADUZozAVE.h"

namespace {

// Each statement makes the compiler instantiate another operation of T, and leaving the scope adds
// the destructor. A record that needs the full definition of a merely declared type for one of
// them stops the build here.
template <class T>
void handle(const T& value) {
    T copy = value;
    T moved = std::move(copy);
    // Covers copy assignment, which the two constructions above do not touch.
    copy = moved;
    // For a T without equality the branch is discarded at instantiation, so such records still
    // pass through the rest.
    if constexpr (std::equality_comparable<T>) (void)(copy == moved);
}

}  // namespace

// The records arrive by reference, so none has to be constructed here and their constructors stay
// out of the check.
void useRecords(const qor::Bid& bid, const qor::AdResponse& response, const qor::QORAdDisplayModel& model,
                const qor::QORBannerDisplayModel& banner, const qor::QORInterstitialDisplayModel& interstitial,
                const qor::QORRewardedVideoDisplayModel& rewarded, const qor::QORSplashDisplayModel& splash,
                const qor::QORVideoAdData& video, const qor::QORLoadedAd& loaded,
                const qor::QORUnifiedLoadResult& unified, const qor::QORNativeAdLoadResult& native,
                const qor::QORBannerAdLoadResult& bannerResult, const qor::QORSplashAdLoadResult& splashResult,
                const qor::QORInterstitialAdLoadResult& interstitialResult,
                const qor::QORRewardedVideoLoadResult& rewardedResult, const qor::QORVideoAdLoadResult& videoResult,
                const qor::QORError& error, const qor::QORConfiguration& configuration,
                const qor::platform::Bundle& bundle) {
    handle(bid);
    handle(response);
    handle(model);
    (void)model.reportContext(qor::QORAdType::native).mediaSiteId();
    handle(banner);
    handle(interstitial);
    handle(rewarded);
    handle(splash);
    handle(video);
    handle(loaded);
    handle(unified);
    handle(native);
    handle(bannerResult);
    handle(splashResult);
    handle(interstitialResult);
    handle(rewardedResult);
    handle(videoResult);
    handle(error);
    handle(configuration);
    handle(bundle);
}

// A lambda whose parameter does not fit the callback its call expects fails to compile, which ties
// each request to its result type.
void useCalls(qor::QORSdk& sdk, const qor::QORConfiguration& configuration, const qor::AdLoadRequest& request,
              const qor::QORNativeAdLoadRequest& nativeRequest, const qor::QORBannerAdLoadRequest& bannerRequest,
              const qor::QORSplashAdLoadRequest& splashRequest, const qor::QORAdSpot& spot) {
    sdk.initialize(configuration, [](const qor::Result<void>& outcome) { (void)outcome; });
    sdk.loadAd(request, [](const qor::Result<qor::AdResponse>& outcome) { (void)outcome; });
    sdk.loadNativeAd(nativeRequest, [](const qor::QORNativeAdLoadResult& result) { (void)result; });
    sdk.loadBannerAd(bannerRequest, [](const qor::QORBannerAdLoadResult& result) { (void)result; });
    sdk.loadSplashAd(splashRequest, [](const qor::QORSplashAdLoadResult& result) { (void)result; });
    // The argument picks the overload: an AdLoadRequest above delivers a Result of AdResponse, a
    // QORAdSpot delivers a QORUnifiedLoadResult.
    sdk.loadAd(spot, [](const qor::QORUnifiedLoadResult& result) { (void)result; });
    sdk.preloadStrategy(spot.mediaSiteId, [](const qor::Result<qor::StrategyResponse>& outcome) {
        // Reading a member needs StrategyResponse to be a complete type, and the result is tested
        // before it is dereferenced.
        if (outcome) (void)outcome->strategyData;
    });
    (void)sdk.getExtra<int>();
    // Feeding main() straight into setMain checks that the setter accepts what the getter returns.
    qor::platform::Bundle::setMain(qor::platform::Bundle::main());
    qor::platform::Screen::setMain(qor::platform::Screen::main());
}
