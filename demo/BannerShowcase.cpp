#include "demo/BannerShowcase.h"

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
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/banner/QORBannerContentView.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/formats/banner/QORBannerRefreshController.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Window.h"
#include "qor/views/ImageRequestPool.h"
#include "qor/views/QORAdUIStyle.h"
#include "testing/EmbeddedAdService.h"
#include "testing/SdkTestHost.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::ui::Rect;
using testkit::EmbeddedAdService;

constexpr Rect kBannerPhone{0, 0, 390, 844};
constexpr const char* kBannerPlacement = "ms-banner-showcase";

std::string bannerSecondsText(double seconds);

// What the host's banner delegate hears, each line with the virtual time since the banner was attached.
class BannerTimeline final : public QORBannerAdDelegate {
public:
    explicit BannerTimeline(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) { restart(); }

    void restart() {
        startedAt_ = clock_->uptimeSeconds();
        exposures = clicks = refreshes = refreshFailures = 0;
    }
    void note(const std::string& what) const {
        say("    +%5.1f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str());
    }

    void bannerAdDidShow(const QORBannerDisplayModel& m) override { note("shown " + m.bannerData.bidId); }
    void bannerAdDidAttach(const QORBannerDisplayModel&) override { note("attached"); }
    void bannerAdDidExpose(const QORBannerDisplayModel& m) override {
        ++exposures;
        note("exposed " + m.bannerData.bidId);
    }
    void bannerAdDidClick(const QORBannerDisplayModel&, std::optional<platform::ui::Point> point) override {
        ++clicks;
        char text[64];
        std::snprintf(text, sizeof text, "click at (%.0f, %.0f)", point ? point->x : 0.0, point ? point->y : 0.0);
        note(text);
    }
    void bannerAdDidClose(const QORBannerDisplayModel&) override { note("closed"); }
    void bannerAdDidRefresh(const QORBannerDisplayModel& m) override {
        ++refreshes;
        const QORBannerRefreshPolicy& next = m.refreshPolicy;
        note("refreshed in place with " + m.bannerData.bidId + " (from now on every " +
             bannerSecondsText(next.interval) +
             (next.maxRefreshPerSession ? ", at most " + std::to_string(*next.maxRefreshPerSession) : std::string()) +
             ")");
    }
    void bannerAdDidDetach(const QORBannerDisplayModel&) override { note("detached"); }
    void bannerAdDidDestroy(const QORBannerDisplayModel&) override { note("destroyed"); }
    void bannerAdDidFailAction(const QORBannerDisplayModel&, const QORError& error) override {
        note("action failed: " + error.debugDescription);
    }
    void bannerAdDidFailRefresh(const QORBannerDisplayModel&, const QORError& error) override {
        ++refreshFailures;
        note("refresh failed: " + std::string(toString(error.code)));
    }

    int exposures = 0;
    int clicks = 0;
    int refreshes = 0;
    int refreshFailures = 0;

private:
    std::shared_ptr<ManualClock> clock_;
    double startedAt_ = 0;
};

std::optional<QORBannerDisplayModel> loadBanner(EmbeddedAdService& service, QORSdk& sdk,
                                                EmbeddedAdService::BannerFixture fixture) {
    service.setAdAnswer(EmbeddedAdService::kBannerAdType, service.bannerAnswerHere(fixture));
    const QORBannerAdLoadRequest request{.mediaSiteId = kBannerPlacement,
                                         .tagId = "tag-banner",
                                         .bannerSize = QORBannerSize::banner320x50,
                                         .dplink = 1,
                                         .timeout = 5.0};
    testkit::Received<QORBannerAdLoadResult> received;
    sdk.loadBannerAd(request, received.callback());
    if (!received.waitFor(1)) return std::nullopt;
    const QORBannerAdLoadResult result = received.first();
    if (!result.isSuccess()) {
        say("  %s: %s\n", toString(result.status).data(), result.error ? result.error->debugDescription.c_str() : "");
        return std::nullopt;
    }
    return result.bannerData;
}

// Pictures and web pages come over the loopback connection in real time; a video's frames come on the virtual
// clock. Before the clock moves, whatever real-time work the banner waits for has come back.
void settleBanner(QORBannerAdView& view) {
    const auto refresh = view.refreshController();
    for (int round = 0; round < 3; ++round) {
        // A tick due at this step runs on the refresh queue and hands the refresh to the main queue.
        if (refresh) refresh->queue()->sync([] {});
        MainLoop::shared().drain();
    }
    // A refresh's load (strategy and ad request) takes real time; its time limit is on the virtual clock, so the
    // clock stands still until it has come back.
    if (refresh && refresh->isLoading()) {
        MainLoop::shared().runUntil([&] { return !refresh->isLoading(); }, 10);
        MainLoop::shared().drain();
    }
    // A picture the carousel or a backdrop asks for is downloaded before the clock moves on: a step that came
    // first would withdraw the download and ask again later, and how often the service saw a picture would
    // depend on timing.
    MainLoop::shared().runUntil([] { return ImageRequestPool::shared().pendingCount() == 0; }, 10);
    MainLoop::shared().drain();
    const auto& model = view.model();
    if (model && QORBannerContentView::contentKind(*model) != QORBannerContentKind::video) {
        MainLoop::shared().runUntil([&] { return view.mediaReadyForExposure() || view.isHidden(); }, 10);
        MainLoop::shared().drain();
    }
}

// Virtual time passes in 0.1 s steps, each settled as above, so the timeline is the same on every run; until
// `done` holds, at most `limitSeconds`.
bool advanceBannerUntil(ManualClock& clock, QORBannerAdView& view, const std::function<bool()>& done,
                        double limitSeconds) {
    for (double passed = 0; !done(); passed += 0.1) {
        if (passed > limitSeconds) return false;
        clock.advance(0.1);
        settleBanner(view);
    }
    return true;
}

std::string bannerSecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

}  // namespace

