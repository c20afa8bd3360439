/*
 * Plays one rewarded ad from load to dismissal and judges the run by what its delegate heard. The
 * load waits on the main loop in real time; after it a manual clock takes over, and the presented
 * ad advances in steps of a tenth of a second. RewardedTimeline prints the callbacks against that
 * clock and keeps the reward flag and finish count that decide the result. Two snapshots are taken
 * on the way, one during playback and one before the end card's close button is tapped.
 */
#include "demo/RewardedShowcase.h"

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
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/formats/rewarded/QORRewardedVideoRewardPill.h"
#include "qor/formats/rewarded/QORRewardedVideoCloseButton.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"
#include "qor/video/QORVideoDiskCache.h"
#include "testing/EmbeddedAdService.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::ui::Rect;
using platform::ui::Window;
using testkit::EmbeddedAdService;

constexpr Rect kRewardedPhone{0, 0, 390, 844};
constexpr double kRewardedVideoSeconds = 8;

// What the host's rewarded delegate hears, each line with the virtual time since the ad was put on screen.
class RewardedTimeline final : public QORRewardedVideoAdDelegate {
public:
    // The start time is read through clock_, because the parameter has been moved from by then.
    // This relies on clock_ being declared before startedAt_, as members are initialised in
    // declaration order.
    explicit RewardedTimeline(std::shared_ptr<ManualClock> clock)
        : clock_(std::move(clock)), startedAt_(clock_->uptimeSeconds()) {}

    void note(const std::string& what) const {
        say("    +%.1f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str());
    }

    void rewardedVideoDidCache(const QORRewardedVideoDisplayModel&) override { note("delegate: cached"); }
    void rewardedVideoDidShow(const QORRewardedVideoDisplayModel&) override { note("delegate: shown"); }
    void rewardedVideoDidExpose(const QORRewardedVideoDisplayModel&) override { note("delegate: exposed"); }
    void rewardedVideoDidStart(const QORRewardedVideoDisplayModel&) override { note("delegate: started"); }
    void rewardedVideoDidComplete(const QORRewardedVideoDisplayModel&) override { note("delegate: completed"); }
    void rewardedVideoDidSkip(const QORRewardedVideoDisplayModel&) override { note("delegate: skipped"); }
    void rewardedVideoDidEarnReward(const QORRewardedVideoDisplayModel&, const QORRewardedInfo& reward) override {
        rewarded = true;
        note("delegate: reward " + reward.rewardName + " x" + std::to_string(reward.rewardAmount) + " (id " +
             reward.rewardId + ")");
    }
    void rewardedVideoDidClose(const QORRewardedVideoDisplayModel&) override { note("delegate: closed"); }
    void rewardedVideoDidFinish(const QORRewardedVideoDisplayModel&, QORRewardedVideoFinishReason reason) override {
        ++finishes;
        note("delegate: finished (" + std::string(toString(reason)) + ")");
    }
    void rewardedVideoDidFailPlayback(const QORRewardedVideoDisplayModel&, const QORError& error) override {
        note("delegate: playback failed: " + error.debugDescription);
    }
    void rewardedVideoDidFailAction(const QORRewardedVideoDisplayModel&, const QORError& error) override {
        note("delegate: action failed: " + error.debugDescription);
    }

    // Read by showRewardedAd once the ad is closed. Finishes are counted rather than flagged, so
    // that a second finish callback fails the run as surely as a missing one.
    bool rewarded = false;
    int finishes = 0;

private:
    std::shared_ptr<ManualClock> clock_;
    double startedAt_ = 0;
};

}  // namespace

