/*
 * Plays one interstitial through a scripted session and checks the counts and flags it leaves
 * behind. The ad is loaded before a manual clock is installed; from then on the function moves
 * time itself, so delays fall due at chosen steps. One host object is the listener for click
 * validation, closing, lifecycle and SDK delegate callbacks, and its public fields are the
 * evidence the final condition reads. A touch travels from the validator to the host, through
 * deduplication, and only then into the window as an injected tap. The managers are process-wide,
 * so click records are cleared before the taps and the host is unregistered at the end.
 */
#include "demo/AndroidStyleShowcase.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/compat/AdCloseManager.h"
#include "qor/compat/AdLifecycleManager.h"
#include "qor/compat/ClickValidator.h"
#include "qor/compat/RealRequestExecutor.h"
#include "qor/compat/UnifiedTimingController.h"
#include "qor/compat/UniversalEventDeduplicationManager.h"
#include "qor/core/QORSdk.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/interstitial/QORInterstitialContentView.h"
#include "qor/formats/interstitial/QORInterstitialEventBridge.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"
#include "qor/reporting/APITouchInfo.h"
#include "qor/reporting/ReportEventType.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/strategy/StrategyModel.h"
#include "qor/views/ImageRequestPool.h"
#include "testing/EmbeddedAdService.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::URLOpenService;
using platform::ui::Window;
using testkit::EmbeddedAdService;

constexpr platform::ui::Rect kAndroidPhone{0, 0, 390, 844};
// Shared by the ad request, the deduplication call and the suppliers, so all three speak of the
// same placement.
constexpr const char* kAndroidPlacement = "ms-android-1";

