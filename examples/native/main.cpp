// Native, poster and feed ads in a host app of the RIRADUZozAVE SDK: it starts the SDK against the ad service whose
// base URL it is given, loads a native ad drawn by the SDK's card, a poster and a native ad for a feed, shows each
// in a headless phone-sized window, prints what their delegates hear and writes a PNG of each screen into the
// current folder. Usage: qor-native <ad service base URL>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "qor/RIRADUZozAVE.h"

using namespace qor;
using platform::MainLoop;
using platform::ui::Rect;

// Completions come on the SDK's worker threads: each hands its value to the main loop, which runs until then.
template <class T, class Start>
std::optional<T> await(Start start) {
    auto value = std::make_shared<std::optional<T>>();
    start([value](const T& result) { MainLoop::shared().post([value, result] { *value = result; }); });
    MainLoop::shared().runUntil([&] { return value->has_value(); }, 20);
    return *value;
}

// The delegate of one shown ad, native or poster; the SDK calls it on the main thread and holds it weakly, so the
// host keeps it as long as the ad is on screen.
struct Events final : QORNativeAdViewDelegate, QORPosterAdDelegate {
    explicit Events(std::string name) : name(std::move(name)) {}
    void say(const std::string& what) const { std::printf("%s: %s\n", name.c_str(), what.c_str()); }

    void nativeAdViewDidRender(const QORAdDisplayModel&) override {
        rendered = true;
        say("rendered");
    }
    void nativeAdViewDidExpose(const QORAdDisplayModel&) override {
        exposed = true;
        say("exposed");
    }
    void nativeAdViewDidClick(const QORAdDisplayModel&, std::optional<platform::ui::Point>) override { say("clicked"); }
    void nativeAdViewDidClose(const QORAdDisplayModel&) override { say("closed"); }
    void nativeAdView(const QORAdDisplayModel&, const QORError& error) override {
        say("failed: " + error.description());
    }

    void posterAdDidRender(const QORAdDisplayModel&) override {
        rendered = true;
        say("rendered");
    }
    void posterAdDidClick(const QORAdDisplayModel&, std::optional<platform::ui::Point>) override { say("clicked"); }
    void posterAdDidClose(const QORAdDisplayModel&) override {
        closed = true;
        say("closed");
    }
    void posterAd(const QORAdDisplayModel&, const QORError& error) override { say("failed: " + error.description()); }

    std::string name;
    bool rendered = false;
    bool exposed = false;
    bool closed = false;
};

// One screen of the app: a phone-sized window with the host's page background.
std::shared_ptr<platform::ui::Window> makeScreen() {
    auto window = platform::ui::Window::make({0, 0, 390, 844});
    window->setBackgroundColor(platform::ui::Color::rgb(0.95, 0.95, 0.96));
    window->makeKeyAndVisible();
    return window;
}

void snapshot(platform::ui::Window& window, const char* png) {
    window.layoutIfNeeded();
    platform::ui::Snapshot::writePng(window, png);
}