bool showRewardedAd(EmbeddedAdService& service, QORSdk& sdk) {
    // Taken before the load, so that the hits printed at the end leave out those of earlier
    // showcases.
    const std::size_t hitsBefore = service.trackingHits().size();

    say("qor-demo: loading a rewarded video ad (ms-rewarded-1)\n");
    // The service's answer has to be in place before the load below asks for an ad.
    service.scriptNextAd(service.rewardedFillHere());
    QORRewardedVideoLoadRequest request{.mediaSiteId = "ms-rewarded-1",
                                        .tagId = "tag-rv",
                                        .size = {1080, 1920},
                                        .dplink = 1,
                                        .timeout = 6,
                                        .showTimeout = 30,  // closes itself 30 s after it appeared: past the clip
                                        .skipAfterSeconds = 5};
    // The callback shares ownership of the result, so a completion that arrives after the
    // 20-second wait has been given up still writes to live memory.
    auto loaded = std::make_shared<std::optional<QORRewardedVideoLoadResult>>();
    sdk.loadRewardedVideoAd(request, [loaded](const QORRewardedVideoLoadResult& r) { *loaded = r; });
    MainLoop::shared().runUntil([&] { return loaded->has_value(); }, 20);
    // The outcome of the wait is not checked by itself: a load that timed out leaves the optional
    // empty and is caught here together with one that answered with a failure.
    if (!*loaded || !(*loaded)->isSuccess()) {
        say("  the rewarded load failed\n");
        return false;
    }
    // This refers into the shared result, which has to stay alive and unchanged for as long as the
    // model is used below.
    const QORRewardedVideoDisplayModel& model = *(*loaded)->rewardedData;
    say("  rewarded: bid %s, reward %s x%lld, skippable after %lld s, show timeout %.0f s\n",
        model.rewardedData.bidId.c_str(), model.rewardedData.rewardedInfo.rewardName.c_str(),
        static_cast<long long>(model.rewardedData.rewardedInfo.rewardAmount),
        static_cast<long long>(model.rewardedData.skipAfterSeconds), model.rewardedData.showTimeout);

    // The manual clock starts from the current clock's readings, so time does not jump between
    // loading and showing. It is installed only after the load, whose wait needs real time to
    // pass. Being declared before the window, controllers and view, the scope outlives them, so
    // they are also torn down under the manual clock.
    auto clock =
        std::make_shared<ManualClock>(platform::Clock::current()->now(), platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    auto timeline = std::make_shared<RewardedTimeline>(clock);
    auto window = Window::make(kRewardedPhone);
    auto root = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    say("qor-demo: presenting it from a view controller (%.0f x %.0f points) on a virtual clock\n",
        kRewardedPhone.width(), kRewardedPhone.height());
    auto container = sdk.showRewardedVideoAd(model, *root, timeline, QORRewardedVideoAdView::initialExposureConfig);
    if (!container) {
        say("  the rewarded video was not presented\n");
        return false;
    }
    auto view = container->rewardedView();
    window->layoutIfNeeded();
    std::string lastPill;
    // Moves virtual time in ticks of 0.1 s, letting the work around each tick settle before the
    // pill is read. Downloads are waited for before the clock moves, so slow real transfers do not
    // use up virtual playing time.
    const auto step = [&](double seconds) {
        // The small allowance absorbs rounding: ten additions of 0.1 give slightly less than 1,
        // which would otherwise cost an extra tick.
        for (double passed = 0; passed + 1e-9 < seconds; passed += 0.1) {
            waitForDownloads();
            clock->advance(0.1);
            // The empty synchronous block waits for work already queued on the cache's state
            // queue, so that whatever it posted to the main loop is there for the drain that
            // follows.
            QORVideoDiskCache::shared()->stateQueue()->sync([] {});
            MainLoop::shared().drain();
            // The mark is appended while the close button is enabled, so a change in either the
            // text or the button's state yields a new line, while ticks without a change print
            // nothing.
            const std::string pill =
                view->rewardPill().textLabel().text() + (view->rewardPill().closeButton().isEnabled() ? " [✕]" : "");
            if (pill != lastPill) {
                lastPill = pill;
                timeline->note("pill: " + pill);
            }
        }
    };
    // Three seconds is short of the request's 5-second skip point, so this picture shows the pill
    // before skipping is allowed.
    step(3);
    window->layoutIfNeeded();
    writeSnapshot(*window, "rewarded-playing.png");
    // Brings virtual time to 3 + 8 = 11 s, past the 8 seconds of video but far from the 30-second
    // show timeout, which would close the ad before the tap below.
    step(kRewardedVideoSeconds);
    window->layoutIfNeeded();
    writeSnapshot(*window, "rewarded-end-card.png");
    // The dismissal is checked after a drain, so that work the tap posted to the main loop has
    // run.
    platform::ui::EventInjector(*window).tap(view->postPlayCloseButton());
    MainLoop::shared().drain();
    const bool dismissed = root->presentedViewController() == nullptr;
    timeline->note(dismissed ? "container dismissed" : "container still presented");

    printTrackingHits(service, hitsBefore, "this show",
                      {.shownQuery = [](const std::string&) { return std::string(); }});
    say("  snapshots: rewarded-playing.png, rewarded-end-card.png\n");
    // A reward alone is not enough: the ad must also have finished exactly once and left the
    // screen.
    return timeline->rewarded && timeline->finishes == 1 && dismissed;
}

}  // namespace qordemo
