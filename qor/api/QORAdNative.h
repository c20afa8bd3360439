// Public: the Android-style ad-native object: one load per format and shows by where.
#pragma once

#include <memory>

#include "qor/api/QORAdSpot.h"
#include "qor/base/QORExposureConfig.h"
#include "qor/core/QORSdk.h"

namespace qor {

class QORAdPresentationContext;
class QORAdPresentationHandle;
class QORAdUnifiedDelegate;

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

// The ad-native object of Android-style hosts: one load method per format and show methods that take where to
// show, each a unified call on the SDK object it was made for. It keeps nothing else: loaded ads live in the ad
// spot session store, presentations in the handles the host gets. Loads and shows outlive the facade.
class QORAdNative {
public:
    using Completion = QORSdk::UnifiedLoadCompletion;

    explicit QORAdNative(std::shared_ptr<QORSdk> sdk);

    const std::shared_ptr<QORSdk>& sdk() const { return sdk_; }

    // Each runs the SDK's ad-spot load with the method's format (loadAd: the spot's own); the delegate, held
    // weakly, hears the result before the spot's store is updated and the completion runs.
    void loadAd(const QORAdSpot& spot, Completion completion);
    void loadAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion);
    void preLoadSplashAd(const QORAdSpot& spot, Completion completion);
    void preLoadSplashAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion);
    void loadInterstitialAd(const QORAdSpot& spot, Completion completion);
    void loadInterstitialAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion);
    void loadRewardVideoAd(const QORAdSpot& spot, Completion completion);
    void loadRewardVideoAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion);
    void loadBannerAd(const QORAdSpot& spot, Completion completion);
    void loadBannerAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion);
    void preLoadNativeExpressAd(const QORAdSpot& spot, Completion completion);
    void preLoadNativeExpressAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                Completion completion);
    void loadFullScreenVideoAd(const QORAdSpot& spot, Completion completion);
    void loadFullScreenVideoAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                               Completion completion);
    void loadPosterAd(const QORAdSpot& spot, Completion completion);
    void loadPosterAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion);

    // Each shows the spot's stored ad through the SDK's showAd in the given place; the method's name adds no
    // check of the ad's format.
    std::shared_ptr<QORAdPresentationHandle> showAd(const QORAdSpot& spot, const QORAdPresentationContext& context,
                                                    std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                    const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showSplashAd(const QORAdSpot& spot,
                                                          std::shared_ptr<platform::ui::ViewController> controller,
                                                          std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                          const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showSplashAd(const QORAdSpot& spot,
                                                          std::shared_ptr<platform::ui::View> view,
                                                          std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                          const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showInterstitialAd(
        const QORAdSpot& spot, std::shared_ptr<platform::ui::ViewController> controller,
        std::weak_ptr<QORAdUnifiedDelegate> delegate, const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showRewardVideoAd(const QORAdSpot& spot,
                                                               std::shared_ptr<platform::ui::ViewController> controller,
                                                               std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                               const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showFullVideoAd(const QORAdSpot& spot,
                                                             std::shared_ptr<platform::ui::ViewController> controller,
                                                             std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                             const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showBannerAd(const QORAdSpot& spot,
                                                          std::shared_ptr<platform::ui::View> view,
                                                          std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                          const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showNativeExpressAd(const QORAdSpot& spot,
                                                                 std::shared_ptr<platform::ui::View> view,
                                                                 std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                 const QORExposureConfig& exposureConfig);
    std::shared_ptr<QORAdPresentationHandle> showPosterAd(const QORAdSpot& spot,
                                                          std::shared_ptr<platform::ui::View> view,
                                                          std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                          const QORExposureConfig& exposureConfig);

    // Spot teardown, as QORSdk::destroy(spot): the spot's stored ad and presentation go; the presentation is
    // destroyed.
    void destroy(const QORAdSpot& spot);

private:
    void load(const QORAdSpot& spot, std::optional<QORAdType> format, std::weak_ptr<QORAdUnifiedDelegate> delegate,
              Completion completion);

    const std::shared_ptr<QORSdk> sdk_;
};

}  // namespace qor
