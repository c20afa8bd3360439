/*
 * Drives a host that uses one spot object per ad format through load, show and destroy. Every load
 * finishes before the window is made, because the scripted answers are handed out in order and the
 * shows then use ads already stored for their spots. Each spot's SpotTimeline is given to both its
 * load and its show: it keeps its lines until the load is printed, then prints events live against
 * the shared clock. Its record of event kinds is what most show blocks wait on and check. At the
 * end the spots are destroyed and both stores are asked whether an ad remains.
 */
#include "demo/UnifiedShowcase.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/api/QORAdEvent.h"
#include "qor/api/QORAdNative.h"
#include "qor/api/QORAdPreLoadManager.h"
#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/api/QORLoadedAd.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/compat/QORAPILoader.h"
#include "qor/core/QORSdk.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/banner/QORBannerContentView.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/interstitial/QORInterstitialContentView.h"
#include "qor/formats/native/QORPosterAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoCloseButton.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashContainerViewController.h"
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/views/ImageRequestPool.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/views/QORAdObjectCardView.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/views/QORVideoAdView.h"
#include "qor/views/QORVideoCloseButton.h"
#include "testing/EmbeddedAdService.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::URLOpenService;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::Window;
using testkit::EmbeddedAdService;

constexpr Rect kUnifiedPhone{0, 0, 390, 844};
// The sizes the video sections before this one used: their files are in the video cache already, so every show
// here plays a cached file and the timeline does not depend on a download's pace.

std::string unifiedEventText(const QORAdEvent& event) {
    std::string text(toString(event.kind));
    // Starts empty, so kinds without extra data print their bare name. Text longer than the buffer
    // is cut by snprintf instead of overrunning it.
    char detail[96] = "";
    switch (event.kind) {
        case QORAdEvent::Kind::bid:
            std::snprintf(detail, sizeof detail, " (%s, price %lld)", event.mediaSiteId.c_str(),
                          static_cast<long long>(event.price));
            break;
        case QORAdEvent::Kind::clicked:
            // A click may come without a point; then only the kind is printed.
            if (event.point) std::snprintf(detail, sizeof detail, " at (%.0f, %.0f)", event.point->x, event.point->y);
            break;
        case QORAdEvent::Kind::finished:
        case QORAdEvent::Kind::renderFailed: std::snprintf(detail, sizeof detail, " (%s)", event.reason.c_str()); break;
        case QORAdEvent::Kind::rewardEarned:
            if (event.reward) {
                std::snprintf(detail, sizeof detail, " (%s x%lld)", event.reward->rewardName.c_str(),
                              static_cast<long long>(event.reward->rewardAmount));
            }
            break;
        default: break;
    }
    // A bid event for ms-native-1 at price 500 ends in \" (ms-native-1, price 500)\".
    return text + detail;
}

// The one delegate a unified host gives each spot. A load tells it the result on the thread that completes the
// load, before the load's completion runs: those lines are kept and printed by the host once the load is back.
// Presentation events arrive on the main thread and are printed at once with their virtual time.
class SpotTimeline final : public QORAdUnifiedDelegate {
public:
    explicit SpotTimeline(const ShowClock& clock) : clock_(clock) {}

    void adDidLoad(const QORUnifiedLoadResult& result) override {
        std::string text = "adDidLoad: " + std::string(toString(result.state));
        // A failed load has no ad, so its line stops after the state.
        if (result.loadedAd) {
            text += ", " + std::string(toString(result.loadedAd->adType())) + " ad, bid " + result.loadedAd->bidId();
        }
        heard(text);
    }
    void adDidFail(QORAdType adType, const QORError& error) override {
        heard("adDidFail (" + std::string(toString(adType)) + "): " + error.debugDescription);
    }
    void adDidReceive(const QORLoadedAd&, const QORAdEvent& event) override {
        {
            // The lock covers just the record and is released before heard(), which takes the same
            // mutex while the show has not begun; holding it across that call would deadlock.
            std::lock_guard lock(mutex_);
            kinds_.push_back(event.kind);
        }
        heard(unifiedEventText(event));
    }

