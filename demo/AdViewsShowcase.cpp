#include "demo/AdViewsShowcase.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/web/WebView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdObjectCardView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORImageOnlyAdView.h"
#include "qor/views/QORMRAIDBannerWebView.h"
#include "qor/views/QORVideoBackdropView.h"
#include "testing/EmbeddedAdService.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::URLOpenService;
using platform::ui::Rect;
using platform::ui::Snapshot;
using platform::ui::Window;
using testkit::EmbeddedAdService;

// An iPhone's screen in points.
constexpr Rect kPhone{0, 0, 390, 844};

// What the host's delegate hears, each line with the virtual time since the ad was put on screen.
class Timeline final : public QORNativeAdViewDelegate {
public:
    explicit Timeline(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) { restart(); }

    void restart() {
        startedAt_ = clock_->uptimeSeconds();
        exposed = clicked = false;
    }
    void note(const std::string& what) {
        std::printf("    +%.1f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str());
    }

    void nativeAdViewDidRender(const QORAdDisplayModel&) override { note("rendered"); }
    void nativeAdViewDidExpose(const QORAdDisplayModel&) override {
        exposed = true;
        note("exposure measured and reported");
    }
    void nativeAdViewDidClick(const QORAdDisplayModel&, std::optional<platform::ui::Point> point) override {
        clicked = true;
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
    const auto url = platform::URL::parse(urlText);
    if (!url || url->path().size() < 2) return urlText;
    return service.pictureUrl(url->path().substr(1));
}

QORAdDisplayModel withLoopbackPictures(QORAdDisplayModel ad, const EmbeddedAdService& service) {
    ad.nativeData.mainImageURL = moved(service, ad.nativeData.mainImageURL);
    for (auto& asset : ad.nativeData.imageAssets) asset.url = moved(service, asset.url);
    if (ad.rawBid.images) {
        for (auto& image : *ad.rawBid.images) image = moved(service, image);
    }
    return ad;
}

// Lets virtual time pass in sampling steps until `done` holds; false after `limitSeconds`.
bool advanceUntil(ManualClock& clock, const std::function<bool()>& done, double limitSeconds = 5) {
    for (double passed = 0; !done(); passed += 0.1) {
        if (passed > limitSeconds) return false;
        clock.advance(0.1);
        MainLoop::shared().drain();
    }
    return true;
}

// Taps, waits for the system opener to be asked, and prints what it was asked.
void tapAndPrintActions(const std::function<void()>& tap) {
    const std::size_t from = URLOpenService::shared().requests().size();
    tap();
    MainLoop::shared().runUntil([&] { return URLOpenService::shared().requests().size() > from; }, 3);
    const auto requests = URLOpenService::shared().requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        const bool open = requests[i].kind == URLOpenService::RequestKind::open;
        std::printf("    action: %s %s\n", open ? "opened" : "asked whether an app opens", requests[i].url.c_str());
    }
}

// A phone-sized window holding one ad view, and its snapshot file.
struct Screen {
    std::shared_ptr<Window> window = Window::make(kPhone);
    Screen() {
        window->setBackgroundColor(QORAdUIStyle::pageBackgroundColor());
        window->makeKeyAndVisible();
    }
    void snapshot(const std::filesystem::path& folder, const char* name) const {
        window->layoutIfNeeded();
        const auto path = folder / name;
        if (!Snapshot::writePng(*window, path.string())) std::printf("    snapshot: could not write %s\n", name);
    }
};

// The creative shows a picture (a data URL: creatives may not name http:// or loopback addresses) and styled text.
// The page's default body margin would shift it and cut off its right edge.
constexpr const char* kBannerCreative = R"(<style>body{margin:0}</style>
<div style="display:flex;align-items:center;gap:8px;box-sizing:border-box;width:320px;height:50px;
padding:0 10px;background:linear-gradient(90deg,#1f6feb,#0a3d91);color:#fff;font:15px sans-serif">
<img alt="" width="32" height="32" src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAPUlEQVR42mNgoDZ4ViHyHx8mWvP/y7YomKAhuDTiMogszTgNoYoBxGpGNmS4GTCwsUBxQqJKUqZKZiIHAADezuisjfwi6gAAAABJRU5ErkJggg==">
<b style="flex:1;white-space:nowrap;overflow:hidden;text-overflow:ellipsis">TITLE</b>
<span style="padding:4px 12px;border-radius:14px;background:#fff;color:#1f6feb;font-weight:bold">CTA</span></div>
<script>
var qorDemo = {exposure: null};
mraid.addEventListener('exposureChange', function (percentage) { qorDemo.exposure = percentage; });
function qorDemoTapped(url) { mraid.open(url); }
</script>)";

std::string bannerCreative(const QORAdDisplayModel& ad) {
    std::string html = kBannerCreative;
    const auto put = [&](const std::string& key, const std::string& value) {
        html.replace(html.find(key), key.size(), value);
    };
    put("TITLE", ad.nativeData.title);
    put("CTA", ad.nativeData.callToAction);
    return html;
}

// The page's own answer to a script, once the main queue has run.
std::optional<platform::JsonValue> ask(platform::web::WebView& page, const std::string& script) {
    std::optional<platform::JsonValue> answer;
    page.evaluateJavaScript(script, [&](std::expected<platform::JsonValue, platform::web::WebError> value) {
        if (value) answer = std::move(*value);
    });
    MainLoop::shared().drain();
    return answer;
}

}  // namespace

