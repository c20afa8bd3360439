// The Android-named facade over the SDK object, and the SDK object's Android-named members that make it.
#include "qor/api/QORAdNative.h"

#include <utility>

#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdUnifiedDelegate.h"

namespace qor {

// The facade shares ownership, so the SDK object lives at least as long as the facade does. The
// pointer must not be null: the load, show and destroy calls dereference it without a check, and
// being const it can't be set later.
QORAdNative::QORAdNative(std::shared_ptr<QORSdk> sdk) : sdk_(std::move(sdk)) {}

// Every load method below ends here, so a change to this call reaches all formats at once. Nothing
// is returned: the outcome comes back only through the delegate and the completion.
void QORAdNative::load(const QORAdSpot& spot, std::optional<QORAdType> format,
                       std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion) {
    // Delegate and completion are this method's own copies, so they can be moved on; the spot
    // stays the caller's object and is passed by reference.
    sdk_->loadAdSpot(spot, format, std::move(delegate), std::move(completion));
}

// std::nullopt stands for "no format given", and {} makes an empty weak_ptr that locks to null, so
// the completion alone reports the result.
void QORAdNative::loadAd(const QORAdSpot& spot, Completion completion) {
    load(spot, std::nullopt, {}, std::move(completion));
}
// A weak_ptr keeps nothing alive: the host must hold its own shared_ptr to the delegate until the
// load ends, or the delegate is gone by the time there is something to tell it.
void QORAdNative::loadAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate, Completion completion) {
    load(spot, std::nullopt, std::move(delegate), std::move(completion));
}
// The format is fixed by the method and the spot's own is not compared with it here, so a spot set
// up for another format is still sent on as a splash load.
void QORAdNative::preLoadSplashAd(const QORAdSpot& spot, Completion completion) {
    load(spot, QORAdType::splash, {}, std::move(completion));
}
void QORAdNative::preLoadSplashAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                  Completion completion) {
    load(spot, QORAdType::splash, std::move(delegate), std::move(completion));
}
void QORAdNative::loadInterstitialAd(const QORAdSpot& spot, Completion completion) {
    load(spot, QORAdType::interstitial, {}, std::move(completion));
}
void QORAdNative::loadInterstitialAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                     Completion completion) {
    load(spot, QORAdType::interstitial, std::move(delegate), std::move(completion));
}
// The method says RewardVideo while the enumerator is rewardedVideo; both mean the same format.
void QORAdNative::loadRewardVideoAd(const QORAdSpot& spot, Completion completion) {
    load(spot, QORAdType::rewardedVideo, {}, std::move(completion));
}
void QORAdNative::loadRewardVideoAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                    Completion completion) {
    load(spot, QORAdType::rewardedVideo, std::move(delegate), std::move(completion));
}
void QORAdNative::loadBannerAd(const QORAdSpot& spot, Completion completion) {
    load(spot, QORAdType::banner, {}, std::move(completion));
}
void QORAdNative::loadBannerAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                               Completion completion) {
    load(spot, QORAdType::banner, std::move(delegate), std::move(completion));
}
// The express name has no ad type of its own in this call: it loads as plain native.
void QORAdNative::preLoadNativeExpressAd(const QORAdSpot& spot, Completion completion) {
    load(spot, QORAdType::native, {}, std::move(completion));
}
void QORAdNative::preLoadNativeExpressAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                         Completion completion) {
    load(spot, QORAdType::native, std::move(delegate), std::move(completion));
}
// Asks for fullScreenVideo, which is a separate ad type from video. No method here passes video,
// so loadAd, which names no format, is the only call that leaves room for it.
void QORAdNative::loadFullScreenVideoAd(const QORAdSpot& spot, Completion completion) {
    load(spot, QORAdType::fullScreenVideo, {}, std::move(completion));
}
void QORAdNative::loadFullScreenVideoAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                        Completion completion) {
    load(spot, QORAdType::fullScreenVideo, std::move(delegate), std::move(completion));
}
void QORAdNative::loadPosterAd(const QORAdSpot& spot, Completion completion) {
    load(spot, QORAdType::poster, {}, std::move(completion));
}
void QORAdNative::loadPosterAd(const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                               Completion completion) {
    load(spot, QORAdType::poster, std::move(delegate), std::move(completion));
}

