// An in-stream ad pod in a host app of the RIRADUZozAVE SDK: it starts the SDK against the ad service whose base
// URL it is given, loads a pod of video ads, places it as a pre-roll break before the host's content and lets the
// SDK play it in the content player's place, with each ad's companion picture beside it (companions come from https
// hosts only), in a headless phone-sized window. It prints what the break's delegate, the companion view and the
// content player hear and writes a PNG of the screen while an ad plays. Usage: qor-instream <ad service base URL>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The host's content player as the SDK drives it: paused for a break, resumed after it.
struct ContentPlayer final : QORContentVideoPlaybackControlling {
    void pauseContentForAd() override {
        playing = false;
        std::puts("content: paused for the break");
    }
    void resumeContentAfterAd() override {
        playing = true;
        std::puts("content: resumed");
    }
    bool playing = true;
};

// The break's delegate; the SDK calls it on the main thread and holds it weakly.
struct BreakEvents final : QORContentVideoAdControllerDelegate {
    using Controller = QORContentVideoAdController;
    void contentVideoAdControllerWillPresent(Controller&, const QORContentVideoAdBreak& adBreak) override {
        std::printf("break %s: presenting %zu ads\n", adBreak.id().c_str(), adBreak.podAds().size());
    }
    void contentVideoAdControllerDidStart(Controller& controller, const QORContentVideoAdBreak& adBreak) override {
        ++startedAds;
        std::printf("break %s: ad %s started\n", adBreak.id().c_str(),
                    controller.currentPodAd() ? controller.currentPodAd()->id.c_str() : "-");
    }
    void contentVideoAdControllerDidFinishPodAd(Controller&, const QORContentVideoPodAd& ad,
                                                const QORContentVideoAdBreak& adBreak, QORContentVideoAdOutcome outcome,
                                                const std::optional<QORError>&) override {
        std::printf("break %s: ad %s %s\n", adBreak.id().c_str(), ad.id.c_str(), toString(outcome).data());
    }
    void contentVideoAdControllerDidFinishBreak(Controller&, const QORContentVideoAdBreak& adBreak,
                                                QORContentVideoAdOutcome outcome,
                                                const std::optional<QORError>&) override {
        finished = outcome;
        std::printf("break %s: %s\n", adBreak.id().c_str(), toString(outcome).data());
    }
    void contentVideoAdControllerDidUpdateCompanions(Controller&, const std::vector<QORVASTCompanionAd>& companions,
                                                     const QORContentVideoPodAd& ad,
                                                     const QORContentVideoAdBreak&) override {
        if (!companions.empty() && onCompanion) onCompanion(ad, companions.front());
    }
    std::function<void(const QORContentVideoPodAd&, const QORVASTCompanionAd&)> onCompanion;
    int startedAds = 0;
    std::optional<QORContentVideoAdOutcome> finished;
};

// Where a tap on a companion would go; this headless app opens nothing.
struct NoBrowser final : QORURLOpener {
    bool canOpen(const platform::URL&) override { return false; }
    void open(const platform::URL&) override {}
    using QORURLOpener::open;
};

