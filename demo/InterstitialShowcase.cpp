/*
 * Loads two interstitials, then installs a manual clock and plays them, so loading is over before
 * virtual time begins. One InterstitialTimeline serves as the delegate of each show; it prints the
 * callbacks and keeps the two facts the script waits on, the exposure and the finish reason. It
 * has to be restarted before each show, or those facts would carry over from the last one. A
 * missing ad, container or view ends the run at once with false, while a failed step only clears a
 * flag and lets the rest of the script run.
 */
#include "demo/InterstitialShowcase.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/core/QORSdk.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/interstitial/QORInterstitialContentView.h"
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
#include "testing/EmbeddedAdService.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::URLOpenService;
using platform::ui::Rect;
using platform::ui::Window;
using testkit::EmbeddedAdService;

constexpr Rect kInterstitialPhone{0, 0, 390, 844};

// What the host's interstitial delegate hears, each line with the virtual time since the ad was put on screen.
class InterstitialTimeline final : public QORInterstitialAdDelegate {
public:
    // The clock must not be null: restart() reads it at once to set the zero point of the printed
    // times.
    explicit InterstitialTimeline(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) { restart(); }

    // Clearing finish matters as much as the new start time: a closedByUser left from the image
    // rounds would satisfy the wait for the video's timeout before it began.
    void restart() {
        startedAt_ = clock_->uptimeSeconds();
        exposed = false;
        finish.reset();
    }
    // Times count from the last restart(): with a start at 100.0 s and the clock at 102.5 s, the
    // line begins with +2.5 s.
    void note(const std::string& what) const {
        say("    +%.1f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str());
    }

    void interstitialAdDidShow(const QORInterstitialDisplayModel&) override { note("delegate: shown"); }
    void interstitialAdDidExpose(const QORInterstitialDisplayModel&) override {
        exposed = true;
        note("delegate: exposed");
    }
    void interstitialAdDidClick(const QORInterstitialDisplayModel&, std::optional<platform::ui::Point>) override {
        note("delegate: clicked");
    }
    void interstitialAdDidClose(const QORInterstitialDisplayModel&) override { note("delegate: closed"); }
    // The reason is kept as well as printed, because showInterstitialAds tells a user's close from
    // a timeout by it.
    void interstitialAdDidFinish(const QORInterstitialDisplayModel&, QORInterstitialFinishReason reason) override {
        finish = reason;
        note("delegate: finished, " + std::string(toString(reason)));
    }
    void interstitialAdDidVideoStart(const QORInterstitialDisplayModel&) override { note("delegate: video started"); }
    void interstitialAdDidVideoComplete(const QORInterstitialDisplayModel&) override {
        note("delegate: video completed");
    }
    void interstitialAdDidVideoSkip(const QORInterstitialDisplayModel&) override { note("delegate: video skipped"); }
    void interstitialAdDidFailAction(const QORInterstitialDisplayModel&, const QORError& error) override {
        note("delegate: action failed: " + error.debugDescription);
    }
    void interstitialAdDidFailPlayback(const QORInterstitialDisplayModel&, const QORError& error) override {
        note("delegate: playback failed: " + error.debugDescription);
    }

    // Once set, stays true until restart().
    bool exposed = false;
    // Empty until the ad finishes; the wait for the show timeout tests just that.
    std::optional<QORInterstitialFinishReason> finish;

private:
    // Shared with showInterstitialAds, which moves it forward; the timeline only reads it.
    std::shared_ptr<ManualClock> clock_;
    double startedAt_ = 0;
};

// Makes the asynchronous load a blocking call by running the main loop until the callback has
// stored a result or the limit is reached. Returns nullopt when no answer came in time, and also
// when an answer came without an ad; the latter still prints its status.
std::optional<QORInterstitialDisplayModel> loadInterstitial(QORSdk& sdk, const QORInterstitialAdLoadRequest& request) {
    // Shared with the callback, so that an answer arriving after the wait has given up is written
    // to live storage and not to a stack frame that is gone.
    auto result = std::make_shared<std::optional<QORInterstitialAdLoadResult>>();
    sdk.loadInterstitialAd(request, [result](const QORInterstitialAdLoadResult& value) { *result = value; });
    MainLoop::shared().runUntil([&] { return result->has_value(); }, 20);
    if (!*result) return std::nullopt;
    const QORInterstitialAdLoadResult& loaded = **result;
    say("  %s: %s", request.mediaSiteId.c_str(), std::string(toString(loaded.status)).c_str());
    if (loaded.interstitialData) {
        const auto& data = loaded.interstitialData->interstitialData;
        say(", bid %s, %s, show timeout %.0f s", data.bidId.c_str(),
            loaded.interstitialData->isVideoInterstitial() ? "video" : "image", data.showTimeout);
    }
    say("\n");
    return loaded.interstitialData;
}

// Pictures arrive over the loopback connection in real time; the virtual clock waits for them.
bool waitForMedia(const QORInterstitialAdView& view) {
    return MainLoop::shared().runUntil([&] { return view.isMediaReadyForExposure(); }, 10);
}

}  // namespace