// Runs the main loop until the ad's exposure was measured (its picture has to arrive first).
bool waitForExposure(platform::ui::Window& window, const Events& events) {
    return MainLoop::shared().runUntil(
        [&] {
            window.layoutIfNeeded();
            return events.exposed;
        },
        10);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <ad service base URL>\n", argv[0]);
        return 2;
    }
    MainLoop::shared().adoptCurrentThread();  // the thread that runs the main loop is the SDK's main thread
    QORSdk& sdk = QORSdk::shared();
    const auto configuration = QORConfiguration::Builder()
                                   .appId("native-app-1")
                                   .injectionToken("host-token")
                                   .environment({argv[1], std::string(argv[1]) + "/report"})
                                   .agreePrivacyStrategy(true)  // contextual ads, no identifiers
                                   .build();
    const auto started = await<Result<void>>([&](auto done) { sdk.initialize(configuration, done); });
    std::printf("SDK %s started: %s\n", sdk.getSDKVersion().c_str(), started && *started ? "yes" : "no");

    // Pictures are asked in pixels: a 16:9 cover for the card and the feed, a portrait picture for the poster.
    const auto card = await<QORNativeAdLoadResult>([&](auto done) {
        sdk.loadNativeAd({.mediaSiteId = "test-native-card", .width = 1080, .height = 607, .imageCount = 1}, done);
    });
    const auto poster = await<QORPosterAdLoadResult>([&](auto done) {
        sdk.loadPosterAd({.mediaSiteId = "test-poster-portrait", .width = 720, .height = 1280}, done);
    });
    const auto feed = await<QORNativeAdLoadResult>([&](auto done) {
        sdk.loadNativeAd({.mediaSiteId = "test-feed-native", .width = 1080, .height = 607, .imageCount = 3}, done);
    });
    std::printf("native card loaded: %s\n", card && card->isSuccess() ? "yes" : "no");
    std::printf("poster loaded: %s\n", poster && poster->isSuccess() ? "yes" : "no");
    std::printf("feed ad loaded: %s\n", feed && feed->isSuccess() ? "yes" : "no");
    if (!card || !card->isSuccess() || !poster || !poster->isSuccess() || !feed || !feed->isSuccess()) return 1;
    bool allExposed = true;

    {
        // The SDK's card below the host's 100-point header; the card sets its own height.
        auto window = makeScreen();
        auto slot = platform::ui::View::make(Rect{0, 100, 390, 700});
        window->addSubview(slot);
        auto events = std::make_shared<Events>("native card");
        auto view = sdk.showNativeAd(*card->nativeData, *slot, events, QORNativeAdView::initialExposureConfig);
        allExposed = waitForExposure(*window, *events) && allExposed;
        snapshot(*window, "native-card.png");
        platform::ui::EventInjector(*window).tap(view->closeButton());  // the user closes it
        MainLoop::shared().drain();
    }
    {
        // A poster fills the host's view. It tells no exposure: the SDK measures and reports it once the picture is
        // on screen, and the host hears the render.
        auto window = makeScreen();
        auto slot = platform::ui::View::make(Rect{15, 80, 360, 640});
        window->addSubview(slot);
        auto events = std::make_shared<Events>("poster");
        auto view = sdk.showPosterAd(*poster->posterData, *slot, events, QORPosterAdView::initialExposureConfig);
        const bool onScreen = view && MainLoop::shared().runUntil(
                                          [&] {
                                              window->layoutIfNeeded();
                                              return events->rendered && view->isMediaReadyForExposure();
                                          },
                                          10);
        // The user looks at it a while before closing it: the SDK's exposure rule (half of it visible for half a
        // second) is met and reported meanwhile.
        MainLoop::shared().runUntil([] { return false; }, 3.0);
        snapshot(*window, "poster.png");
        if (view) platform::ui::EventInjector(*window).tap(view->closeButton());
        MainLoop::shared().drain();
        allExposed = onScreen && events->closed && allExposed;
    }
    {
        // A feed: the host's own posts, the ad in the second cell.
        auto window = makeScreen();
        const double cellHeight = 260;
        std::shared_ptr<platform::ui::View> adCell;
        for (int row = 0; row < 3; ++row) {
            auto cell = platform::ui::View::make(Rect{0, 60 + row * (cellHeight + 12), 390, cellHeight});
            window->addSubview(cell);
            if (row == 1) {
                adCell = cell;
                continue;
            }
            cell->setBackgroundColor(platform::ui::Color::white());
            auto picture = platform::ui::View::make(Rect{16, 16, 358, cellHeight - 32});
            picture->setBackgroundColor(platform::ui::Color::rgb(0.55 + 0.2 * row, 0.7, 0.85));
            cell->addSubview(picture);
        }
        auto events = std::make_shared<Events>("feed");
        auto view = sdk.showNativeAd(*feed->nativeData, *adCell, events, QORNativeAdView::initialExposureConfig);
        view->setMaximumHeight(cellHeight);
        allExposed = waitForExposure(*window, *events) && allExposed;
        snapshot(*window, "feed.png");
    }
    MainLoop::shared().drain();
    sdk.shutdown();
    return allExposed ? 0 : 1;
}