// Prints each step with the virtual time since the section began.
class AndroidTimeline {
public:
    // The start time is read from the member, not the parameter, which has already been moved from
    // by then.
    explicit AndroidTimeline(std::shared_ptr<ManualClock> clock)
        : clock_(std::move(clock)), startedAt_(clock_->uptimeSeconds()) {}
    void note(const std::string& what) const {
        say("    +%.2f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str());
    }
    // Lets `seconds` of virtual time pass, running what falls due on the main thread. A picture the time passed
    // asks for (the carousel's next one) is downloaded in real time before the virtual time goes on, so whether it
    // arrives does not depend on how fast the machine is.
    void pass(double seconds) const {
        // The order matters: advancing makes timers due, the first drain runs them, the wait
        // covers pictures they asked for, and the last drain runs what the finished downloads
        // posted.
        clock_->advance(seconds);
        MainLoop::shared().drain();
        MainLoop::shared().runUntil([] { return ImageRequestPool::shared().pendingCount() == 0; }, 10);
        MainLoop::shared().drain();
    }

private:
    // Must stay declared before startedAt_, because members are initialised in declaration order
    // and startedAt_ reads the clock through it.
    std::shared_ptr<ManualClock> clock_;
    double startedAt_;
};

// The host's interstitial, presented through the SDK: each touch the host sees goes through the click validator,
// then the deduplication manager, and only then reaches the ad, whose view reports the click and opens it; the
// host answers the close handshake and the app's lifecycle, and dismisses the ad once its close is confirmed.
class AndroidInterstitialHost final : public ClickValidationCallback,
                                      public AdCloseListener,
                                      public AdLifecycleListener,
                                      public QORInterstitialAdDelegate,
                                      public std::enable_shared_from_this<AndroidInterstitialHost> {
public:
    AndroidInterstitialHost(platform::ui::Window& window, QORInterstitialDisplayModel ad,
                            const AndroidTimeline& timeline)
        : window_(window), ad_(std::move(ad)), timeline_(timeline) {}

    void onValidClick(const std::string& adId, const std::shared_ptr<APITouchInfo>& touch) override {
        timeline_.note("click validator: valid click on " + adId);
        forward(touch);
    }
    void onInvalidClick(const std::string&, const std::shared_ptr<APITouchInfo>&, const std::string& reason) override {
        timeline_.note("click validator: refused, " + reason);
        ++refusedTaps;
    }
    // One touch reaches the host's click path; the deduplication manager lets only the first through to the ad.
    void forward(const std::shared_ptr<APITouchInfo>& touch) {
        // Asks under the event type, placement, bid id and source "API". The touch's position is
        // not part of the call, so another touch at a different point on the same ad counts as the
        // same click.
        const bool allowed = UniversalEventDeduplicationManager::shared().reportEventWithDeduplication(
            ReportEventType::click, kAndroidPlacement, ad_.interstitialData.bidId, "API");
        if (!allowed) {
            timeline_.note("deduplication: CLICK already reported, dropped");
            ++droppedDuplicates;
            return;
        }
        // Remembers how many requests existed before the tap, so that the wait and the listing
        // below concern only what this tap caused. With 2 earlier requests, printing starts at
        // index 2.
        const std::size_t opened = URLOpenService::shared().requests().size();
        platform::ui::EventInjector(window_).tap(platform::ui::Point{touch->x, touch->y});
        // Gives up after 3 seconds without failing; a tap that opens nothing simply prints no
        // action.
        MainLoop::shared().runUntil([&] { return URLOpenService::shared().requests().size() > opened; }, 3);
        MainLoop::shared().drain();
        const auto requests = URLOpenService::shared().requests();
        for (std::size_t i = opened; i < requests.size(); ++i) {
            const bool open = requests[i].kind == URLOpenService::RequestKind::open;
            timeline_.note(std::string("action: ") + (open ? "opened " : "asked whether an app opens ") +
                           requests[i].url);
        }
    }

    void interstitialAdDidShow(const QORInterstitialDisplayModel&) override { timeline_.note("delegate: shown"); }
    void interstitialAdDidExpose(const QORInterstitialDisplayModel&) override {
        exposed = true;
        timeline_.note("delegate: exposed");
    }
    void interstitialAdDidClick(const QORInterstitialDisplayModel&, std::optional<platform::ui::Point> at) override {
        ++clicks;
        char text[64] = "delegate: clicked";
        if (at) std::snprintf(text, sizeof text, "delegate: clicked at (%.0f, %.0f)", at->x, at->y);
        timeline_.note(text);
    }
    // The only place that clears showing, which both isAdShowing and isAdActive return, so the
    // close and lifecycle managers get the same answer.
    void interstitialAdDidFinish(const QORInterstitialDisplayModel&, QORInterstitialFinishReason reason) override {
        finish = reason;
        showing = false;
        timeline_.note("delegate: finished, " + std::string(toString(reason)));
    }

    void onAdClose(AdCloseManager::CloseReason reason) override {
        timeline_.note("close handshake: onAdClose (" + std::string(getDescription(reason)) + ")");
    }
    // The dismissal waits for this callback; onAdClose only prints. The container is empty until
    // the presentation call has returned, hence the check.
    void onAdCloseConfirmed() override {
        timeline_.note("close handshake: onAdCloseConfirmed, the host dismisses the interstitial");
        closeConfirmed = true;
        if (container) container->dismiss(false);
    }
    // The bid id is also what the caller passes to validateClick, registerAdClose, requestCloseAd
    // and the unregister calls, so one key names the ad throughout.
    std::string getAdId() override { return ad_.interstitialData.bidId; }
    bool isAdShowing() override { return showing; }

    void onAppGoesToBackground() override { timeline_.note("lifecycle: the ad hears the app go to the background"); }
    void onAppReturnsFromBackground() override { timeline_.note("lifecycle: the ad hears the app come back"); }
    void onAdShouldClose() override {
        timeline_.note("lifecycle: the ad is asked to close; the host closes it through the close handshake");
        askedToClose = true;
        // Hands the manager an owning pointer to this host, which works only because the host is
        // created with make_shared. The stored answer tells whether the request was accepted.
        closeRequested = AdCloseManager::shared().requestCloseAd(
            ad_.interstitialData.bidId, AdCloseManager::CloseReason::appBackground, shared_from_this());
    }
    bool isAdActive() override { return showing; }

    // The ad's presentation, for the dismissal.
    std::shared_ptr<QORInterstitialContainerViewController> container;
    int refusedTaps = 0;
    int droppedDuplicates = 0;
    int clicks = 0;
    bool exposed = false;
    bool closeConfirmed = false;
    bool closeRequested = false;
    bool askedToClose = false;
    // Starts out true, before the ad is presented; no callback sets it, and finishing clears it.
    bool showing = true;
    std::optional<QORInterstitialFinishReason> finish;

private:
    // The window and the timeline are borrowed and must outlive the host; the caller declares both
    // before it, while the ad model is the host's own.
    platform::ui::Window& window_;
    QORInterstitialDisplayModel ad_;
    const AndroidTimeline& timeline_;
};

// Keeps what the timing session delivers.
class AndroidTimingOutcome final : public UnifiedTimingCallback {
public:
    void onTimingCompleted(const std::string&, const std::optional<UnifiedTimingController::TimingResult>& best,
                           const std::string& reason) override {
        // An empty best means the session ended without a winner. The completion reason is what
        // the caller waits for, so it is set last, once the result is in place.
        bestResult = best;
        completion = reason;
    }
    std::optional<UnifiedTimingController::TimingResult> bestResult;
    std::optional<std::string> completion;
};

std::shared_ptr<SdkSupplier> androidSupplier(const std::string& tag, std::int64_t business, double price) {
    auto supplier = std::make_shared<SdkSupplier>();
    supplier->setTag(tag);
    supplier->setAdBusiness(business);
    supplier->setAdSpotId(kAndroidPlacement);
    supplier->setPrice(price);
    return supplier;
}

}  // namespace