// The pod the service answered: one pod ad per ad of the bid's VAST document, in its sequence.
std::vector<QORContentVideoPodAd> podOf(const QORVideoAdData& video) {
    std::vector<QORContentVideoPodAd> pod;
    if (!video.vastMetadata) return pod;
    for (const auto& ad : video.vastMetadata->ads) {
        const std::int64_t sequence = ad.sequence.value_or(1);
        QORVideoAdData data = video;
        data.bidId = video.bidId + "-" + std::to_string(sequence);  // each pod ad reports as its own
        pod.emplace_back(ad.adId, sequence, data);
    }
    return pod;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <ad service base URL>\n", argv[0]);
        return 2;
    }
    MainLoop::shared().adoptCurrentThread();  // the thread that runs the main loop is the SDK's main thread
    QORSdk& sdk = QORSdk::shared();
    auto configuration = QORConfiguration::Builder()
                             .appId("instream-app-1")
                             .injectionToken("host-token")
                             .environment({argv[1], std::string(argv[1]) + "/report"})
                             .agreePrivacyStrategy(true)  // contextual ads, no identifiers
                             .build();
    // Pods come over the second-generation protocol.
    configuration.sdkV2Enabled = true;
    configuration.sdkV2BaseURL = argv[1];
    configuration.sdkV2TestMode = true;
    configuration.setAuthToken("embedded-auth-token");
    const auto started = await<Result<void>>([&](auto done) { sdk.initialize(configuration, done); });
    std::printf("SDK %s started: %s\n", sdk.getSDKVersion().c_str(), started && *started ? "yes" : "no");

    const auto loaded = await<QORVideoAdLoadResult>([&](auto done) {
        sdk.loadVideoAd({.mediaSiteId = "test-instream-pod", .width = 1080, .height = 1920, .imageCount = 1}, done);
    });
    const auto pod = loaded && loaded->isSuccess() ? podOf(*loaded->videoData) : std::vector<QORContentVideoPodAd>{};
    std::printf("pod loaded: %zu ads\n", pod.size());
    if (pod.empty()) return 1;
    auto preRoll = QORContentVideoAdBreak::make("pre-roll", QORContentVideoAdBreakPosition::preRoll(), pod);
    if (!preRoll) {
        std::printf("pod refused: %s\n", preRoll.error().description().c_str());
        return 1;
    }

    auto window = platform::ui::Window::make({0, 0, 390, 844});
    window->makeKeyAndVisible();
    // The content player's place at the top, the companion's below it.
    auto player = platform::ui::View::make(Rect{0, 60, 390, 220});
    window->addSubview(player);
    auto companion = std::make_shared<QORContentVideoCompanionAdView>(Rect{45, 300, 300, 250});
    // Shown once it has a picture: a companion that cannot be shown leaves no empty box on the page.
    companion->setHidden(true);
    window->addSubview(companion);
    bool companionShown = false;
    companion->onRendered = [&](const QORVASTCompanionAd& shown) {
        companionShown = true;
        companion->setHidden(false);
        std::printf("companion %s: rendered\n", shown.id.c_str());
    };
    companion->onImageFailed = [](const QORVASTCompanionAd& failed) {
        std::printf("companion %s: failed\n", failed.id.c_str());
    };
    auto events = std::make_shared<BreakEvents>();
    events->onCompanion = [&](const QORContentVideoPodAd& ad, const QORVASTCompanionAd& shown) {
        QORTrackingContext context;
        context.requestId = loaded->requestId;
        context.traceId = loaded->traceId;
        context.bidId = ad.videoData.bidId;
        context.placementId = "test-instream-pod";
        context.adType = "video";
        companion->prepareForReuse();
        companion->setHidden(true);
        companion->bind(shown, context, nullptr, QORDeepLinkHandler(std::make_shared<NoBrowser>()));
    };
    auto content = std::make_shared<ContentPlayer>();
    // The controller holds the SDK it shows through; the shared SDK object outlives it.
    const std::shared_ptr<QORSdk> sdkRef(std::shared_ptr<void>{}, &sdk);
    auto made = QORContentVideoAdController::make({*preRoll}, player, content, events,
                                                  QORVideoAdView::initialExposureConfig, sdkRef);
    if (!made) {
        std::printf("schedule refused: %s\n", made.error().description().c_str());
        return 1;
    }
    auto controller = *made;

    // The host tells the controller where its content is, ten times a second; a second of content after the break.
    double contentTime = 0;
    bool snapped = false;
    int adTicks = 0;
    for (int tick = 0; tick < 600 && !(events->finished && contentTime >= 1); ++tick) {
        controller->updateContentPlayback(
            content->playing ? QORContentPlaybackState::playing : QORContentPlaybackState::paused, contentTime);
        window->layoutIfNeeded();
        MainLoop::shared().runUntil([] { return false; }, 0.1);
        if (content->playing) contentTime += 0.1;
        if (events->startedAds > 0 && controller->currentAdView()) ++adTicks;
        // The picture once the ad's creative has come in: the clips fade in over their first three seconds.
        if (!snapped && adTicks >= 32 && controller->currentAdView()) {
            MainLoop::shared().runUntil([&] { return companionShown; }, 1.0);
            window->layoutIfNeeded();
            platform::ui::Snapshot::writePng(*window, "instream.png");
            snapped = true;
        }
    }
    controller->updateContentPlayback(QORContentPlaybackState::completed, contentTime);
    std::puts("content: completed");
    controller->release();
    MainLoop::shared().drain();
    sdk.shutdown();
    // A companion that cannot be shown leaves its ad playing: the SDK shows companions from https hosts only.
    const bool shown = events->finished == QORContentVideoAdOutcome::completed &&
                       events->startedAds == static_cast<int>(pod.size()) && snapped;
    return shown ? 0 : 1;
}
