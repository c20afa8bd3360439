/*
 * Puts one loaded ad on screen twice, first in an image-only view and then in a card, and prints
 * what the host's delegate hears from each. For both views the order is the same: restart the
 * timeline, bind, wait for the pictures, advance the virtual clock until exposure is reported,
 * take a snapshot, then tap. Callbacks travel from the view through its event bridge to one shared
 * Timeline, whose two flags end the waits and decide the result. The ad is a copy with its picture
 * URLs redirected to the loopback service.
 */
#include "demo/AdViewsShowcase.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdObjectCardView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORImageOnlyAdView.h"
#include "qor/views/QORVideoBackdropView.h"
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

// An iPhone's screen in points.
constexpr Rect kPhone{0, 0, 390, 844};

// What the host's delegate hears, each line with the virtual time since the ad was put on screen.
class Timeline final : public QORNativeAdViewDelegate {
public:
    explicit Timeline(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) { restart(); }

    // Clears the flags as well as the time origin, because one Timeline serves both views: a flag
    // left from the first would end the second view's exposure wait at once.
    void restart() {
        startedAt_ = clock_->uptimeSeconds();
        exposed = clicked = false;
    }
    void note(const std::string& what) { say("    +%.1f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str()); }

    void nativeAdViewDidRender(const QORAdDisplayModel&) override { note("rendered"); }
    void nativeAdViewDidExpose(const QORAdDisplayModel&) override {
        exposed = true;
        note("exposure measured and reported");
    }
    void nativeAdViewDidClick(const QORAdDisplayModel&, std::optional<platform::ui::Point> point) override {
        clicked = true;
        // snprintf cuts the text to fit the buffer, so very large coordinates shorten the line
        // instead of overrunning it.
        char text[64];
        if (point) {
            std::snprintf(text, sizeof text, "click reported at (%.0f, %.0f)", point->x, point->y);
        } else {
            std::snprintf(text, sizeof text, "click reported");
        }
        note(text);
    }
    void nativeAdViewDidClose(const QORAdDisplayModel&) override { note("close reported"); }
    void nativeAdView(const QORAdDisplayModel&, const QORError& error) override {
        note("failed: " + error.debugDescription);
    }

    bool exposed = false;
    bool clicked = false;

private:
    std::shared_ptr<ManualClock> clock_;
    double startedAt_ = 0;
};

// The loopback service stands in for the ad's picture host: each picture URL of the ad is moved under its
// picture route.
std::string moved(const EmbeddedAdService& service, const std::string& urlText) {
    // Only the path is kept and its leading slash dropped, so a path of /a/b.png asks the service
    // for a/b.png. Text that does not parse, or whose path is empty or just a slash, comes back
    // unchanged.
    const auto url = platform::URL::parse(urlText);
    if (!url || url->path().size() < 2) return urlText;
    return service.pictureUrl(url->path().substr(1));
}

// Picture URLs sit both in nativeData and in the raw bid, so both are rewritten; otherwise code
// reading the other set would still go to the original host. The raw bid's image list is optional
// and is skipped when absent.
QORAdDisplayModel withLoopbackPictures(QORAdDisplayModel ad, const EmbeddedAdService& service) {
    ad.nativeData.mainImageURL = moved(service, ad.nativeData.mainImageURL);
    for (auto& asset : ad.nativeData.imageAssets) asset.url = moved(service, asset.url);
    if (ad.rawBid->images) {
        for (auto& image : *ad.rawBid.mutate().images) image = moved(service, image);
    }
    return ad;
}

// A phone-sized window holding one ad view, and its snapshot file.
struct Screen {
    std::shared_ptr<Window> window = Window::make(kPhone);
    Screen() {
        window->setBackgroundColor(QORAdUIStyle::pageBackgroundColor());
        window->makeKeyAndVisible();
    }
    void snapshot(const char* name) const { writeSnapshot(*window, name); }
};

}  // namespace

bool showAdViews(EmbeddedAdService& service, std::shared_ptr<QORAdReporter> reporter, const QORAdDisplayModel& loaded) {
    const QORAdDisplayModel ad = withLoopbackPictures(loaded, service);
    // Taken before any view exists, so that the report at the end can tell this run's hits from
    // earlier ones.
    const std::size_t hitsBefore = service.trackingHits().size();
    // The system opener: web pages open, the advertiser's app is not installed.
    URLOpenService::shared().setAnswerForScheme("https", URLOpenService::Answer::opens());
    URLOpenService::shared().setAnswerForScheme("http", URLOpenService::Answer::opens());

    // Views measure on the main queue's timers; a virtual clock lets the demo pass their time at once.
    auto clock =
        std::make_shared<ManualClock>(platform::Clock::current()->now(), platform::Clock::current()->uptimeNanos());
    // Installed before the views are made and kept until the function returns, so it outlives both
    // of them. Timeline holds the same clock, which keeps its printed offsets in step with the
    // views' timers.
    platform::ScopedClock scoped(clock);
    auto timeline = std::make_shared<Timeline>(clock);
    // Each call builds a new bridge, so the views share the reporter and the timeline but not a
    // bridge.
    const auto bridge = [&] {
        return std::make_shared<QORAdEventBridge>(reporter, QORRequestContext::make(QORErrorModule::sdk, "demo"),
                                                  timeline);
    };
    say("qor-demo: showing bid %s in phone-sized windows (%.0f x %.0f points) on a virtual clock\n", ad.bidId.c_str(),
        kPhone.width(), kPhone.height());
    say("  pictures: the ad's picture URLs moved under %s\n", service.pictureUrl("").c_str());
    bool allShown = true;

    {
        say("  image-only view\n");
        Screen screen;
        auto view = std::make_shared<QORImageOnlyAdView>(Rect{0, 120, 390, 220});
        screen.window->addSubview(view);
        screen.window->layoutIfNeeded();
        // Must come before bind, or events reported during binding would be timed from the old
        // origin and their flags wiped.
        timeline->restart();
        view->bind(ad, bridge(), QORAdActionHandler::makeForShownAd(), QORImageOnlyAdView::initialExposureConfig);
        // A view that hides itself will not become ready, so hiding also ends this wait and the
        // next. The exposed flag then stays false and the function returns false.
        MainLoop::shared().runUntil([&] { return view->isMediaReady() || view->isHidden(); }, 10);
        advanceUntil(*clock, [&] { return timeline->exposed || view->isHidden(); });
        screen.snapshot("image-only.png");
        // The centre of the view: 390 / 2 = 195 across and 120 + 220 / 2 = 230 down.
        tapAndPrintActions([&] { platform::ui::EventInjector(*screen.window).tap({195, 230}); });
        allShown = allShown && timeline->exposed && timeline->clicked;
    }

    {
        say("  ad object card\n");
        Screen screen;
        auto card = std::make_shared<QORAdObjectCardView>(Rect{16, 120, 358, 250});
        screen.window->addSubview(card);
        screen.window->layoutIfNeeded();
        timeline->restart();
        card->bind(ad, QORAdType::native, bridge(), {}, QORAdActionHandler::makeForShownAd(),
                   QORAdObjectCardView::initialExposureConfig);
        // The result of the wait is not checked here; a card that misses the limit of 10 shows up
        // through the exposed flag below.
        MainLoop::shared().runUntil([&] { return card->isMediaReadyForExposure(); }, 10);
        advanceUntil(*clock, [&] { return timeline->exposed; });
        screen.snapshot("ad-object-card.png");
        // Aims at the button itself rather than a fixed point, so the tap follows the card's
        // layout.
        tapAndPrintActions([&] { platform::ui::EventInjector(*screen.window).tap(card->ctaButton()); });
        allShown = allShown && timeline->exposed && timeline->clicked;
    }

    // Both views show the same bid, so the second may add no new hits; that is why one hit in
    // total is asked for, not one per view.
    printTrackingHits(service, hitsBefore, "these views (one bid: repeats are deduplicated)", {.atLeast = 1});
    say("  snapshots: image-only.png, ad-object-card.png\n");
    return allShown;
}

}  // namespace qordemo
