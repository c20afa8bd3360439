// Rewarded video, video and full-screen video ads in a host app of the RIRADUZozAVE SDK: it starts the SDK against
// the ad service whose base URL it is given, loads one ad of each, shows each in a headless phone-sized window,
// prints what their delegates hear and writes a PNG of each screen into the current folder. The rewarded video
// plays to its end (its reward comes with the end of the video), then the user closes it.
// Usage: qor-rewarded-video <ad service base URL>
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

// The close button the user sees in `view`, as a finger would find it: the first visible one.
QORAdCloseButton* visibleCloseButton(platform::ui::View& view) {
    if (view.isHidden() || view.alpha() <= 0) return nullptr;
    if (auto* button = dynamic_cast<QORAdCloseButton*>(&view); button && button->isEnabled()) return button;
    for (const auto& child : view.subviews()) {
        if (auto* button = visibleCloseButton(*child)) return button;
    }
    return nullptr;
}

// The user closes the ad on screen: false when it shows no close button.
bool tapClose(platform::ui::Window& window, platform::ui::View& ad) {
    window.layoutIfNeeded();
    auto* button = visibleCloseButton(ad);
    if (button == nullptr) return false;
    platform::ui::EventInjector(window).tap(*button);
    MainLoop::shared().drain();
    return true;
}

void snapshot(platform::ui::Window& window, const char* png) {
    window.layoutIfNeeded();
    platform::ui::Snapshot::writePng(window, png);
}

// The rewarded video's delegate; the SDK calls it on the main thread and holds it weakly.
struct RewardedEvents final : QORRewardedVideoAdDelegate {
    static void say(const std::string& what) { std::printf("rewarded: %s\n", what.c_str()); }
    void rewardedVideoDidShow(const QORRewardedVideoDisplayModel&) override { say("shown"); }
    void rewardedVideoDidExpose(const QORRewardedVideoDisplayModel&) override {
        exposed = true;
        say("exposed");
    }
    void rewardedVideoDidStart(const QORRewardedVideoDisplayModel&) override { say("started"); }
    void rewardedVideoDidComplete(const QORRewardedVideoDisplayModel&) override { say("completed"); }
    void rewardedVideoDidEarnReward(const QORRewardedVideoDisplayModel&, const QORRewardedInfo& reward) override {
        rewarded = true;
        say("reward " + reward.rewardName + " x" + std::to_string(reward.rewardAmount));
    }
    void rewardedVideoDidClose(const QORRewardedVideoDisplayModel&) override { say("closed"); }
    void rewardedVideoDidFinish(const QORRewardedVideoDisplayModel&, QORRewardedVideoFinishReason reason) override {
        finished = true;
        say("finished, " + std::string(toString(reason)));
    }
    void rewardedVideoDidFailPlayback(const QORRewardedVideoDisplayModel&, const QORError& error) override {
        say("playback failed: " + error.description());
    }
    bool exposed = false;
    bool rewarded = false;
    bool finished = false;
};

