// A host app of the RIRADUZozAVE SDK: it starts the SDK against the ad service whose base URL it is given, loads
// a banner and an interstitial, shows each in a headless phone-sized window, prints what their delegates hear and
// writes a PNG of each screen into the current folder. Usage: qor-host <ad service base URL>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// readme: begin
#include "qor/RIRADUZozAVE.h"

using namespace qor;
using platform::MainLoop;
// readme: end

// Completions come on the SDK's worker threads: each hands its value to the main loop, which runs until then.
template <class T, class Start>
std::optional<T> await(Start start) {
    auto value = std::make_shared<std::optional<T>>();
    start([value](const T& result) { MainLoop::shared().post([value, result] { *value = result; }); });
    MainLoop::shared().runUntil([&] { return value->has_value(); }, 20);
    return *value;
}

// The host's delegate of both ads; the SDK calls it on the main thread.
struct Events final : QORBannerAdDelegate, QORInterstitialAdDelegate {
    int exposures = 0;
    void bannerAdDidShow(const QORBannerDisplayModel&) override { std::puts("banner: shown"); }
    void bannerAdDidExpose(const QORBannerDisplayModel&) override {
        ++exposures;
        std::puts("banner: exposed");
    }
    void interstitialAdDidShow(const QORInterstitialDisplayModel&) override { std::puts("interstitial: shown"); }
    void interstitialAdDidExpose(const QORInterstitialDisplayModel&) override {
        ++exposures;
        std::puts("interstitial: exposed");
    }
    void interstitialAdDidFinish(const QORInterstitialDisplayModel&, QORInterstitialFinishReason reason) override {
        std::printf("interstitial: finished, %s\n", toString(reason).data());
    }
};

// readme: begin
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <ad service base URL>\n", argv[0]);
        return 2;
    }
    MainLoop::shared().adoptCurrentThread();  // the thread that runs the main loop is the SDK's main thread
    QORSdk& sdk = QORSdk::shared();
    const auto configuration = QORConfiguration::Builder()
                                   .appId("host-app-1")
                                   .injectionToken("host-token")
                                   .environment({argv[1], std::string(argv[1]) + "/report"})
                                   .agreePrivacyStrategy(true)  // contextual ads, no identifiers
                                   .build();
    const auto started = await<Result<void>>([&](auto done) { sdk.initialize(configuration, done); });
    std::printf("SDK %s started: %s\n", sdk.getSDKVersion().c_str(), started && *started ? "yes" : "no");

    // A request names the fields it sets; the others keep their defaults. Times are in seconds.
    const auto banner = await<QORBannerAdLoadResult>([&](auto done) {
        sdk.loadBannerAd({.mediaSiteId = "host-banner", .bannerSize = QORBannerSize::banner320x50}, done);
    });
    const auto interstitial = await<QORInterstitialAdLoadResult>([&](auto done) {
        sdk.loadInterstitialAd({.mediaSiteId = "host-interstitial",
                                .size = {390, 844},
                                .dplink = 1,
                                .timeout = 5,        // the load gives up after 5 s: status timeout
                                .showTimeout = 30},  // once shown, it closes itself after 30 s: autoClosed
                               done);
    });
    if (!banner || !banner->bannerData || !interstitial || !interstitial->interstitialData) {
        std::puts("no banner or no interstitial to show");
        return 1;
    }

    auto window = platform::ui::Window::make({0, 0, 390, 844});
    auto page = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    auto events = std::make_shared<Events>();

    auto slot = platform::ui::View::make(platform::ui::Rect{35, 120, 320, 50});
    page->view().addSubview(slot);
    sdk.showBannerAd(*banner->bannerData, slot, events, QORBannerAdView::defaultExposureConfig);
    MainLoop::shared().runUntil([&] { return events->exposures == 1; }, 10);
    window->layoutIfNeeded();
    platform::ui::Snapshot::writePng(*window, "banner.png");

    auto shown = sdk.showInterstitialAd(*interstitial->interstitialData, *page, events,
                                        QORInterstitialAdView::initialExposureConfig);
    MainLoop::shared().runUntil([&] { return events->exposures == 2; }, 10);
    window->layoutIfNeeded();
    platform::ui::Snapshot::writePng(*window, "interstitial.png");
    // The user closes it.
    if (shown) platform::ui::EventInjector(*window).tap(shown->interstitialView()->closeButton());
    MainLoop::shared().drain();
    sdk.shutdown();
    return events->exposures == 2 ? 0 : 1;
}
// readme: end