    // From now on events are printed as they come, with the time since `restart` of the clock.
    void beginShow() { showing_.store(true); }
    // Empties the kept lines after printing them, so a second call would not repeat them.
    void printLoad() {
        std::lock_guard lock(mutex_);
        for (const auto& line : loadLines_) say("    load: %s\n", line.c_str());
        loadLines_.clear();
    }
    // Searches everything received since the timeline was made, not just since the last clock
    // restart. Each spot has a timeline of its own, so an event of one show cannot satisfy the
    // check of another.
    bool heardEvent(QORAdEvent::Kind kind) const {
        std::lock_guard lock(mutex_);
        for (const auto k : kinds_) {
            if (k == kind) return true;
        }
        return false;
    }

private:
    void heard(const std::string& text) {
        // Before beginShow lines are stored under the lock, since load results can come from
        // another thread; afterwards they go straight to the clock's note and the lock is not
        // needed.
        if (showing_.load()) {
            clock_.note(text);
            return;
        }
        std::lock_guard lock(mutex_);
        loadLines_.push_back(text);
    }

    const ShowClock& clock_;
    // Atomic because beginShow sets it on the host's thread while a callback may be reading it on
    // another.
    std::atomic<bool> showing_{false};
    // Guards loadLines_ and kinds_; mutable so that the const heardEvent can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> loadLines_;
    std::vector<QORAdEvent::Kind> kinds_;
};

// One ad spot of the host with its delegate.
struct HostSpot {
    const char* label;
    QORAdSpot spot;
    // Shared because the same delegate is handed to the load and later to the show.
    std::shared_ptr<SpotTimeline> timeline;
};

HostSpot makeHostSpot(const char* label, const std::string& mediaSiteId, const std::string& tagId, QORAdType type,
                      const ShowClock& clock) {
    QORAdSpot::Builder builder;
    // Sets what all spots have in common. Callers that need a size write it into the built spot
    // afterwards, which has to happen before the load uses the spot.
    builder.setMediaSiteId(mediaSiteId).setTagId(tagId).setAdType(type).setImgCount(1).setDplink(1);
    return HostSpot{label, builder.build(), std::make_shared<SpotTimeline>(clock)};
}

// Starts a load whose completion takes a unified result and waits for it on the main loop.
std::optional<QORUnifiedLoadResult> unifiedAwait(const std::function<void(QORSdk::UnifiedLoadCompletion)>& load) {
    // Slot and mutex are owned jointly with the completion. It may run on another thread, or after
    // the wait below has given up, and then still finds both alive.
    auto result = std::make_shared<std::optional<QORUnifiedLoadResult>>();
    auto mutex = std::make_shared<std::mutex>();
    load([result, mutex](const QORUnifiedLoadResult& value) {
        std::lock_guard lock(*mutex);
        *result = value;
    });
    MainLoop::shared().runUntil(
        [&] {
            // Each check takes the lock, so the main loop does not read the slot while the
            // completion is writing it.
            std::lock_guard lock(*mutex);
            return result->has_value();
        },
        20);
    // Locked once more for the copy, since a late completion could be writing at this moment. The
    // copy is empty if no answer came in time.
    std::lock_guard lock(*mutex);
    return *result;
}

bool printLoaded(const HostSpot& host, const char* how, const std::optional<QORUnifiedLoadResult>& result) {
    say("  %s spot (%s) by %s: ", host.label, host.spot.mediaSiteId.c_str(), how);
    if (!result) {
        // No answer differs from a failed load: there is no state to print, and lines the delegate
        // has kept stay unprinted.
        say("no answer\n");
        return false;
    }
    say("%s", std::string(toString(result->state)).c_str());
    if (result->error) say(", %s", result->error->debugDescription.c_str());
    say("\n");
    // By now the load has come back, so the delegate's result line is among the kept ones and
    // lands under this spot's heading.
    host.timeline->printLoad();
    return result->isSuccess();
}

