// Splash ads in a host app of the RIRADUZozAVE SDK: it starts the SDK against the ad service whose base URL it is
// given, loads a picture splash and a video splash, shows each over the app's launch screen in a headless
// phone-sized window until it ends by itself, prints what the delegate hears and writes a PNG of each screen into
// the current folder. Usage: qor-splash <ad service base URL>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "qor/RIRADUZozAVE.h"

using namespace qor;
using platform::MainLoop;

// Completions come on the SDK's worker threads: each hands its value to the main loop, which runs until then.
template <class T, class Start>
std::optional<T> await(Start start) {
    auto value = std::make_shared<std::optional<T>>();
    start([value](const T& result) { MainLoop::shared().post([value, result] { *value = result; }); });
    MainLoop::shared().runUntil([&] { return value->has_value(); }, 20);
    return *value;
}

// The delegate of one splash; the SDK calls it on the main thread and holds it weakly.
struct Events final : QORSplashAdDelegate {
    explicit Events(std::string name) : name(std::move(name)) {}
    void say(const std::string& what) const { std::printf("%s: %s\n", name.c_str(), what.c_str()); }
    void splashAdDidExpose(const QORSplashDisplayModel&) override {
        exposed = true;
        say("exposed");
    }
    void splashAdDidClick(const QORSplashDisplayModel&, std::optional<platform::ui::Point>) override { say("clicked"); }
    void splashAdDidSkip(const QORSplashDisplayModel&) override { say("skipped"); }
    void splashAdDidFinish(const QORSplashDisplayModel&, QORSplashFinishReason reason) override {
        finished = true;
        say("finished, " + std::string(toString(reason)));
    }
    void splashAdDidFailAction(const QORSplashDisplayModel&, const QORError& error) override {
        say("action failed: " + error.description());
    }
    std::string name;
    bool exposed = false;
    bool finished = false;
};

// Shows the splash over the app's first page until it finishes; false when it was not exposed.
bool showSplash(QORSdk& sdk, const QORSplashDisplayModel& splash, const char* name, const char* png) {
    auto window = platform::ui::Window::make({0, 0, 390, 844});
    auto page = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    auto events = std::make_shared<Events>(name);
    // Presented full screen over the page; it takes itself away when it finishes.
    auto shown = sdk.showSplashAd(splash, *page, events, QORSplashAdView::initialExposureConfig);
    const bool exposed = shown && MainLoop::shared().runUntil(
                                      [&] {
                                          window->layoutIfNeeded();
                                          return events->exposed;
                                      },
                                      10);
    window->layoutIfNeeded();
    platform::ui::Snapshot::writePng(*window, png);
    // The countdown or the show timeout ends it.
    const bool finished = MainLoop::shared().runUntil([&] { return events->finished; }, 15);
    MainLoop::shared().drain();
    return exposed && finished && page->presentedViewController() == nullptr;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <ad service base URL>\n", argv[0]);
        return 2;
    }
    MainLoop::shared().adoptCurrentThread();  // the thread that runs the main loop is the SDK's main thread
    QORSdk& sdk = QORSdk::shared();
    const auto configuration = QORConfiguration::Builder()
                                   .appId("splash-app-1")
                                   .injectionToken("host-token")
                                   .environment({argv[1], std::string(argv[1]) + "/report"})
                                   .agreePrivacyStrategy(true)  // contextual ads, no identifiers
                                   .build();
    const auto started = await<Result<void>>([&](auto done) { sdk.initialize(configuration, done); });
    std::printf("SDK %s started: %s\n", sdk.getSDKVersion().c_str(), started && *started ? "yes" : "no");

    // A splash covers the screen: its size is the screen's, in points. Its countdown (5 s) ends it; the show
    // timeout, counted from the show call, ends it if it is still up then, as when its picture is slow to come.
    const auto picture = await<QORSplashAdLoadResult>([&](auto done) {
        sdk.loadSplashAd({.mediaSiteId = "test-splash-picture", .size = {390, 844}, .showTimeout = 10}, done);
    });
    const auto video = await<QORSplashAdLoadResult>([&](auto done) {
        sdk.loadSplashAd({.mediaSiteId = "test-splash-video", .size = {390, 844}, .showTimeout = 10}, done);
    });
    std::printf("picture splash loaded: %s\n", picture && picture->isSuccess() ? "yes" : "no");
    std::printf("video splash loaded: %s\n", video && video->isSuccess() ? "yes" : "no");
    if (!picture || !picture->isSuccess() || !video || !video->isSuccess()) return 1;

    bool allExposed = showSplash(sdk, *picture->splashData, "picture splash", "splash-picture.png");
    allExposed = showSplash(sdk, *video->splashData, "video splash", "splash-video.png") && allExposed;
    sdk.shutdown();
    return allExposed ? 0 : 1;
}