// Takes no format, unlike load, and the delegate has to be given again because the one passed to a
// load is not kept here. The handle is returned as the SDK object gives it, so a null one would
// reach the host unchanged.
std::shared_ptr<QORAdPresentationHandle> QORAdNative::showAd(const QORAdSpot& spot,
                                                             const QORAdPresentationContext& context,
                                                             std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                             const QORExposureConfig& exposureConfig) {
    return sdk_->showAd(spot, context, std::move(delegate), exposureConfig);
}

// The controller is moved into a temporary context that lives until showAd returns; whatever needs
// the place after that must hold its own copy.
std::shared_ptr<QORAdPresentationHandle> QORAdNative::showSplashAd(
    const QORAdSpot& spot, std::shared_ptr<platform::ui::ViewController> controller,
    std::weak_ptr<QORAdUnifiedDelegate> delegate, const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::viewController(std::move(controller)), std::move(delegate),
                  exposureConfig);
}

// Differs from the overload above only in the type of the place, so a literal nullptr as second
// argument is ambiguous and does not compile; a typed shared_ptr picks the overload.
std::shared_ptr<QORAdPresentationHandle> QORAdNative::showSplashAd(const QORAdSpot& spot,
                                                                   std::shared_ptr<platform::ui::View> view,
                                                                   std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                   const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::view(std::move(view)), std::move(delegate), exposureConfig);
}

// Accepts a controller only; a host that has just a view must go through showAd with a view
// context.
std::shared_ptr<QORAdPresentationHandle> QORAdNative::showInterstitialAd(
    const QORAdSpot& spot, std::shared_ptr<platform::ui::ViewController> controller,
    std::weak_ptr<QORAdUnifiedDelegate> delegate, const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::viewController(std::move(controller)), std::move(delegate),
                  exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORAdNative::showRewardVideoAd(
    const QORAdSpot& spot, std::shared_ptr<platform::ui::ViewController> controller,
    std::weak_ptr<QORAdUnifiedDelegate> delegate, const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::viewController(std::move(controller)), std::move(delegate),
                  exposureConfig);
}

// Shows what loadFullScreenVideoAd loads, despite the shorter name. The body equals that of the
// interstitial and reward shows, so the spot decides which ad appears: given a spot loaded by
// loadInterstitialAd, this call makes the same request as showInterstitialAd.
std::shared_ptr<QORAdPresentationHandle> QORAdNative::showFullVideoAd(
    const QORAdSpot& spot, std::shared_ptr<platform::ui::ViewController> controller,
    std::weak_ptr<QORAdUnifiedDelegate> delegate, const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::viewController(std::move(controller)), std::move(delegate),
                  exposureConfig);
}

// Banner, native and poster shows take a view, as these ads sit inside the host's layout. The spot
// links load and show, so pass the one given to loadBannerAd.
std::shared_ptr<QORAdPresentationHandle> QORAdNative::showBannerAd(const QORAdSpot& spot,
                                                                   std::shared_ptr<platform::ui::View> view,
                                                                   std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                   const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::view(std::move(view)), std::move(delegate), exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORAdNative::showNativeExpressAd(const QORAdSpot& spot,
                                                                          std::shared_ptr<platform::ui::View> view,
                                                                          std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                          const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::view(std::move(view)), std::move(delegate), exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORAdNative::showPosterAd(const QORAdSpot& spot,
                                                                   std::shared_ptr<platform::ui::View> view,
                                                                   std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                   const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::view(std::move(view)), std::move(delegate), exposureConfig);
}

// Works by spot and needs no handle. Since facades made from one SDK object all forward to it, a
// spot loaded through one facade can be destroyed through another.
void QORAdNative::destroy(const QORAdSpot& spot) { sdk_->destroy(spot); }

// ---- Android-named members of the SDK object ----------------------------------------------------------------

std::shared_ptr<QORAdNative> QORSdk::createAdNative() { return std::make_shared<QORAdNative>(shared_from_this()); }

// The context is dropped unread. Each call makes a new facade, and the SDK object must already be
// owned by a shared_ptr, because shared_from_this throws std::bad_weak_ptr otherwise.
std::shared_ptr<QORAdNative> QORSdk::createAdNative(IgnoredContext) { return createAdNative(); }

// Another name for initialize, with no state of its own, so calling both amounts to calling
// initialize twice.
void QORSdk::setSDKConfig(const QORConfiguration& configuration) { initialize(configuration); }

}  // namespace qor