// The first view of type V in the hierarchy under `root`, presented controllers' views included.
template <class V>
std::shared_ptr<V> findView(View& root) {
    // Searches depth first and tests each child before going into it, so an outer match wins over
    // one nested inside it. The root itself is not tested. The result depends on what else is in
    // the tree, which is why shows in a host view search from their own slot.
    for (const auto& sub : root.subviews()) {
        if (auto found = std::dynamic_pointer_cast<V>(sub)) return found;
        if (auto deeper = findView<V>(*sub)) return deeper;
    }
    return nullptr;
}

// Steps until the view's exposure tracker has measured and reported the exposure, and says so: the card and
// poster presentations tell the unified delegate nothing of it.
bool exposureMeasured(ShowClock& clock, const QORExposureTracker& tracker) {
    // Exposure is measured over virtual time, so the clock has to be stepped; waiting on the main
    // loop alone would not advance it. After 5 s without a report the show counts as failed.
    const bool measured = clock.runUntil([&] { return tracker.didTriggerExposure(); }, 5);
    clock.note(measured ? "the view measured and reported its exposure" : "the view measured no exposure");
    return measured;
}

}  // namespace

bool showUnifiedHost(EmbeddedAdService& service, QORSdk& sdk) {
    URLOpenService::shared().setAnswerForScheme("https", URLOpenService::Answer::opens());

    // The condition given to the clock holds when no picture request is pending, which ties
    // virtual time to pictures that load in real time. The clock is declared before the spots
    // because their timelines keep references to it.
    ShowClock clock([] { return ImageRequestPool::shared().pendingCount() == 0; });
    HostSpot splash = makeHostSpot("splash", "ms-splash-show", "tag-s", QORAdType::splash, clock);
    HostSpot interstitial = makeHostSpot("interstitial", "ms-interstitial-1", "tag-i1", QORAdType::interstitial, clock);
    HostSpot rewarded = makeHostSpot("rewarded video", "ms-rewarded-1", "tag-rv", QORAdType::rewardedVideo, clock);
    HostSpot banner = makeHostSpot("banner", "ms-banner-showcase", "tag-banner", QORAdType::banner, clock);
    HostSpot native = makeHostSpot("native", "ms-native-1", "tag-1", QORAdType::native, clock);
    // Close to 16:9, since 1080 x 9 / 16 is 607.5. Set on the spot before its load.
    native.spot.width = 1080;
    native.spot.height = 607;
    HostSpot video = makeHostSpot("video", "ms-video-1", "tag-v", QORAdType::video, clock);
    HostSpot poster = makeHostSpot("poster", "ms-poster-2", "tag-p2", QORAdType::poster, clock);
    HostSpot preloaded =
        makeHostSpot("preloaded native", EmbeddedAdService::kSlowPlacementId, "", QORAdType::native, clock);
    preloaded.spot.width = 1080;
    preloaded.spot.height = 607;
    // The loader's spot is its own; the host keeps a delegate for the loaded ad it gets back.
    const auto loaderTimeline = std::make_shared<SpotTimeline>(clock);

    // The loads run one after another, so each scripted answer goes to the load it was meant for.
    say("qor-demo: a unified host: one ad spot per format, loaded by spot\n");
    const auto adNative = sdk.createAdNative();
    bool allLoaded = true;
    service.scriptNextAd(service.splashAnswerHere());
    // The await is an argument of printLoaded, so the load is over before its line is begun. The
    // whole call stands left of the &&: if an earlier failure skipped a load, its scripted answer
    // would stay queued and go to the next spot.
    allLoaded = printLoaded(splash, "the ad-native facade's preLoadSplashAd", unifiedAwait([&](auto done) {
                                adNative->preLoadSplashAd(splash.spot, splash.timeline, std::move(done));
                            })) &&
                allLoaded;
    service.scriptNextAd(service.interstitialAnswerHere(EmbeddedAdService::InterstitialFixture::appImage));
    allLoaded = printLoaded(interstitial, "the ad-native facade's loadInterstitialAd", unifiedAwait([&](auto done) {
                                adNative->loadInterstitialAd(interstitial.spot, interstitial.timeline, std::move(done));
                            })) &&
                allLoaded;
    service.scriptNextAd(service.rewardedFillHere());
    // This spot goes through the SDK object instead of the facade; it is shown and destroyed
    // through the same object later.
    allLoaded = printLoaded(rewarded, "the SDK object's loadRewardVideoAd", unifiedAwait([&](auto done) {
                                sdk.loadRewardVideoAd(rewarded.spot, rewarded.timeline, std::move(done));
                            })) &&
                allLoaded;
    service.scriptNextAd(
        service.servedHere(EmbeddedAdService::bannerAnswer(EmbeddedAdService::BannerFixture::appImage)));
    allLoaded = printLoaded(banner, "the ad-native facade's loadBannerAd", unifiedAwait([&](auto done) {
                                adNative->loadBannerAd(banner.spot, banner.timeline, std::move(done));
                            })) &&
                allLoaded;
    service.scriptNextAd(service.servedHere(EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill)));
    allLoaded = printLoaded(native, "the ad-native facade's preLoadNativeExpressAd", unifiedAwait([&](auto done) {
                                adNative->preLoadNativeExpressAd(native.spot, native.timeline, std::move(done));
                            })) &&
                allLoaded;
    service.scriptNextAd(service.videoFillHere());
    allLoaded =
        printLoaded(video, "the SDK object's loadAd",
                    unifiedAwait([&](auto done) { sdk.loadAd(video.spot, video.timeline, std::move(done)); })) &&
        allLoaded;
    service.scriptNextAd(service.posterAnswerHere());
    allLoaded = printLoaded(poster, "the SDK object's loadPosterAd", unifiedAwait([&](auto done) {
                                sdk.loadPosterAd(poster.spot, poster.timeline, std::move(done));
                            })) &&
                allLoaded;

    // An Android-style loader made from the SDK object: its load handler runs the spot it builds through the
    // SDK's unified load, which stores the ad under that spot's id; the host shows the ad the loader returned.
    service.scriptNextAd(service.fullScreenVideoFillHere());
    const auto loader = QORAPILoader::make(sdk);
    // Type, media site and tag must be set before loadAd, which builds its spot from them.
    loader->setAdType(QORAPILoader::FULL_SCREEN_VIDEO);
    loader->setMediaSiteId("ms-video-2");
    loader->setTagId("tag-fv");
    const auto loaderResult = unifiedAwait([&](auto done) { loader->loadAd(std::move(done)); });
    say("  full-screen video (ms-video-2) by an Android-style loader made from the SDK object: %s\n",
        loaderResult ? std::string(toString(loaderResult->state)).c_str() : "no answer");
    // No answer, a failed load and a result without an ad all end up empty here, and the check
    // below turns that into a failed load phase.
    const std::optional<QORLoadedAd> fullScreenAd =
        loaderResult && loaderResult->isSuccess() ? loaderResult->loadedAd : std::nullopt;
    if (fullScreenAd) {
        say("    load: %s ad, bid %s, video material: %s\n", std::string(toString(fullScreenAd->adType())).c_str(),
            fullScreenAd->bidId().c_str(), fullScreenAd->hasVideoMaterial() ? "yes" : "no");
    }
    allLoaded = allLoaded && fullScreenAd.has_value();

    // The slow placement answers after a while: loaded ahead of time, its ad is shown without a new request.
    say("qor-demo: preloading a native spot on the slow placement %s (the service answers it after %g s) "
        "through the preload manager\n",
        EmbeddedAdService::kSlowPlacementId, service.slowPlacementDelay());
    // One bid, not shown anywhere earlier in the run, so its exposure reaches the service's tracking.
    service.scriptNextAd(
        service.servedHere(EmbeddedAdService::Answer{.status = 200, .body = EmbeddedAdService::fillResponseJson(1)}));
    auto& preloads = QORAdPreLoadManager::shared();
    // Waiting for the preload here takes the service's delay before any show starts; the show
    // further down relies on the ad being stored by then.
    allLoaded = printLoaded(preloaded, "the preload manager", unifiedAwait([&](auto done) {
                                preloads.preLoadAd(preloaded.spot, sdk, preloaded.timeline, std::move(done));
                            })) &&
                allLoaded;
    // The manager is asked by media site id, not by the spot's own id.
    const bool isPreloaded = preloads.isAdPreLoaded(preloaded.spot.mediaSiteId);
    say("    preloaded: %s; ad requests for %s so far: %zu\n", isPreloaded ? "yes" : "no",
        EmbeddedAdService::kSlowPlacementId, service.adRequestCount(EmbeddedAdService::kSlowPlacementId));
    // Stops only after all loads have been tried and printed. Past this point every spot has its
    // ad and fullScreenAd may be dereferenced.
    if (!allLoaded) return false;

    auto window = Window::make(kUnifiedPhone);
    auto root = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    say("qor-demo: showing each spot in a phone-sized window (%.0f x %.0f points) on a virtual clock\n",
        kUnifiedPhone.width(), kUnifiedPhone.height());
    bool allShown = true;
    std::vector<std::string> snapshots;
    const auto snapshot = [&](const std::string& name) {
        writeSnapshot(*window, name);
        snapshots.push_back(name);
    };
    // To be called before the show call: the restart makes times count from this show, and
    // beginShow makes the delegate print. An event arriving earlier would be kept among the load
    // lines and not appear in the timeline.
    const auto begin = [&](HostSpot& host, const char* where) {
        say("  %s spot, %s\n", host.label, where);
        clock.restart();
        host.timeline->beginShow();
    };
    // Reports only whether there is a handle. The spots' shows do not keep theirs; they are ended
    // through the user's taps, the removed host view or the spot's destroy.
    const auto handleNote = [&](const std::shared_ptr<QORAdPresentationHandle>& handle) {
        clock.note(handle ? "presentation handle returned" : "no presentation handle");
        return handle != nullptr;
    };
    // Adds a fresh container to the page for one show. The caller holds it too, so it outlives its
    // removal from the page and can still be used in the checks that follow.
    const auto hostView = [&](const Rect& frame) {
        auto view = View::make(frame);
        root->view().addSubview(view);
        return view;
    };
    const auto dismissedNote = [&] {
        // Runs the work posted by the tap first; asking at once could still find the container
        // presented.
        MainLoop::shared().drain();
        const bool dismissed = root->presentedViewController() == nullptr;
        clock.note(dismissed ? "container dismissed" : "container still presented");
        return dismissed;
    };

    {
        begin(splash, "over the root view controller; the user skips it after a second");
        const bool shown = handleNote(
            adNative->showSplashAd(splash.spot, root, splash.timeline, QORSplashAdView::initialExposureConfig));
        // Searched from the window, because the container is presented over the root view
        // controller and not inside a host view.
        const auto view = findView<QORSplashAdView>(*window);
        // The first two tests guard the dereference in the wait. The picture arrives in real time,
        // so it is awaited on the main loop, and only then is virtual time stepped for the
        // exposure.
        allShown = shown && view && MainLoop::shared().runUntil([&] { return view->isMediaReadyForExposure(); }, 10) &&
                   allShown;
        if (!view) return false;
        allShown =
            clock.runUntil([&] { return splash.timeline->heardEvent(QORAdEvent::Kind::exposed); }, 3) && allShown;
        snapshot("unified-splash.png");
        // Counted from the reported exposure, not from the start of the show.
        clock.runFor(1.0);
        platform::ui::EventInjector(*window).tap(view->skipButton());
        allShown = dismissedNote() && splash.timeline->heardEvent(QORAdEvent::Kind::finished) && allShown;
    }
    {
        begin(interstitial, "over the root view controller; a tap on its call to action, then its close button");
        const bool shown = handleNote(adNative->showInterstitialAd(interstitial.spot, root, interstitial.timeline,
                                                                   QORInterstitialAdView::initialExposureConfig));
        const auto view = findView<QORInterstitialAdView>(*window);
        if (!shown || !view) return false;
        allShown = MainLoop::shared().runUntil([&] { return view->isMediaReadyForExposure(); }, 10) && allShown;
        // The exposure must be in before the taps, as closing first could end the show without
        // one.
        allShown =
            clock.runUntil([&] { return interstitial.timeline->heardEvent(QORAdEvent::Kind::exposed); }, 3) && allShown;
        snapshot("unified-interstitial.png");
        tapAndNoteActions(
            clock, [&] { platform::ui::EventInjector(*window).tap(view->contentView().ctaButton()); }, true);
        platform::ui::EventInjector(*window).tap(view->closeButton());
        allShown = dismissedNote() && interstitial.timeline->heardEvent(QORAdEvent::Kind::finished) && allShown;
    }
    {
        begin(rewarded, "over the root view controller; watched to its end, then closed");
        // showAd is the general entry: the spot names the ad and the context says where it goes, a
        // view controller here and a host view for the cards and the poster.
        const bool shown = handleNote(sdk.showAd(rewarded.spot, QORAdPresentationContext::viewController(root),
                                                 rewarded.timeline, QORRewardedVideoAdView::initialExposureConfig));
        const auto view = findView<QORRewardedVideoAdView>(*window);
        if (!shown || !view) return false;
        window->layoutIfNeeded();
        allShown =
            clock.runUntil([&] { return rewarded.timeline->heardEvent(QORAdEvent::Kind::exposed); }, 3) && allShown;
        snapshot("unified-rewarded-video.png");
        // The reward event is what shows that the video was watched far enough; 12 s of virtual
        // time are allowed for it after the exposure.
        allShown = clock.runUntil([&] { return rewarded.timeline->heardEvent(QORAdEvent::Kind::rewardEarned); }, 12) &&
                   allShown;
        clock.runFor(1.0);
        // A separate button from any shown during playback, so it is tapped after the reward and
        // one further second.
        platform::ui::EventInjector(*window).tap(view->postPlayCloseButton());
        allShown = dismissedNote() && rewarded.timeline->heardEvent(QORAdEvent::Kind::finished) && allShown;
    }
    {
        begin(banner, "in a 320 x 50 host view; a tap on its call to action");
        // Centred across the 390-point window: 35 points are left on each side of the 320.
        const auto slot = hostView(Rect{35, 700, 320, 50});
        const bool shown = handleNote(
            adNative->showBannerAd(banner.spot, slot, banner.timeline, QORBannerAdView::defaultExposureConfig));
        const auto view = findView<QORBannerAdView>(*slot);
        if (!shown || !view) return false;
        window->layoutIfNeeded();
        allShown = MainLoop::shared().runUntil([&] { return view->mediaReadyForExposure(); }, 10) && allShown;
        allShown =
            clock.runUntil([&] { return banner.timeline->heardEvent(QORAdEvent::Kind::exposed); }, 3) && allShown;
        snapshot("unified-banner.png");
        tapAndNoteActions(
            clock, [&] { platform::ui::EventInjector(*window).tap(view->contentView().ctaButton()); }, true);
        clock.step();
        clock.note("the host takes the banner's view off its page");
        // Taking the host view away is the action under test. The drain lets the removal's
        // follow-up work run before the detached event is looked for.
        slot->removeFromSuperview();
        MainLoop::shared().drain();
        allShown = banner.timeline->heardEvent(QORAdEvent::Kind::clicked) &&
                   banner.timeline->heardEvent(QORAdEvent::Kind::detached) && allShown;
    }
    {
        begin(native, "as an object card in a host view; a tap on its call to action");
        // Leaves 15 points on each side of the window. The video card uses the same place next,
        // which is free because this slot is removed at the end of the block.
        const auto slot = hostView(Rect{15, 80, 360, 320});
        const bool shown = handleNote(adNative->showNativeExpressAd(native.spot, slot, native.timeline,
                                                                    QORAdObjectCardView::initialExposureConfig));
        const auto card = findView<QORAdObjectCardView>(*slot);
        if (!shown || !card) return false;
        window->layoutIfNeeded();
        allShown = MainLoop::shared().runUntil([&] { return card->isMediaReadyForExposure(); }, 10) && allShown;
        // For cards the exposure is read from the view's tracker, not from the timeline. It comes
        // after the wait for the media, so the 5 s limit is not spent on a picture still loading.
        allShown = exposureMeasured(clock, *card->exposureTracker()) && allShown;
        snapshot("unified-native.png");
        tapAndNoteActions(
            clock, [&] { platform::ui::EventInjector(*window).tap(card->ctaButton()); }, true);
        allShown = native.timeline->heardEvent(QORAdEvent::Kind::clicked) && allShown;
        slot->removeFromSuperview();
    }
    {
        begin(video, "as a video card in a host view; watched for two seconds, then a tap on its call to action");
        const auto slot = hostView(Rect{15, 80, 360, 320});
        const bool shown = handleNote(sdk.showAd(video.spot, QORAdPresentationContext::view(slot), video.timeline,
                                                 QORAdObjectCardView::initialExposureConfig));
        const auto card = findView<QORAdObjectCardView>(*slot);
        if (!shown || !card) return false;
        window->layoutIfNeeded();
        allShown = MainLoop::shared().runUntil([&] { return card->isMediaReadyForExposure(); }, 10) && allShown;
        allShown = exposureMeasured(clock, *card->exposureTracker()) && allShown;
        // Starts after the measured exposure, so the snapshot and the tap come later than 2 s into
        // the show as a whole.
        clock.runFor(2.0);
        snapshot("unified-video.png");
        tapAndNoteActions(
            clock, [&] { platform::ui::EventInjector(*window).tap(card->ctaButton()); }, true);
        allShown = video.timeline->heardEvent(QORAdEvent::Kind::clicked) && allShown;
        slot->removeFromSuperview();
    }
    // Lives outside the block because it is destroyed at the end of the section: this ad belongs
    // to no spot in the host's list, so the loop there does not cover it.
    std::shared_ptr<QORAdPresentationHandle> fullScreenHandle;
    {
        say("  the loader's full-screen video, presented as the loaded ad it returned, over the root view "
            "controller; closed after 2 s\n");
        // Does by hand what `begin` does, since that helper needs a HostSpot and this ad came from
        // the loader without one.
        clock.restart();
        loaderTimeline->beginShow();
        // Presents the ad object itself, so no lookup by spot is involved. loaderTimeline hears
        // only this presentation; the load reported to its own completion.
        fullScreenHandle = sdk.presentAdObject(*fullScreenAd, QORAdPresentationContext::viewController(root),
                                               loaderTimeline, QORVideoAdView::initialExposureConfig);
        const bool shown = handleNote(fullScreenHandle);
        const auto view = findView<QORVideoAdView>(*window);
        if (!shown || !view) return false;
        window->layoutIfNeeded();
        clock.runFor(1.9);
        snapshot("unified-full-screen-video.png");
        // One more step between snapshot and tap, so the picture is taken while the video is still
        // up and just before it is closed.
        clock.step();
        platform::ui::EventInjector(*window).tap(view->closeButton());
        // This format is checked for a closed event, where the splash, interstitial and rewarded
        // shows look for finished.
        allShown = dismissedNote() && loaderTimeline->heardEvent(QORAdEvent::Kind::closed) && allShown;
    }
    {
        begin(poster, "in a host view; a tap on the picture, then its close button");
        const auto slot = hostView(Rect{15, 80, 360, 640});
        const bool shown = handleNote(sdk.showAd(poster.spot, QORAdPresentationContext::view(slot), poster.timeline,
                                                 QORPosterAdView::initialExposureConfig));
        const auto view = findView<QORPosterAdView>(*slot);
        if (!shown || !view) return false;
        window->layoutIfNeeded();
        allShown = MainLoop::shared().runUntil([&] { return view->isMediaReadyForExposure(); }, 10) && allShown;
        allShown = exposureMeasured(clock, *view->exposureTracker()) && allShown;
        snapshot("unified-poster.png");
        tapAndNoteActions(
            clock,
            [&] {
                // The centre of the slot in window coordinates: 15 + 360 / 2 = 195 and 80 + 640 /
                // 2 = 400.
                platform::ui::EventInjector(*window).tap(Point{195, 400});
            },
            true);
        platform::ui::EventInjector(*window).tap(view->closeButton());
        // The poster sits in a host view, so there is no presented container to check; the close
        // button's work is run and the closed event is looked for instead.
        MainLoop::shared().drain();
        allShown = poster.timeline->heardEvent(QORAdEvent::Kind::closed) && allShown;
        slot->removeFromSuperview();
    }
    {
        begin(preloaded, "from the store, in a host view");
        // Taken right before the show, so the preload's own request is already in the count and
        // only a request made by the show can change it.
        const std::size_t requestsBefore = service.adRequestCount(EmbeddedAdService::kSlowPlacementId);
        const auto slot = hostView(Rect{15, 420, 360, 320});
        const bool shown = handleNote(sdk.showAd(preloaded.spot, QORAdPresentationContext::view(slot),
                                                 preloaded.timeline, QORAdObjectCardView::initialExposureConfig));
        const auto card = findView<QORAdObjectCardView>(*slot);
        if (!shown || !card) return false;
        window->layoutIfNeeded();
        allShown = MainLoop::shared().runUntil([&] { return card->isMediaReadyForExposure(); }, 10) && allShown;
        allShown = exposureMeasured(clock, *card->exposureTracker()) && allShown;
        snapshot("unified-preloaded.png");
        // Read after the picture and the exposure have been waited for, which gives a request made
        // during the show time to be counted.
        const std::size_t requestsAfter = service.adRequestCount(EmbeddedAdService::kSlowPlacementId);
        say("    ad requests for %s: %zu before the show, %zu after (the show made %s)\n",
            EmbeddedAdService::kSlowPlacementId, requestsBefore, requestsAfter,
            requestsAfter == requestsBefore ? "no new request" : "a new request");
        allShown = allShown && requestsAfter == requestsBefore;
    }

    say("qor-demo: destroying the spots\n");
    for (HostSpot* host : {&splash, &interstitial, &rewarded, &banner, &native, &video, &poster, &preloaded}) {
        say("  %s spot\n", host->label);
        clock.restart();
        // Each spot is destroyed through the object that loaded it: these four by the facade, the
        // others by the SDK object. The preloaded spot, loaded by the manager, is also shown and
        // destroyed through the SDK.
        if (host == &splash || host == &interstitial || host == &banner || host == &native) {
            adNative->destroy(host->spot);
        } else {
            sdk.destroy(host->spot);
        }
        // The banner's teardown is posted to the main thread.
        MainLoop::shared().drain();
        // The manager keeps its own entry by media site id, so that is cleared in addition to the
        // spot's destroy and before the check below.
        if (host == &preloaded) preloads.clearPreLoadCache(host->spot.mediaSiteId);
        // Asks both places, the SDK by spot id and the manager by media site id; an ad left in
        // either one fails the section.
        const bool gone =
            !sdk.getPreloadedAd(host->spot.id).has_value() && !preloads.isAdPreLoaded(host->spot.mediaSiteId);
        clock.note(gone ? "no ad stored for it any more" : "its ad is still stored");
        allShown = allShown && gone;
    }
    // Not null here, because the full-screen block returns early when no handle came back.
    fullScreenHandle->destroy();
    say("  the loader's full-screen video: its presentation handle destroyed\n");
    loader->destroy();
    say("  snapshots: %zu files, unified-<spot>.png\n", snapshots.size());
    // Tracking requests of the shows go out concurrently: let the last ones arrive before the service's list.
    MainLoop::shared().runUntil([] { return false; }, 0.5);
    return allShown;
}

}  // namespace qordemo