// The delegate of a video or a full-screen video. A video ad tells the host its start rather than its exposure,
// which the SDK measures and reports by itself.
struct VideoEvents final : QORVideoAdViewDelegate {
    explicit VideoEvents(std::string name) : name(std::move(name)) {}
    void say(const std::string& what) const { std::printf("%s: %s\n", name.c_str(), what.c_str()); }
    void videoAdViewDidRender(const QORVideoAdData&) override { say("rendered"); }
    void videoAdViewDidClick(const QORVideoAdData&, std::optional<platform::ui::Point>) override { say("clicked"); }
    void videoAdViewDidClose(const QORVideoAdData&) override {
        closed = true;
        say("closed");
    }
    void videoAdViewDidStart(const QORVideoAdData&) override {
        started = true;
        say("started");
    }
    void videoAdViewDidComplete(const QORVideoAdData&) override { say("completed"); }
    void videoAdViewDidSkip(const QORVideoAdData&) override { say("skipped"); }
    void videoAdViewDidFailPlayback(const QORVideoAdData&, const QORError& error) override {
        say("playback failed: " + error.description());
    }
    void videoAdViewDidFailAction(const QORVideoAdData&, const QORError& error) override {
        say("action failed: " + error.description());
    }
    std::string name;
    bool started = false;
    bool closed = false;
};

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <ad service base URL>\n", argv[0]);
        return 2;
    }
    MainLoop::shared().adoptCurrentThread();  // the thread that runs the main loop is the SDK's main thread
    QORSdk& sdk = QORSdk::shared();
    const auto configuration = QORConfiguration::Builder()
                                   .appId("video-app-1")
                                   .injectionToken("host-token")
                                   .environment({argv[1], std::string(argv[1]) + "/report"})
                                   .agreePrivacyStrategy(true)  // contextual ads, no identifiers
                                   .build();
    const auto started = await<Result<void>>([&](auto done) { sdk.initialize(configuration, done); });
    std::printf("SDK %s started: %s\n", sdk.getSDKVersion().c_str(), started && *started ? "yes" : "no");

    // Sizes in pixels. The rewarded video stays on screen up to its show timeout: long enough to watch it to the
    // end and take the reward.
    const auto rewarded = await<QORRewardedVideoLoadResult>([&](auto done) {
        sdk.loadRewardedVideoAd({.mediaSiteId = "test-rewarded-video", .size = {1080, 1920}, .showTimeout = 60}, done);
    });
    const auto video = await<QORVideoAdLoadResult>([&](auto done) {
        sdk.loadVideoAd({.mediaSiteId = "test-video-standard", .width = 1280, .height = 720, .imageCount = 1}, done);
    });
    const auto fullScreen = await<QORFullScreenVideoAdLoadResult>([&](auto done) {
        sdk.loadFullScreenVideoAd(
            {.mediaSiteId = "test-video-fullscreen", .width = 1080, .height = 1920, .imageCount = 1}, done);
    });
    std::printf("rewarded video loaded: %s\n", rewarded && rewarded->isSuccess() ? "yes" : "no");
    std::printf("video loaded: %s\n", video && video->isSuccess() ? "yes" : "no");
    std::printf("full-screen video loaded: %s\n", fullScreen && fullScreen->isSuccess() ? "yes" : "no");
    if (!rewarded || !rewarded->isSuccess() || !video || !video->isSuccess() || !fullScreen ||
        !fullScreen->isSuccess()) {
        return 1;
    }

    auto window = platform::ui::Window::make({0, 0, 390, 844});
    auto page = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    bool allShown = true;

    {
        auto events = std::make_shared<RewardedEvents>();
        auto shown = sdk.showRewardedVideoAd(*rewarded->rewardedData, *page, events,
                                             QORRewardedVideoAdView::initialExposureConfig);
        allShown = shown && MainLoop::shared().runUntil([&] { return events->exposed; }, 10) && allShown;
        snapshot(*window, "rewarded.png");
        // The clip plays in real time; the reward comes with its end.
        allShown = MainLoop::shared().runUntil([&] { return events->rewarded; }, 30) && allShown;
        allShown = shown && tapClose(*window, *shown->rewardedView()) && events->finished && allShown;
    }
    {
        auto events = std::make_shared<VideoEvents>("video");
        auto slot = platform::ui::View::make(Rect{0, 120, 390, 260});
        page->view().addSubview(slot);
        auto view = sdk.showVideoAd(*video->videoData, *slot, events, QORVideoAdView::initialExposureConfig);
        allShown = MainLoop::shared().runUntil([&] { return events->started; }, 10) && allShown;
        // The user watches its opening, past the creative's fade-in over the first three seconds, then scrolls on.
        MainLoop::shared().runUntil([] { return false; }, 3.5);
        snapshot(*window, "video.png");
        slot->removeFromSuperview();
    }
    {
        auto events = std::make_shared<VideoEvents>("full-screen video");
        auto shown = sdk.showFullScreenVideoAd(*fullScreen->fullScreenVideoData, *page, events,
                                               QORVideoAdView::initialExposureConfig);
        allShown = shown && MainLoop::shared().runUntil([&] { return events->started; }, 10) && allShown;
        MainLoop::shared().runUntil([] { return false; }, 1.0);  // a second of it, then the user closes it
        snapshot(*window, "full-screen-video.png");
        allShown = shown && shown->adView() && tapClose(*window, *shown->adView()) && events->closed && allShown;
    }
    MainLoop::shared().drain();
    sdk.shutdown();
    return allShown ? 0 : 1;
}