bool showInterstitialAds(EmbeddedAdService& service, QORSdk& sdk) {
    URLOpenService::shared().setAnswerForScheme("https", URLOpenService::Answer::opens());
    // Marks where this showcase's hits begin, so the summary at the end can leave out earlier
    // ones.
    const std::size_t hitsBefore = service.trackingHits().size();

    say("qor-demo: loading an image interstitial (ms-interstitial-1) and a video interstitial "
        "(ms-interstitial-2)\n");
    // Both answers are scripted before the first load, so their order has to match the order of
    // the loads below: picture first, video second.
    service.scriptNextAd(service.interstitialAnswerHere(EmbeddedAdService::InterstitialFixture::appImage));
    service.scriptNextAd(service.interstitialAnswerHere(EmbeddedAdService::InterstitialFixture::video));
    // Each closes itself its show timeout after it appeared: 30 s for the picture, 8 s for the video.
    const auto image = loadInterstitial(sdk, {.mediaSiteId = "ms-interstitial-1",
                                              .tagId = "tag-i1",
                                              .size = {390, 844},
                                              .dplink = 1,
                                              .timeout = 5,
                                              .showTimeout = 30});
    const auto video = loadInterstitial(sdk, {.mediaSiteId = "ms-interstitial-2",
                                              .tagId = "tag-i2",
                                              .size = {390, 844},
                                              .dplink = 1,
                                              .timeout = 5,
                                              .showTimeout = 8});
    // Tested after both loads, so the second is still tried and reported when the first one fails.
    if (!image || !video) return false;

    // Starts from the current clock's wall time and uptime, so neither jumps when the manual clock
    // takes over.
    auto clock =
        std::make_shared<ManualClock>(platform::Clock::current()->now(), platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    auto timeline = std::make_shared<InterstitialTimeline>(clock);
    auto window = Window::make(kInterstitialPhone);
    auto root = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    const QORExposureConfig exposure = QORInterstitialAdView::initialExposureConfig;
    say("qor-demo: showing them in a phone-sized window (%.0f x %.0f points) on a virtual clock\n",
        kInterstitialPhone.width(), kInterstitialPhone.height());
    // Collects the outcome of the steps without stopping. The waits below stand to the left of &&
    // so that they run even when an earlier step has failed.
    bool allShown = true;

    // The same loaded ad goes through both rounds. The first is photographed and tapped, the
    // second tries a duplicate show; both end with the close button, and the second needs the bid
    // to be showable again after its first close.
    for (const char* round :
         {"image interstitial over the root view controller", "the image interstitial shown again"}) {
        say("  %s\n", round);
        timeline->restart();
        auto container = sdk.showInterstitialAd(*image, *root, timeline, exposure);
        if (!container) return false;
        // Borrowed from the container, which this round holds until after the close.
        auto& view = *container->interstitialView();
        allShown = waitForMedia(view) && allShown;
        allShown = advanceUntil(
                       *clock, [&] { return timeline->exposed; }, 3, true) &&
                   allShown;
        // The round is told by its label, so the second label has to keep ending in "again".
        if (std::string(round).ends_with("again")) {
            // Tried while the first container is still up, with a null result taken as the
            // refusal.
            const bool refused = sdk.showInterstitialAd(*image, *root, timeline, exposure) == nullptr;
            timeline->note(refused ? "a second show of the same bid: refused" : "a second show of the same bid: shown");
            allShown = allShown && refused;
        } else {
            writeSnapshot(*window, "image-interstitial.png");
            // Requests before this index were there before the tap and are not printed.
            const std::size_t opened = URLOpenService::shared().requests().size();
            platform::ui::EventInjector(*window).tap(view.contentView().ctaButton());
            MainLoop::shared().runUntil([&] { return URLOpenService::shared().requests().size() > opened; }, 3);
            const auto requests = URLOpenService::shared().requests();
            for (std::size_t i = opened; i < requests.size(); ++i) {
                const bool open = requests[i].kind == URLOpenService::RequestKind::open;
                timeline->note(std::string("action: ") + (open ? "opened " : "asked whether an app opens ") +
                               requests[i].url);
            }
        }
        platform::ui::EventInjector(*window).tap(view.closeButton());
        // Lets work queued by the tap finish before the presented controller is checked.
        MainLoop::shared().drain();
        const bool dismissed = root->presentedViewController() == nullptr;
        timeline->note(dismissed ? "container dismissed" : "container still presented");
        // The close button has to give closedByUser; autoClosed here would mean the 30 s timeout
        // had come first.
        allShown = allShown && dismissed && timeline->finish == QORInterstitialFinishReason::closedByUser;
    }

    {
        say("  video interstitial in a host view, left to its show timeout\n");
        timeline->restart();
        const auto hostView = platform::ui::View::make(kInterstitialPhone);
        root->view().addSubview(hostView);
        auto view = sdk.showInterstitialAd(*video, *hostView, timeline, exposure);
        if (!view) return false;
        window->layoutIfNeeded();
        // The condition is never true, so this simply lets 2.95 virtual seconds pass, well short
        // of the 8 s timeout, and the snapshot catches the ad on screen.
        advanceUntil(
            *clock, [] { return false; }, 2.95, true);
        writeSnapshot(*window, "video-interstitial.png");
        // With 2.95 s of the 8 s gone, about 5 s remain, which fits the limit of 10.
        allShown = advanceUntil(
                       *clock, [&] { return timeline->finish.has_value(); }, 10, true) &&
                   allShown;
        // The local handle still holds the view, so it can be asked for its superview after
        // leaving the host view.
        timeline->note(view->superview() == nullptr ? "ad view removed from the host view" : "ad view still shown");
        allShown = allShown && timeline->finish == QORInterstitialFinishReason::autoClosed;
        hostView->removeFromSuperview();
    }

    printTrackingHits(service, hitsBefore, "these shows");
    say("  snapshots: image-interstitial.png, video-interstitial.png\n");
    return allShown;
}

}  // namespace qordemo