bool showAndroidStyleHost(EmbeddedAdService& service, QORSdk& sdk) {
    say("qor-demo: an Android-style host: loading an interstitial (%s)\n", kAndroidPlacement);
    // Scripted before the request goes out, since it applies to the next ad the service answers
    // with.
    service.scriptNextAd(service.interstitialAnswerHere(EmbeddedAdService::InterstitialFixture::multiImage));
    // Shared with the callback, so an answer arriving after the wait has given up still writes to
    // live storage.
    auto loaded = std::make_shared<std::optional<QORInterstitialAdLoadResult>>();
    // The steps after exposure add up to about 4.55 s of virtual time and the wait for exposure is
    // limited to 3 s, so the host's own close comes well before the 30 s limit.
    const QORInterstitialAdLoadRequest request{.mediaSiteId = kAndroidPlacement,
                                               .tagId = "tag-android",
                                               .size = {390, 844},
                                               .imageCount = 3,
                                               .dplink = 1,
                                               .timeout = 5,
                                               .showTimeout = 30};  // closes itself 30 s after it appeared
    sdk.loadInterstitialAd(request, [loaded](const QORInterstitialAdLoadResult& value) { *loaded = value; });
    MainLoop::shared().runUntil([&] { return loaded->has_value(); }, 20);
    // Covers both no answer in time and an answer that carries no ad.
    if (!*loaded || !(*loaded)->interstitialData) {
        say("  no interstitial\n");
        return false;
    }
    // These references point into the loaded result, which stays alive until the function returns.
    const QORInterstitialDisplayModel& ad = *(*loaded)->interstitialData;
    const std::string& adId = ad.interstitialData.bidId;
    const std::int64_t price = ad.rawBid->price.value_or(0);
    say("  %s: %s, bid %s, price %lld\n", kAndroidPlacement, std::string(toString((*loaded)->status)).c_str(),
        adId.c_str(), static_cast<long long>(price));

    // Seeded from the clock in force, so time goes on from the present instead of jumping when the
    // manual clock takes over.
    auto clock =
        std::make_shared<ManualClock>(platform::Clock::current()->now(), platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    const AndroidTimeline timeline(clock);
    URLOpenService::shared().setAnswerForScheme("https", URLOpenService::Answer::opens());
    auto window = Window::make(kAndroidPhone);
    auto root = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto host = std::make_shared<AndroidInterstitialHost>(*window, ad, timeline);

    say("qor-demo: the host presents it over its root view controller (%.0f x %.0f points) on a virtual clock\n",
        kAndroidPhone.width(), kAndroidPhone.height());
    host->container = sdk.showInterstitialAd(ad, *root, host, QORInterstitialAdView::initialExposureConfig);
    if (!host->container) {
        timeline.note("the interstitial was not presented");
        return false;
    }
    // The host keeps the container after dismissal, so this reference stays usable for the rest of
    // the function.
    const auto& view = *host->container->interstitialView();
    // Virtual time stands still while the pictures load; each check lays the window out first.
    // Only afterwards does the clock move towards exposure.
    MainLoop::shared().runUntil(
        [&] {
            window->layoutIfNeeded();
            return view.isMediaReadyForExposure();
        },
        10);
    const bool exposed = advanceUntil(
        *clock, [&] { return host->exposed; }, 3);
    writeSnapshot(*window, "android-interstitial.png");

    // The host's touches, as its touch listener sees them over the ad's frame.
    const platform::ui::Rect adFrame = view.frame();
    // The button's bounds are converted to window coordinates, which the injected tap uses.
    // Rounding to whole points makes the printed integers equal the point really tapped.
    const auto& ctaButton = view.contentView().ctaButton();
    const platform::ui::Rect cta = ctaButton.convertRectTo(ctaButton.bounds(), nullptr);
    const platform::ui::Point onCta{std::round(cta.midX()), std::round(cta.midY())};
    // The records are static, so clicks from earlier in the process could otherwise affect the
    // verdict on the first tap.
    ClickValidator::clearAllClickRecords();
    say("qor-demo: taps on the interstitial, through the host's click validation\n");
    const auto tap = [&](platform::ui::Point at) {
        timeline.note("tap at (" + std::to_string(static_cast<int>(at.x)) + ", " +
                      std::to_string(static_cast<int>(at.y)) + ")");
        ClickValidator::validateClick(adId, adFrame, std::make_shared<APITouchInfo>(at.x, at.y), host);
        MainLoop::shared().drain();
    };
    tap(onCta);
    // The click's tracking URL goes out on the network in real time; it is listed at the end of the demo.
    MainLoop::shared().runUntil(
        [&] {
            for (const auto& hit : service.trackingHits()) {
                if (hit.path.ends_with("/click") && hit.query == "ad=multiImage") return true;
            }
            return false;
        },
        5);
    // The ad view's own tap handler hands the host the same touch once more.
    timeline.note("the same touch handed over again by the ad view");
    // Skips the validator on purpose: deduplication alone has to drop this one, which brings
    // droppedDuplicates to 1.
    host->forward(std::make_shared<APITouchInfo>(onCta.x, onCta.y));
    timeline.pass(0.5);
    // Half a second after the first tap and slightly beside it, to be refused by the validator. If
    // it got through, deduplication would drop it, droppedDuplicates would be 2 and the function
    // would answer false.
    tap({onCta.x + 5, onCta.y - 10});
    timeline.pass(0.05);
    timeline.pass(0.45);
    // Lies 10 points beyond the ad's right edge, 1.0 s after the first tap; with an edge at 390, x
    // would be 400. It is the second of the two refusals expected.
    tap({adFrame.maxX() + 10, 300});
    timeline.pass(0.05);

    say("qor-demo: the app goes to the background and comes back; the host closes the ad through the close "
        "handshake\n");
    auto& closer = AdCloseManager::shared();
    // Registered before the app changes state, because the lifecycle callback requests the close
    // from inside a later step.
    closer.registerAdClose(adId, host);
    auto& lifecycle = AdLifecycleManager::getInstance();
    lifecycle.registerAd(host);
    timeline.pass(1.0);
    timeline.note("app entered the background");
    lifecycle.applicationDidEnterBackground();
    timeline.pass(2.0);
    timeline.note("app became active (auto-close after 300 ms)");
    lifecycle.applicationDidBecomeActive(300);
    // Reaches the 300 ms auto-close, where the host requests the close. The next 0.1 s ends
    // halfway through the 200 ms handshake, so isAdClosing is asked in mid-close, and the 0.1 s
    // after that reaches the confirmation and the dismissal.
    timeline.pass(0.3);
    timeline.pass(0.1);
    timeline.note(std::string("closing: ") + (closer.isAdClosing(adId) ? "yes" : "no"));
    timeline.pass(0.1);
    const bool dismissed = root->presentedViewController() == nullptr;
    timeline.note(dismissed ? "container dismissed" : "container still presented");
    // Made while the host is still registered, after the first close has run its course; the final
    // check requires a refusal.
    const bool again = closer.requestCloseAd(adId, AdCloseManager::CloseReason::userManual, host);
    timeline.note(std::string("a second close request: ") + (again ? "accepted" : "refused"));
    // The managers outlive this function, while the host refers to a window and a timeline that
    // are local to it.
    lifecycle.unregisterAd(adId);
    closer.unregisterAdClose(adId);

    say("qor-demo: a unified timing session over the placement's bidding suppliers\n");
    auto strategy = std::make_shared<StrategyModel>();
    strategy->setBidfloor(100);
    // The first supplier carries the loaded ad's own price, or 0 if the bid had none; the other
    // prices are fixed, one below the floor of 100 and one above.
    const std::vector<std::shared_ptr<SdkSupplier>> suppliers{androidSupplier("API", 1, static_cast<double>(price)),
                                                              androidSupplier("api", 1, 80),
                                                              androidSupplier("gdt", 2, 900)};
    for (const auto& supplier : suppliers) {
        say("  supplier %s (%s), price %.0f\n", supplier->getTag().c_str(),
            supplier->getAdBusiness() == 1 ? "API" : "SDK", supplier->getPrice());
    }
    auto& controller = UnifiedTimingController::getInstance();
    const auto outcome = std::make_shared<AndroidTimingOutcome>();
    // The floor is repeated here as text and has to be changed together with setBidfloor; the
    // timeout is not passed in by this function.
    timeline.note("timing session started (floor 100, global timeout 1000 ms)");
    controller.startUnifiedTiming({}, strategy, suppliers, std::make_shared<DefaultRealRequestExecutor>(), outcome);
    // Nothing here advances the virtual clock, so the notes before and after the session show the
    // same time.
    MainLoop::shared().runUntil([&] { return outcome->completion.has_value(); }, 10);
    if (outcome->completion) {
        std::string best = "none";
        if (outcome->bestResult) {
            best = outcome->bestResult->getSupplier()->getTag() + " at " +
                   std::to_string(outcome->bestResult->getPrice()) + " (" + outcome->bestResult->getMessage() + ")";
        }
        timeline.note("timing session ended: " + *outcome->completion + ", best " + best);
    }
    say("  snapshots: android-interstitial.png\n");

    // Exact counts are compared, so an extra click fails the run just as a missing one does. A
    // session that never completed leaves completion empty, which does not equal "all_completed";
    // a best result must exist, but which supplier won is not checked.
    return exposed && host->clicks == 1 && host->droppedDuplicates == 1 && host->refusedTaps == 2 &&
           host->askedToClose && host->closeRequested && host->closeConfirmed && dismissed &&
           host->finish == QORInterstitialFinishReason::dismissed && !again && outcome->completion == "all_completed" &&
           outcome->bestResult.has_value();
}

}  // namespace qordemo
