// The unified show: a loaded ad, whatever its format, put on screen through that format's own show with a unified
// adapter as its delegate; the host keeps a handle. Also the typed show calls under their other names, the
// object card and the image-only show.
#include <string>
#include <utility>
#include <variant>

#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/api/QORLoadedAd.h"
#include "qor/api/QORUnifiedDelegateAdapters.h"
#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/formats/native/QORPosterAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashContainerViewController.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/util/QORMainThread.h"
#include "qor/views/QORAdObjectCardView.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/views/QORImageOnlyAdView.h"

namespace qor {
namespace {

using platform::ui::View;
using platform::ui::ViewController;
using Handle = QORAdPresentationHandle;
using HandlePtr = std::shared_ptr<QORAdPresentationHandle>;

// The error a presentation context that the format cannot use is refused with.
QORError unifiedShowRefusal(const std::string& operation, const std::string& message) {
    // Only the module and the operation are filled in; ids and status stay at their defaults,
    // because a refusal belongs to the call and not to a request that was sent. The operation
    // names the format, as in "presentAdObject.banner", while the user text is the same for all
    // formats and the message goes to the debug description.
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = operation;
    return QORError(QORErrorCode::invalidResponseFormat, std::move(context), std::string("响应结构异常"), message,
                    QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
}

// Ties all four edges with equality, so the view always takes the container's size and follows it
// when it changes. Callers first add the view to the container and switch off its autoresizing
// translation, since leftover autoresizing constraints would compete with these.
void unifiedShowPin(View& view, View& container) {
    platform::ui::LayoutConstraint::activate({
        view.topAnchor().equalTo(container.topAnchor()),
        view.leadingAnchor().equalTo(container.leadingAnchor()),
        view.trailingAnchor().equalTo(container.trailingAnchor()),
        view.bottomAnchor().equalTo(container.bottomAnchor()),
    });
}

// Takes a format's container off screen: dismissed when presented; when it was embedded as a child of a host that
// already presented something, dismissing would reach the host's own presentation, so it is unembedded instead.
void unifiedShowTakeDown(const std::weak_ptr<ViewController>& weak) {
    // Locking keeps the container alive through the steps below, even if a step drops the last
    // other reference to it. A container that is already gone leaves nothing to do, so the handle
    // may be torn down late.
    const auto container = weak.lock();
    if (!container) return;
    // Having a presenter means the container was put up modally, so the dismissal ends just that
    // presentation. This is asked before the parent is looked at.
    if (container->presentingViewController() != nullptr) {
        container->dismiss(false);
        return;
    }
    if (container->parent() != nullptr) {
        // The usual order for removing a child controller: it is told first, then its view leaves
        // the hierarchy, then the parent link is cut. Using viewIfLoaded avoids loading a view
        // merely to remove it.
        container->willMoveToParent(nullptr);
        if (auto* root = container->viewIfLoaded()) root->removeFromSuperview();
        container->removeFromParent();
        return;
    }
    // Reached when the container has neither a presenter nor a parent at the moment the block
    // runs.
    container->dismiss(false);
}

// The block holds the view weakly, so a handle kept by the host does not keep the view alive. A
// null view gives an empty weak pointer and so a block that does nothing, which lets the table
// build its blocks before it is known whether the show gave anything.
Handle::Block unifiedShowRemoveBlock(const std::shared_ptr<View>& view) {
    return [weak = std::weak_ptr<View>(view)] {
        if (const auto live = weak.lock()) live->removeFromSuperview();
    };
}

// Whether the container is dismissed or unembedded is decided when the block runs, not when it is
// made, so the state at teardown counts. A null container gives a block that does nothing.
Handle::Block unifiedShowDismissBlock(const std::shared_ptr<ViewController>& container) {
    return [weak = std::weak_ptr<ViewController>(container)] { unifiedShowTakeDown(weak); };
}

// The destroy block of the splash, interstitial and poster views. It only resets the view; taking
// the view out of its container is the work of the separate detach block, so the two must be kept
// as a pair.
template <class V>
Handle::Block unifiedShowReuseBlock(const std::shared_ptr<V>& view) {
    return [weak = std::weak_ptr<V>(view)] {
        if (const auto live = weak.lock()) live->prepareForReuse();
    };
}

// What one case of the table gives: the presented object (none when the format's show gave nothing), whether
// `shown` is told here, and the handle's blocks.
struct UnifiedShowOutcome {
    // Stays false when a case refuses the context or the format's show returns null, and then no
    // handle is made.
    bool presented = false;
    // True for formats whose show has to be told from here; false for the interstitial and the
    // rewarded video, which tell it themselves.
    bool shownHere = false;
    // Left empty for presentations through a container controller, which have no view of their own
    // to take out of a host's view.
    Handle::Block detach;
    Handle::Block destroy;
};

// Noted by a case that cannot use the kind of context it was given, and acted on after the table
// has run. The texts are string literals, so plain pointers stay valid.
struct UnifiedShowRefusal {
    QORAdType adType;
    const char* operation;
    const char* message;
};

}  // namespace

// Looks the loaded ad up by the spot's id, presents it and registers the handle under the same id,
// so that the spot's own teardown can reach it. When no ad is loaded the delegate is not told: the
// warning in the log and the null result are the only signs. The stored ad is not removed here, so
// the same spot can be shown again.
std::shared_ptr<QORAdPresentationHandle> QORSdk::showAd(const QORAdSpot& spot, const QORAdPresentationContext& context,
                                                        std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                        const QORExposureConfig& exposureConfig) {
    auto& store = QORAdSpotSessionStore::shared();
    const auto ad = store.loadedAd(spot.id);
    if (!ad) {
        QORLogger::shared().log(QORLogLevel::warning, "show spot failed: no loaded ad for spot=" + spot.id,
                                QORErrorModule::sdk, "showAdSpot");
        return nullptr;
    }
    auto handle = presentAdObject(*ad, context, std::move(delegate), exposureConfig);
    // A refused or failed show registers nothing, so a handle registered by an earlier successful
    // show of this spot keeps its place.
    if (handle) store.registerHandle(spot.id, handle);
    return handle;
}

std::shared_ptr<QORAdPresentationHandle> QORSdk::presentAdObject(const QORLoadedAd& ad,
                                                                 const QORAdPresentationContext& context,
                                                                 std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                 const QORExposureConfig& exposureConfig) {
    // The captures by reference rely on runShowOnMain returning the result, and so finishing the
    // work, before this call returns. Made asynchronous, the block would read arguments that no
    // longer exist.
    return runShowOnMain([&] { return presentAdObjectOnMain(ad, context, delegate, exposureConfig); });
}

// Runs in three steps: the context is reduced to a controller or a view, the case for the ad's
// format fills in either a refusal or an outcome, and the end turns that into a failure call, a
// null result or a handle. It touches views throughout and must run on the main thread, which
// presentAdObject sees to.
std::shared_ptr<QORAdPresentationHandle> QORSdk::presentAdObjectOnMain(const QORLoadedAd& ad,
                                                                       const QORAdPresentationContext& context,
                                                                       std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                       const QORExposureConfig& exposureConfig) {
    // One holder for the whole presentation: its adapter and its refusal warn once between them.
    const QORWeakDelegate<QORAdUnifiedDelegate> host(std::move(delegate));
    // At most one of these two is set, and past the empty check exactly one is. A case that finds
    // no controller may therefore dereference the view, and the other way round.
    std::shared_ptr<ViewController> controller;
    std::shared_ptr<View> view;
    if (const auto* target = std::get_if<QORAdPresentationContext::ViewController>(&context.value())) {
        controller = target->controller;
    } else if (const auto* target = std::get_if<QORAdPresentationContext::View>(&context.value())) {
        view = target->view;
    }
    if (!controller && !view) {
        // Nothing to present in: not a format's refusal, and nothing the host could be told about an ad.
        QORLogger::shared().log(QORLogLevel::warning, "present failed: empty presentation context", QORErrorModule::sdk,
                                "presentAdObject");
        return nullptr;
    }

    // The whole adapter (what the format's delegate pointer points at), and its milestone record.
    std::shared_ptr<void> adapter;
    // Points into the object that `adapter` owns, so it may be used only while `adapter`, or the
    // handle it is moved into, is alive.
    QORUnifiedDelegateAdapterBase* milestones = nullptr;
    // The pointer to void still destroys the adapter as its real type, because a shared pointer
    // remembers its deleter. It cannot give the base class back, though, so that pointer is taken
    // here while the type is still known.
    const auto adopt = [&](const auto& made) {
        adapter = made;
        milestones = made.get();
    };
    // A return inside the visitor leaves only the lambda, not this method. A case therefore
    // records its refusal here, and the failure is told after the visit.
    std::optional<UnifiedShowRefusal> refusal;
    UnifiedShowOutcome outcome;
    // Needs the SDK object to be owned by a shared pointer; otherwise shared_from_this throws. The
    // banner's blocks take a weak reference from it.
    const auto self = shared_from_this();

    // The format is chosen at compile time, one branch for each alternative of the ad. An
    // alternative added without a branch here would still compile, leave the outcome at its
    // defaults and end in a null result without a refusal.
    std::visit(
        [&]<class Case>(const Case& item) {
            if constexpr (std::is_same_v<Case, QORLoadedAd::Splash>) {
                // The adapter has to exist before the show, since the format is handed it as its
                // delegate and may call it while the show is still running. Until the handle takes
                // over, the local `adapter` is what keeps it alive.
                auto splash = std::make_shared<QORUnifiedSplashDelegateAdapter>(ad, host);
                adopt(splash);
                if (controller) {
                    const auto shown = showSplashAd(item.model, *controller, splash, exposureConfig);
                    // There is no detach block: the splash sits in a container controller, and
                    // destroying the handle dismisses or unembeds that container.
                    outcome = {.presented = shown != nullptr,
                               .shownHere = true,
                               .detach = {},
                               .destroy = unifiedShowDismissBlock(shown)};
                } else {
                    const auto shown = showSplashAd(item.model, *view, splash, exposureConfig);
                    // In a view the splash is the host's subview, so detach takes it out and
                    // destroy resets it.
                    outcome = {.presented = shown != nullptr,
                               .shownHere = true,
                               .detach = unifiedShowRemoveBlock(shown),
                               .destroy = unifiedShowReuseBlock(shown)};
                }
            } else if constexpr (std::is_same_v<Case, QORLoadedAd::Interstitial>) {
                auto interstitial = std::make_shared<QORUnifiedInterstitialDelegateAdapter>(ad, host);
                adopt(interstitial);
                if (controller) {
                    const auto shown = showInterstitialAd(item.model, *controller, interstitial, exposureConfig);
                    // The interstitial tells its own show through the adapter, so nothing is added
                    // here; the same holds when it is shown in a view.
                    outcome = {.presented = shown != nullptr,
                               .shownHere = false,
                               .detach = {},
                               .destroy = unifiedShowDismissBlock(shown)};
                } else {
                    const auto shown = showInterstitialAd(item.model, *view, interstitial, exposureConfig);
                    outcome = {.presented = shown != nullptr,
                               .shownHere = false,
                               .detach = unifiedShowRemoveBlock(shown),
                               .destroy = unifiedShowReuseBlock(shown)};
                }
            } else if constexpr (std::is_same_v<Case, QORLoadedAd::RewardedVideo>) {
                auto rewarded = std::make_shared<QORUnifiedRewardedDelegateAdapter>(ad, host);
                adopt(rewarded);
                // The check comes before the format's show, so a refusal leaves the screen
                // untouched. It applies to the unified show only: the typed calls do have a form
                // that takes a view. The adapter made above is simply dropped on return.
                if (!controller) {
                    refusal = UnifiedShowRefusal{QORAdType::rewardedVideo, "presentAdObject.rewardedVideo",
                                                 "rewarded video requires viewController presentation"};
                    return;
                }
                const auto shown = showRewardedVideoAd(item.model, *controller, rewarded, exposureConfig);
                outcome = {.presented = shown != nullptr,
                           .shownHere = false,
                           .detach = {},
                           .destroy = unifiedShowDismissBlock(shown)};
            } else if constexpr (std::is_same_v<Case, QORLoadedAd::Banner>) {
                auto banner = std::make_shared<QORUnifiedBannerDelegateAdapter>(ad, host);
                adopt(banner);
                // The banner is the reverse of the rewarded video: it needs a view, and a
                // controller is refused even though that controller has a view of its own.
                if (!view) {
                    refusal = UnifiedShowRefusal{QORAdType::banner, "presentAdObject.banner",
                                                 "banner only supports view presentation"};
                    return;
                }
                const auto shown = attachBannerAd(item.model, view, banner, exposureConfig, std::nullopt);
                // The banner's own calls run on main; from elsewhere they are posted, not waited for.
                auto bannerBlock = [weakSdk = std::weak_ptr<QORSdk>(self),
                                    weakView = std::weak_ptr<QORBannerAdView>(shown)](bool destroy) {
                    // One factory makes both blocks: false gives the detach block and true the
                    // destroy block. The SDK and the banner are held weakly, so a handle kept by
                    // the host prolongs neither.
                    return [weakSdk, weakView, destroy] {
                        // Spares the posting when the SDK is already gone; the check that counts
                        // is the one made on main.
                        if (weakSdk.expired()) return;
                        runOnMainAsync([weakSdk, weakView, destroy] {
                            // Locked again because either object may go between the posting and
                            // the run. Once locked, both stay alive until the banner's call has
                            // returned.
                            const auto sdk = weakSdk.lock();
                            const auto live = weakView.lock();
                            if (!sdk || !live) return;
                            if (destroy) {
                                live->destroy();
                            } else {
                                live->detach();
                            }
                        });
                    };
                };
                // The banner also tells its show itself. Telling it here as well is harmless
                // because the adapter passes the milestone on once: the host hears "shown",
                // "attached" and no second "shown".
                outcome = {.presented = shown != nullptr,
                           .shownHere = true,
                           .detach = bannerBlock(false),
                           .destroy = bannerBlock(true)};
            } else if constexpr (std::is_same_v<Case, QORLoadedAd::Native> ||
                                 std::is_same_v<Case, QORLoadedAd::Video>) {
                // Both formats are shown as the same card and differ in the type they report, the
                // refusal text and the source of the playback settings.
                constexpr bool isNative = std::is_same_v<Case, QORLoadedAd::Native>;
                const QORAdType type = isNative ? QORAdType::native : QORAdType::video;
                auto card = std::make_shared<QORUnifiedCardDelegateAdapter>(ad, host, type);
                adopt(card);
                if (!view) {
                    refusal = isNative ? UnifiedShowRefusal{QORAdType::native, "presentAdObject.native",
                                                            "native card only supports view presentation"}
                                       : UnifiedShowRefusal{QORAdType::video, "presentAdObject.video",
                                                            "video card only supports view presentation"};
                    return;
                }
                // Declared outside the compile-time choice below, because each alternative has
                // different members: the native case has a model, the video case has data. The
                // card is shown through the main-thread form directly, since this method is
                // already there.
                std::shared_ptr<QORAdObjectCardView> shown;
                if constexpr (isNative) {
                    // A native card plays whatever video it has as freely as the host lets it.
                    shown = showAdObjectCardOnMain(item.model, *view, type, card,
                                                   QORVideoPlaybackConfig{.autoplayEnabled = true,
                                                                          .initialMuted = true,
                                                                          .resumeWhenVisible = true,
                                                                          .autoplayRequiresExposure = true},
                                                   exposureConfig);
                } else {
                    // The video's model and playback settings both come from the ad's own data, so
                    // nothing is fixed here as it is for the native card.
                    shown = showAdObjectCardOnMain(item.data.displayModel, *view, type, card, item.data.playbackConfig,
                                                   exposureConfig);
                }
                // Unlike the other view formats, destroy both resets the card and removes it, so a
                // host that calls destroy alone gets its container back empty.
                auto destroy = [weak = std::weak_ptr<QORAdObjectCardView>(shown)] {
                    if (const auto live = weak.lock()) {
                        live->prepareForReuse();
                        live->removeFromSuperview();
                    }
                };
                outcome = {.presented = shown != nullptr,
                           .shownHere = true,
                           .detach = unifiedShowRemoveBlock(shown),
                           .destroy = std::move(destroy)};
            } else if constexpr (std::is_same_v<Case, QORLoadedAd::FullScreenVideo>) {
                auto fullScreen = std::make_shared<QORUnifiedFullScreenVideoDelegateAdapter>(ad, host);
                adopt(fullScreen);
                // Full-screen video needs a controller to present from; a view is refused before
                // anything is presented.
                if (!controller) {
                    refusal = UnifiedShowRefusal{QORAdType::fullScreenVideo, "presentAdObject.fullScreenVideo",
                                                 "full-screen video requires viewController presentation"};
                    return;
                }
                const auto shown = showFullScreenVideoAd(item.data, *controller, fullScreen, exposureConfig);
                // The container's own destroy runs before the dismissal. The locked pointer holds
                // the container across both calls, even if the first of them lets other references
                // go.
                auto destroy = [weak = std::weak_ptr<QORFullScreenVideoContainerViewController>(shown)] {
                    if (const auto live = weak.lock()) {
                        live->destroy();
                        live->dismiss(false);
                    }
                };
                outcome = {
                    .presented = shown != nullptr, .shownHere = true, .detach = {}, .destroy = std::move(destroy)};
            } else if constexpr (std::is_same_v<Case, QORLoadedAd::Poster>) {
                auto poster = std::make_shared<QORUnifiedPosterDelegateAdapter>(ad, host);
                adopt(poster);
                // The poster has no container controller, so it accepts both contexts: given a
                // controller, it is placed in that controller's root view beside whatever is
                // there. It therefore has a detach block in both cases.
                View& container = controller ? controller->view() : *view;
                const auto shown = showPosterAd(item.model, container, poster, exposureConfig);
                outcome = {.presented = shown != nullptr,
                           .shownHere = true,
                           .detach = unifiedShowRemoveBlock(shown),
                           .destroy = unifiedShowReuseBlock(shown)};
            }
        },
        ad.value());

    // A refusal goes straight to the host with the ad's type, as in "fail banner", and not through
    // the adapter, which is for events of a running show. If the host is already released nobody
    // is told, and the result is null all the same.
    if (refusal) {
        if (const auto held = host.forEvent("adDidFail", ad.bidId())) {
            held->adDidFail(refusal->adType, unifiedShowRefusal(refusal->operation, refusal->message));
        }
        return nullptr;
    }
    // The format's show gave nothing. No failure is added here, and the adapter goes with this
    // scope.
    if (!outcome.presented) return nullptr;
    // Through the adapter: the format may have told the show, or an exposure, already.
    if (outcome.shownHere) milestones->presentationShown();
    // From here the handle keeps the adapter alive. Dropping the handle without destroying it
    // therefore silences the host while the ad may stay on screen.
    return std::make_shared<QORAdPresentationHandle>(std::move(outcome.detach), std::move(outcome.destroy),
                                                     std::vector<std::shared_ptr<void>>{std::move(adapter)});
}

// ---- show by spot under a format's name ----------------------------------------------------------------------

std::shared_ptr<QORAdPresentationHandle> QORSdk::showSplashAd(const QORAdSpot& spot,
                                                              std::shared_ptr<ViewController> controller,
                                                              std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                              const QORExposureConfig& exposureConfig) {
    // The named forms by spot choose nothing but the kind of context. The format of the stored ad
    // is not checked against the name: a splash stored under the spot is shown as a splash
    // whichever name was called, and a format that cannot use the context is refused by the table.
    return showAd(spot, QORAdPresentationContext::viewController(std::move(controller)), std::move(delegate),
                  exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORSdk::showSplashAd(const QORAdSpot& spot, std::shared_ptr<View> view,
                                                              std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                              const QORExposureConfig& exposureConfig) {
    // Same name, other context: in a view the splash gets a detach block, which the controller
    // form does not have.
    return showAd(spot, QORAdPresentationContext::view(std::move(view)), std::move(delegate), exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORSdk::showInterstitialAd(const QORAdSpot& spot,
                                                                    std::shared_ptr<ViewController> controller,
                                                                    std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                    const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::viewController(std::move(controller)), std::move(delegate),
                  exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORSdk::showRewardVideoAd(const QORAdSpot& spot,
                                                                   std::shared_ptr<ViewController> controller,
                                                                   std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                   const QORExposureConfig& exposureConfig) {
    // Offered with a controller only, the one context the table accepts for a rewarded video.
    return showAd(spot, QORAdPresentationContext::viewController(std::move(controller)), std::move(delegate),
                  exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORSdk::showFullVideoAd(const QORAdSpot& spot,
                                                                 std::shared_ptr<ViewController> controller,
                                                                 std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                 const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::viewController(std::move(controller)), std::move(delegate),
                  exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORSdk::showBannerAd(const QORAdSpot& spot, std::shared_ptr<View> view,
                                                              std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                              const QORExposureConfig& exposureConfig) {
    // Offered with a view only, because the table refuses a banner in a controller.
    return showAd(spot, QORAdPresentationContext::view(std::move(view)), std::move(delegate), exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORSdk::showNativeExpressAd(const QORAdSpot& spot, std::shared_ptr<View> view,
                                                                     std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                                     const QORExposureConfig& exposureConfig) {
    // A native or a video ad stored under the spot is shown as an object card by this path,
    // whereas the typed form of the same name gives a native ad view.
    return showAd(spot, QORAdPresentationContext::view(std::move(view)), std::move(delegate), exposureConfig);
}

std::shared_ptr<QORAdPresentationHandle> QORSdk::showPosterAd(const QORAdSpot& spot, std::shared_ptr<View> view,
                                                              std::weak_ptr<QORAdUnifiedDelegate> delegate,
                                                              const QORExposureConfig& exposureConfig) {
    return showAd(spot, QORAdPresentationContext::view(std::move(view)), std::move(delegate), exposureConfig);
}

// ---- typed shows under their other names ----------------------------------------------------------------------

std::shared_ptr<QORNativeAdView> QORSdk::showNativeExpressAd(const QORAdDisplayModel& model, View& container,
                                                             std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                             const QORExposureConfig& exposureConfig) {
    // In the typed forms the caller's delegate goes to the format as it is, with no adapter
    // between, and the result is the view itself instead of a handle.
    return showNativeAd(model, container, std::move(delegate), exposureConfig);
}

std::shared_ptr<QORBannerAdView> QORSdk::showBannerAd(const QORBannerDisplayModel& model,
                                                      const std::shared_ptr<View>& container,
                                                      std::weak_ptr<QORBannerAdDelegate> delegate,
                                                      const QORExposureConfig& exposureConfig) {
    // The same attachment that the unified show uses for a banner, so both paths put up the same
    // kind of view.
    return attachBannerAd(model, container, std::move(delegate), exposureConfig, std::nullopt);
}

std::shared_ptr<QORRewardedVideoContainerViewController> QORSdk::showRewardVideoAd(
    const QORRewardedVideoDisplayModel& model, ViewController& viewController,
    std::weak_ptr<QORRewardedVideoAdDelegate> delegate, const QORExposureConfig& exposureConfig) {
    return showRewardedVideoAd(model, viewController, std::move(delegate), exposureConfig);
}

std::shared_ptr<QORRewardedVideoAdView> QORSdk::showRewardVideoAd(const QORRewardedVideoDisplayModel& model, View& view,
                                                                  std::weak_ptr<QORRewardedVideoAdDelegate> delegate,
                                                                  const QORExposureConfig& exposureConfig) {
    // The view form of the rewarded video exists here although the unified show refuses a view for
    // this format.
    return showRewardedVideoAd(model, view, std::move(delegate), exposureConfig);
}

std::shared_ptr<QORFullScreenVideoContainerViewController> QORSdk::showFullVideoAd(
    const QORVideoAdData& ad, ViewController& presenter, std::weak_ptr<QORVideoAdViewDelegate> delegate,
    const QORExposureConfig& exposureConfig) {
    return showFullScreenVideoAd(ad, presenter, std::move(delegate), exposureConfig);
}

// ---- object card and image-only ad ----------------------------------------------------------------------------

std::shared_ptr<QORAdObjectCardView> QORSdk::showAdObjectCard(const QORAdDisplayModel& model, View& container,
                                                              QORAdType adType,
                                                              std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                              const QORVideoPlaybackConfig& playbackConfig,
                                                              const QORExposureConfig& exposureConfig) {
    // As with the unified show, the arguments are captured by reference because the result is
    // awaited. The card a worker gets back is already in its container and bound.
    return runShowOnMain(
        [&] { return showAdObjectCardOnMain(model, container, adType, delegate, playbackConfig, exposureConfig); });
}

std::shared_ptr<QORAdObjectCardView> QORSdk::showAdObjectCardOnMain(const QORAdDisplayModel& model, View& container,
                                                                    QORAdType adType,
                                                                    std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                                    const QORVideoPlaybackConfig& playbackConfig,
                                                                    const QORExposureConfig& exposureConfig) {
    QORRequestContext show;
    // A model that carries a load decision reuses that decision's whole context, so the show
    // continues the same trace. Without one, a context is built from the model: the bid id becomes
    // the trace id and the impression id the request id.
    if (model.strategyDecision) {
        show = model.strategyDecision->requestContext;
    } else {
        show.module = QORErrorModule::sdk;
        show.operation = "showAdObjectCard";
        show.traceId = model.bidId;
        show.requestId = model.impId;
        show.startTime = platform::Date::now();
    }
    // The type given by the caller is passed on as an override, so events can carry a type other
    // than the one the model came from.
    auto bridge = std::make_shared<QORAdEventBridge>(shared_from_this(), std::move(show), std::move(delegate), adType);

    // The container's bounds serve as a starting frame; the constraints below decide the size from
    // the next layout on.
    auto card = std::make_shared<QORAdObjectCardView>(container.bounds());
    card->setTranslatesAutoresizingMaskIntoConstraints(false);
    container.addSubview(card);
    unifiedShowPin(*card, container);

    // Binding comes last, when the card is already in the hierarchy and pinned, because it can
    // report at once: in the unified show the host hears "renderSucceeded" during this call,
    // before "shown" is told.
    card->bind(model, adType, std::move(bridge), playbackConfig, QORAdActionHandler::makeForShownAd(), exposureConfig);
    return card;
}

std::shared_ptr<QORImageOnlyAdView> QORSdk::showImageOnlyAd(const QORAdDisplayModel& model, View& container,
                                                            std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                            const QORExposureConfig& exposureConfig) {
    // Captured by reference under the same condition as the other shows: the result is awaited.
    return runShowOnMain([&] { return showImageOnlyAdOnMain(model, container, delegate, exposureConfig); });
}

std::shared_ptr<QORImageOnlyAdView> QORSdk::showImageOnlyAdOnMain(const QORAdDisplayModel& model, View& container,
                                                                  std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                                  const QORExposureConfig& exposureConfig) {
    // Created without a frame, so its size comes entirely from the pinning and is right only after
    // a layout pass.
    auto view = std::make_shared<QORImageOnlyAdView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    container.addSubview(view);
    unifiedShowPin(*view, container);

    // Always a context of its own: an image-only show is not part of the model's load.
    auto bridge = std::make_shared<QORAdEventBridge>(
        shared_from_this(), QORRequestContext::make(QORErrorModule::sdk, "showImageOnlyAd"), std::move(delegate));
    // No ad type is given to this view's bridge, so it has no override, unlike the object card's.
    // The action handler is made separately and carries a request context of its own.
    view->bind(model, std::move(bridge), QORAdActionHandler::makeForShownAd(), exposureConfig);
    return view;
}

}  // namespace qor