bool showBanners(EmbeddedAdService& service, QORSdk& sdk, const std::function<bool(const std::string&)>& logged) {
    platform::URLOpenService::shared().setAnswerForScheme("https", platform::URLOpenService::Answer::opens());

    say("qor-demo: loading banners for placement %s\n", kBannerPlacement);
    struct Shown {
        const char* what;
        EmbeddedAdService::BannerFixture fixture;
        std::optional<double> presentationHeight;
        std::optional<QORBannerDisplayModel> model;
    };
    std::vector<Shown> banners = {
        {"image banner, 320 x 50", EmbeddedAdService::BannerFixture::appImage, std::nullopt, std::nullopt},
        {"carousel banner", EmbeddedAdService::BannerFixture::multiImage, std::nullopt, std::nullopt},
        {"video banner", EmbeddedAdService::BannerFixture::video, std::nullopt, std::nullopt},
        {"MRAID banner", EmbeddedAdService::BannerFixture::mraid, std::nullopt, std::nullopt},
        {"image banner at 300 x 250 through presentationHeight", EmbeddedAdService::BannerFixture::appTallImage, 250.0,
         std::nullopt},
    };
    for (Shown& banner : banners) {
        banner.model = loadBanner(service, sdk, banner.fixture);
        if (!banner.model) return false;
        say("  %s: bid %s, %s\n", banner.what, banner.model->bannerData.bidId.c_str(),
            toString(QORBannerContentView::contentKind(*banner.model)).data());
    }
    // The first banner's refreshes are answered with the carousel, then with the image again.
    std::vector<EmbeddedAdService::BannerFixture> refreshAnswers = {EmbeddedAdService::BannerFixture::multiImage,
                                                                    EmbeddedAdService::BannerFixture::appImage};

    auto clock =
        std::make_shared<ManualClock>(platform::Clock::current()->now(), platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    auto timeline = std::make_shared<BannerTimeline>(clock);
    say("qor-demo: attaching them in a phone-sized window (%.0f x %.0f points) on a virtual clock\n",
        kBannerPhone.width(), kBannerPhone.height());
    const std::size_t hitsBefore = service.trackingHits().size();
    bool allShown = true;
    std::vector<std::string> files;
    // One show URL per exposure and one click URL per click.
    std::size_t expectedHits = 0;

    for (std::size_t index = 0; index < banners.size(); ++index) {
        const Shown& banner = banners[index];
        say("  %s\n", banner.what);
        auto window = platform::ui::Window::make(kBannerPhone);
        window->setBackgroundColor(QORAdUIStyle::pageBackgroundColor());
        window->makeKeyAndVisible();
        // The host's slot: the banner pins itself to its top, leading and trailing edges.
        const double slotWidth = banner.presentationHeight ? 300 : 320;
        auto slot =
            std::make_shared<platform::ui::View>(Rect{(kBannerPhone.width() - slotWidth) / 2, 120, slotWidth, 300});
        window->addSubview(slot);
        timeline->restart();
        // The first banner refreshes every 5 s, at most twice per activation of its timer.
        const bool refreshing = index == 0;
        const auto policy = refreshing ? std::optional(QORBannerRefreshPolicy(true, 5, 5, 2))
                                       : std::optional(QORBannerRefreshPolicy(false, 30, 5, std::nullopt));
        const auto view =
            sdk.attachBannerAd(*banner.model, slot, timeline, QORBannerAdView::defaultExposureConfig, policy);
        if (banner.presentationHeight) view->setPresentationHeight(*banner.presentationHeight);
        window->layoutIfNeeded();
        settleBanner(*view);
        char size[64];
        std::snprintf(size, sizeof size, "%.0f x %.0f points", view->bounds().width(), view->bounds().height());
        timeline->note(std::string("laid out at ") + size);
        advanceBannerUntil(
            *clock, *view, [&] { return timeline->exposures > 0; }, 3);
        allShown = allShown && timeline->exposures == 1;

        if (refreshing) {
            platform::ui::EventInjector(*window).tap(view->contentView().ctaButton());
            MainLoop::shared().runUntil([&] { return timeline->clicks > 0; }, 5);
            allShown = allShown && timeline->clicks == 1;
            // Two refreshes with fill: the carousel, then the image again. A successful refresh starts the
            // timer afresh with the refreshed banner's policy, which its load resolved with the placement's
            // strategy.
            int wanted = 0;
            for (const auto fixture : refreshAnswers) {
                service.setAdAnswer(EmbeddedAdService::kBannerAdType, service.bannerAnswerHere(fixture));
                ++wanted;
                advanceBannerUntil(
                    *clock, *view, [&] { return timeline->refreshes >= wanted; }, 60);
            }
            // Then no fill: failed refreshes keep the banner and count toward the cap, which stops the timer.
            service.setAdAnswer(EmbeddedAdService::kBannerAdType,
                                EmbeddedAdService::answer(EmbeddedAdService::Fixture::noFill));
            const auto refresh = view->refreshController();
            advanceBannerUntil(
                *clock, *view, [&] { return refresh->isPaused(); }, 200);
            if (logged("banner refresh stopped reason=maxRefreshPerSession")) {
                timeline->note("SDK log: banner refresh stopped reason=maxRefreshPerSession");
            }
            allShown = allShown && timeline->refreshes == 2 && timeline->refreshFailures > 0 && refresh->isPaused();
        }
        expectedHits += static_cast<std::size_t>(timeline->exposures + timeline->clicks);
        for (const auto appearance : allCases<QORBannerSurfaceAppearance>()) {
            view->setSurfaceAppearance(appearance);
            window->layoutIfNeeded();
            const std::string name =
                "banner-" + std::to_string(index + 1) + "-" + std::string(toString(appearance)) + ".png";
            writeSnapshot(*window, name);
            files.push_back(name);
        }
        sdk.destroyBannerAd(view);
        MainLoop::shared().runUntil([&] { return view->isDestroyed(); }, 5);
        MainLoop::shared().drain();
        allShown = allShown && view->isDestroyed();
    }

    printTrackingHits(service, hitsBefore, "the banners", {.atLeast = expectedHits, .waitSeconds = 10});
    say("  snapshots: %zu files, banner-<n>-<appearance>.png\n", files.size());
    return allShown;
}

}  // namespace qordemo