bool showAdViews(EmbeddedAdService& service, std::shared_ptr<QORAdReporter> reporter, const QORAdDisplayModel& loaded) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qor-demo-" + platform::Uuid::random().lowerString().substr(0, 8));
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const QORAdDisplayModel ad = withLoopbackPictures(loaded, service);
    const std::size_t hitsBefore = service.trackingHits().size();
    // The system opener: web pages open, the advertiser's app is not installed.
    URLOpenService::shared().setAnswerForScheme("https", URLOpenService::Answer::opens());
    URLOpenService::shared().setAnswerForScheme("http", URLOpenService::Answer::opens());

    // Views measure on the main queue's timers; a virtual clock lets the demo pass their time at once.
    auto clock = std::make_shared<ManualClock>(platform::Clock::current()->now(),
                                               platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    auto timeline = std::make_shared<Timeline>(clock);
    const auto bridge = [&] {
        return std::make_shared<QORAdEventBridge>(reporter, QORRequestContext::make(QORErrorModule::sdk, "demo"),
                                                  timeline);
    };
    std::printf("qor-demo: showing bid %s in phone-sized windows (%.0f x %.0f points) on a virtual clock\n",
                ad.bidId.c_str(), kPhone.width(), kPhone.height());
    std::printf("  pictures: the ad's picture URLs moved under %s\n", service.pictureUrl("").c_str());
    bool allShown = true;

    {
        std::printf("  image-only view\n");
        Screen screen;
        auto view = std::make_shared<QORImageOnlyAdView>(Rect{0, 120, 390, 220});
        screen.window->addSubview(view);
        screen.window->layoutIfNeeded();
        timeline->restart();
        view->bind(ad, bridge(), QORAdActionHandler::makeForShownAd(), QORImageOnlyAdView::initialExposureConfig);
        MainLoop::shared().runUntil([&] { return view->isMediaReady() || view->isHidden(); }, 10);
        advanceUntil(*clock, [&] { return timeline->exposed || view->isHidden(); });
        MainLoop::shared().runUntil([&] { return view->backdrop().imageView().image() != nullptr; }, 3);
        screen.snapshot(folder, "image-only.png");
        tapAndPrintActions([&] { platform::ui::EventInjector(*screen.window).tap({195, 230}); });
        allShown = allShown && timeline->exposed && timeline->clicked;
    }

    {
        std::printf("  ad object card\n");
        Screen screen;
        auto card = std::make_shared<QORAdObjectCardView>(Rect{16, 120, 358, 250});
        screen.window->addSubview(card);
        screen.window->layoutIfNeeded();
        timeline->restart();
        card->bind(ad, QORAdType::native, bridge(), {}, QORAdActionHandler::makeForShownAd(),
                   QORAdObjectCardView::initialExposureConfig);
        MainLoop::shared().runUntil([&] { return card->isMediaReadyForExposure(); }, 10);
        advanceUntil(*clock, [&] { return timeline->exposed; });
        MainLoop::shared().runUntil([&] { return card->backdropView().imageView().image() != nullptr; }, 3);
        screen.snapshot(folder, "ad-object-card.png");
        tapAndPrintActions([&] { platform::ui::EventInjector(*screen.window).tap(card->ctaButton()); });
        allShown = allShown && timeline->exposed && timeline->clicked;
    }

    {
        std::printf("  MRAID banner\n");
        Screen screen;
        // The host's banner slot, outlined; the web view draws the page into it.
        auto slot = platform::ui::View::make(Rect{34, 119, 322, 52});
        slot->layer().setBorderWidth(1);
        slot->layer().setBorderColor(QORAdUIStyle::cardBorderColor());
        screen.window->addSubview(slot);
        auto banner = QORMRAIDBannerWebView::make(Rect{1, 1, 320, 50});
        slot->addSubview(banner);
        screen.window->layoutIfNeeded();
        timeline->restart();
        const auto sink = bridge();
        banner->onReady = [&] { timeline->note("page ready, MRAID state " + banner->mraidState()); };
        // The banner only tells its host; the host turns the page's open into a click on the ad.
        banner->onClick = [&, sink] {
            QORAdActionHandler::makeForShownAd().handleClick(ad, std::nullopt, QORAdClickSource::mainAsset, sink);
        };
        if (!banner->loadCreativeHTML(bannerCreative(ad))) {
            std::printf("    the creative was refused\n");
            return false;
        }
        MainLoop::shared().drain();
        banner->setMraidViewable(true);
        std::optional<double> exposure;
        advanceUntil(*clock, [&] {
            if (const auto answer = ask(banner->webView(), "qorDemo.exposure")) exposure = answer->asDouble();
            return exposure.has_value();
        });
        if (exposure) {
            char text[64];
            std::snprintf(text, sizeof text, "the page heard exposureChange %.1f%%", *exposure);
            timeline->note(text);
        }
        screen.snapshot(folder, "mraid-banner.png");
        // The page's own tap handler asks to open the link.
        tapAndPrintActions([&] {
            platform::ui::EventInjector(*screen.window).tap(*banner);
            ask(banner->webView(), "qorDemoTapped('" + ad.action.clickURL + "')");
        });
        banner->disposeWebView();
        allShown = allShown && exposure.has_value() && timeline->clicked;
    }

    // Tracking requests go out concurrently: give the last ones a moment, then list them in a fixed order.
    MainLoop::shared().runUntil([&] { return service.trackingHits().size() > hitsBefore; }, 5);
    MainLoop::shared().runUntil([] { return false; }, 0.5);
    std::vector<std::string> hits;
    const auto all = service.trackingHits();
    for (std::size_t i = hitsBefore; i < all.size(); ++i) {
        hits.push_back(all[i].method + " " + all[i].path + (all[i].query.empty() ? "" : "?") + all[i].query + " -> " +
                       std::to_string(all[i].status));
    }
    std::sort(hits.begin(), hits.end());
    std::printf("  tracking hits the service received for these views (one bid: repeats are deduplicated): %zu\n",
                hits.size());
    for (const auto& hit : hits) std::printf("    %s\n", hit.c_str());
    std::printf("  snapshots: %s (image-only.png, ad-object-card.png, mraid-banner.png)\n", folder.c_str());
    return allShown;
}

}  // namespace qordemo
