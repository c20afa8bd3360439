/*
 * Loads three splash ads up front and plays them one after another in one window, then shows a
 * host-held picture there through the listener-style loader. SplashShow runs one display: its
 * constructor restarts the clock and presents, and its run methods step virtual time until a
 * condition holds or the delegate hears a finish. SplashTimeline joins the two sides, since the
 * finish reason it stores ends those loops and decides the verdict. Each step waits for the
 * countdown or timeout work due by then, while pictures and the video download are awaited in real
 * time.
 */
#include "demo/SplashShowShowcase.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/core/QORSdk.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashContainerViewController.h"
#include "qor/formats/splash/QORSplashCountdownController.h"
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/formats/splash/SplashViewLoader.h"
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
#include "qor/platform/url/URL.h"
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

constexpr Rect kSplashPhone{0, 0, 390, 844};
constexpr std::int64_t kSplashSecondNanos = 1'000'000'000;

// The countdown's value `elapsed` after it started from `total`; 0 once it ran out.
std::int64_t splashExpectedRemaining(std::int64_t total, std::int64_t elapsed) {
    // The integer division drops the second in progress: from a total of 5, an elapsed time of 1.9
    // s still gives 4, and 5.0 s gives 0. The max keeps times past the end at 0 instead of going
    // negative.
    return std::max<std::int64_t>(0, total - elapsed / kSplashSecondNanos);
}

// What the host's splash delegate hears.
class SplashTimeline final : public QORSplashAdDelegate {
public:
    explicit SplashTimeline(const ShowClock& clock) : clock_(clock) {}

    void splashAdDidExpose(const QORSplashDisplayModel&) override { clock_.note("delegate: exposed"); }
    void splashAdDidClick(const QORSplashDisplayModel&, std::optional<platform::ui::Point> point) override {
        char text[64];
        if (point) {
            std::snprintf(text, sizeof text, "delegate: clicked at (%.0f, %.0f)", point->x, point->y);
        } else {
            std::snprintf(text, sizeof text, "delegate: clicked");
        }
        clock_.note(text);
    }
    void splashAdDidSkip(const QORSplashDisplayModel&) override { clock_.note("delegate: skipped"); }
    void splashAdDidFinish(const QORSplashDisplayModel&, QORSplashFinishReason reason) override {
        // Stored before the note is printed; this value, not the printed line, is what ends
        // SplashShow's loops.
        finish = reason;
        clock_.note("delegate: finished, " + std::string(toString(reason)));
    }
    void splashAdDidFailAction(const QORSplashDisplayModel&, const QORError& error) override {
        clock_.note("delegate: action failed: " + error.debugDescription);
    }

    // Empty while a splash is up. One timeline serves all three shows, so it must be reset before
    // each of them; a reason left from the previous show would end the next one's loops before
    // their first step.
    std::optional<QORSplashFinishReason> finish;

private:
    const ShowClock& clock_;
};

// What the host of the listener-style loader hears.
class SplashLoaderTimeline final : public QORSplashViewLoaderListener {
public:
    explicit SplashLoaderTimeline(const ShowClock& clock) : clock_(clock) {}

    void onHandleExposure() override { heard("exposure"); }
    void onHandleClick() override { heard("click"); }
    void onHandleSkip() override { heard("skip"); }
    void onHandleTimeOver() override { heard("time over"); }
    void onHandleClose() override { heard("close"); }
    void onHandleFailed(const QORError& error) override { heard("failed: " + error.debugDescription); }
    void onVideoStart() override { heard("video start"); }
    void onVideoEnd() override { heard("video end"); }

    std::vector<std::string> calls;

private:
    // Keeps the call as well as printing it, duplicates included, because showLoaderSplash
    // compares the whole list in order.
    void heard(const std::string& what) {
        calls.push_back(what);
        clock_.note("listener: " + what);
    }
    const ShowClock& clock_;
};

// Swaps the service's base URL for a fixed mark, so the printed line does not change with the
// address the service runs at. Other URLs pass through unchanged.
std::string splashShort(const EmbeddedAdService& service, std::string url) {
    if (url.starts_with(service.baseUrl())) url = "<service>" + url.substr(service.baseUrl().size());
    return url;
}

// Turns the callback load into a blocking one. The result slot is shared with the completion, so
// an answer that comes after the wait has given up still writes to live memory.
std::optional<QORSplashDisplayModel> splashLoad(QORSdk& sdk, const EmbeddedAdService& service, const char* what,
                                                const QORSplashAdLoadRequest& request) {
    auto result = std::make_shared<std::optional<QORSplashAdLoadResult>>();
    sdk.loadSplashAd(request, [result](const QORSplashAdLoadResult& value) { *result = value; });
    MainLoop::shared().runUntil([&] { return result->has_value(); }, 20);
    // No answer within the wait and an answer without splash data end the same way, so callers
    // have one empty case to handle.
    if (!*result || !(*result)->splashData) {
        say("  %s: no splash ad\n", what);
        return std::nullopt;
    }
    const QORSplashAdData& data = (*result)->splashData->splashData;
    say("  %s: bid %s, %s %s, show timeout %g s\n", what, data.bidId.c_str(), data.videoAsset ? "video" : "picture",
        splashShort(service, data.videoAsset ? data.videoAsset->url : data.imageURL).c_str(), data.showTimeout);
    return (*result)->splashData;
}

// One splash shown from the root view controller, stepped on the virtual clock until it finishes.
class SplashShow {
public:
    SplashShow(QORSdk& sdk, ShowClock& clock, platform::ui::ViewController& root, const QORSplashDisplayModel& model,
               const std::shared_ptr<SplashTimeline>& timeline)
        : clock_(clock), root_(root), timeline_(timeline) {
        // The restart comes before the show call, so the delegate's first notes are already timed
        // from this show's start.
        clock_.restart();
        shownAt_ = clock_.now();
        // The deadline is kept in virtual nanoseconds: a show timeout of 8.0 s puts it
        // 8,000,000,000 after shownAt_.
        timeoutAt_ = shownAt_ + static_cast<std::int64_t>(model.splashData.showTimeout * 1e9);
        container_ = sdk.showSplashAd(model, root, timeline, QORSplashAdView::initialExposureConfig);
        if (!container_) return;
        clock_.note(root.presentedViewController() == container_.get() ? "presented full screen"
                                                                       : "added as a child of the host");
        // Pictures and the video cache's answer come in real time, before any virtual time passes.
        QORVideoDiskCache::shared()->stateQueue()->sync([] {});
        // The empty block above waits its turn on the cache's state queue; draining afterwards
        // runs what that earlier work posted to the main loop, which a drain placed before it
        // would miss.
        MainLoop::shared().drain();
    }

    // Must be checked before any other method is called, since the rest dereference container_,
    // which is null when the SDK presented nothing.
    bool shown() const { return container_ != nullptr; }
    QORSplashAdView& view() const { return *container_->splashView(); }

    // Waits in real time with the virtual clock standing still. A finish also ends the wait and
    // counts as true, so a splash that ended early is caught by the later check of its finish
    // reason. The countdown may begin as soon as the picture is there, so its start is noted
    // before the next step.
    bool waitForPicture() {
        const bool ready = MainLoop::shared().runUntil([&] { return isReady() || timeline_->finish.has_value(); }, 10);
        noteCountdownStart();
        return ready;
    }

    // Steps until `done` holds or the splash finished; false after `limitSeconds`.
    bool runUntil(const std::function<bool()>& done, double limitSeconds) {
        // A finish ends the loop even if `done` does not hold, and the method still returns true
        // then; callers that need a finish have to look at the timeline themselves. `passed`
        // counts this call's own steps, not the time since the show began.
        for (std::int64_t passed = 0; !done() && !timeline_->finish; passed += ShowClock::kStepNanos) {
            if (static_cast<double>(passed) / 1e9 > limitSeconds) return false;
            clock_.step([this] { return settled(); });
            noteCountdownStart();
        }
        return true;
    }
    bool runFor(double seconds) {
        // The end is counted from the present moment, so calls add up: runFor(2) and then
        // runFor(1) end about 3 s into the show. The extra second in the limit lets this end time
        // stop the loop before the limit does.
        const std::int64_t until = clock_.sinceStart() + static_cast<std::int64_t>(seconds * 1e9);
        return runUntil([&] { return clock_.sinceStart() >= until; }, seconds + 1);
    }
    bool runToFinish(double limitSeconds) {
        // With a condition that never holds, just a finish or the limit can end the loop, and the
        // stored finish tells which of them it was.
        runUntil([] { return false; }, limitSeconds);
        return timeline_->finish.has_value();
    }
    void noteGone() const {
        // The container can be up in two ways, presented or added as a child, so it is gone only
        // when neither holds. container_ keeps the object alive for this comparison after the SDK
        // has let go of it.
        const bool presented = root_.presentedViewController() == container_.get();
        clock_.note(!presented && container_->parent() == nullptr ? "container gone" : "container still shown");
    }

private:
    bool isReady() const { return view().isMediaReadyForExposure(); }
    void noteCountdownStart() {
        // Records the start once, at the virtual time it is first seen. settled() derives each
        // expected value from it, so a start noted a step late would shift all of them.
        if (!countdownFrom_ && isReady() && view().countdownController() && view().countdownController()->isStarted()) {
            countdownFrom_ = clock_.now();
        }
    }
    // Whatever fell due by now has reached the main thread: the countdown's ticks and end, the show timeout.
    bool settled() const {
        // The order matters: after a finish nothing more is awaited, while at or past the deadline
        // only a finish will do. Without a known countdown start there is no tick to wait for.
        if (timeline_->finish) return true;
        if (clock_.now() >= timeoutAt_) return false;
        if (!countdownFrom_) return true;
        const auto& countdown = view().countdownController();
        const std::int64_t expected =
            splashExpectedRemaining(QORSplashAdView::kCountdownSeconds, clock_.now() - *countdownFrom_);
        // With a total of 5 and 2.3 s elapsed, the controller must say 3. Once 0 is expected the
        // step is not settled by any countdown value; it needs the finish that the first check
        // looks for.
        if (expected == 0 || !countdown || countdown->remaining() != expected) return false;
        // The title is checked apart from the controller's value, so that a snapshot taken after
        // the step does not show the previous number on the button.
        return view().skipButton().title() == QORSplashSkipButton::countdownTitle(expected);
    }

    ShowClock& clock_;
    platform::ui::ViewController& root_;
    std::shared_ptr<SplashTimeline> timeline_;
    std::shared_ptr<QORSplashContainerViewController> container_;
    std::int64_t shownAt_ = 0;
    std::int64_t timeoutAt_ = 0;
    // Virtual time at which the countdown was first seen running; empty until then, and set at
    // most once per show.
    std::optional<std::int64_t> countdownFrom_;
};

// The loader's countdown ticks on its own queue: each step waits until its value (and, at the end, the listener's
// "time over") has arrived.
bool splashLoaderSettled(const SplashViewLoader& loader, const SplashLoaderTimeline& listener, std::int64_t total,
                         std::int64_t elapsed) {
    // Before the loader has a countdown, no tick can be owed, so the step may end.
    const auto& countdown = loader.countdownController();
    if (!countdown) return true;
    const std::int64_t expected = splashExpectedRemaining(total, elapsed);
    if (countdown->remaining() != expected) return false;
    if (expected > 0) return loader.skipButton().title() == QORSplashSkipButton::countdownTitle(expected);
    // At 0 the button's title no longer counts; the step ends when the listener has its call. With
    // a total of 5 that applies from 5.0 s on.
    return std::find(listener.calls.begin(), listener.calls.end(), "time over") != listener.calls.end();
}

bool showLoaderSplash(EmbeddedAdService& service, ShowClock& clock, Window& window,
                      platform::ui::ViewController& root) {
    constexpr std::int64_t kLoaderSeconds = 5;
    const std::string picture = service.pictureUrl("splash/loader.jpg");
    say("qor-demo: presenting a picture the host holds (%s) with SplashViewLoader, %lld s\n",
        splashShort(service, picture).c_str(), static_cast<long long>(kLoaderSeconds));
    auto loader = SplashViewLoader::make({}, std::string("城堡传奇"));
    auto listener = std::make_shared<SplashLoaderTimeline>(clock);
    auto page = std::make_shared<platform::ui::ViewController>();
    auto& splash = loader->getSplashView();
    // The splash view takes the page's present size, and the flexible mask lets it follow if
    // presenting resizes the page. The layout pass after presenting settles the frames before the
    // loader starts.
    splash.setFrame(page->view().bounds());
    splash.setAutoresizingMask(platform::ui::AutoresizingMask::flexibleWidth |
                               platform::ui::AutoresizingMask::flexibleHeight);
    page->view().addSubview(splash.sharedFromThis());
    page->setModalPresentationStyle(platform::ui::ModalPresentationStyle::fullScreen);
    root.present(page, false);
    window.layoutIfNeeded();

    clock.restart();
    loader->loadSplashAd(picture, kLoaderSeconds, listener);
    // The picture comes over the loopback connection in real time; the display begins with it.
    MainLoop::shared().runUntil([&] { return !listener->calls.empty(); }, 10);
    // The wait above moved no virtual time, so this is the clock's value when the first listener
    // call arrived, and the countdown is reckoned from it. If no call came, the run goes on and
    // the final comparison fails.
    const std::int64_t displayFrom = clock.now();
    const auto step = [&] {
        clock.step([&] { return splashLoaderSettled(*loader, *listener, kLoaderSeconds, clock.now() - displayFrom); });
    };
    const auto stepFor = [&](double seconds) {
        const std::int64_t until = clock.sinceStart() + static_cast<std::int64_t>(seconds * 1e9);
        while (clock.sinceStart() < until) step();
    };
    platform::ui::EventInjector fingers(window);
    stepFor(1);
    writeSnapshot(window, "loader-splash.png");
    stepFor(1);
    clock.note("the user taps the call to action twice");
    fingers.tap(loader->ctaButton());
    fingers.tap(loader->ctaButton());
    MainLoop::shared().drain();
    // Together with the two earlier seconds this makes 5.5 s, past the 5 s countdown, so \"time
    // over\" is in the list before the skip taps.
    stepFor(3.5);
    clock.note("the user taps skip twice");
    fingers.tap(loader->skipButton());
    fingers.tap(loader->skipButton());
    MainLoop::shared().drain();
    clock.note("the host closes the splash page twice");
    loader->onClick(SplashViewLoader::ClickSource::close);
    loader->onClick(SplashViewLoader::ClickSource::close);
    loader->destroy();
    root.dismiss(false);
    MainLoop::shared().drain();
    // Pairs of inputs are judged differently: two taps on the call to action must give one click
    // and two on skip one skip, but both host closes are reported. Any further call, even one
    // caused by the destroy or the dismissal, makes the lists differ.
    const std::vector<std::string> expected{"exposure", "click", "time over", "skip", "close", "close"};
    return listener->calls == expected;
}

}  // namespace

bool showSplashAds(EmbeddedAdService& service, QORSdk& sdk) {
    URLOpenService::shared().setAnswerForScheme("https", URLOpenService::Answer::opens());
    // Sections before this one may have left hits on the shared service; the count lets the
    // listing start after them.
    const std::size_t hitsBefore = service.trackingHits().size();

    say("qor-demo: loading splash ads to show (ms-splash-show), pictures, video and tracking from the "
        "service\n");
    // This is the standing answer for splash requests and serves the first two loads. The video
    // answer is scripted for a single request, so it has to be set right before the load that
    // should get it.
    service.setAdAnswer(EmbeddedAdService::kSplashAdType, service.splashAnswerHere());
    const QORSplashAdLoadRequest request{.mediaSiteId = "ms-splash-show",
                                         .tagId = "tag-s",
                                         .size = {390, 844},
                                         .dplink = 1,
                                         .timeout = 5.0,
                                         .countdownSeconds = 5,
                                         .showTimeout = 8.0};  // a splash still up 8 s after it appeared ends
    const auto first = splashLoad(sdk, service, "picture", request);
    const auto second = splashLoad(sdk, service, "picture, a later launch", request);
    service.scriptNextAd(service.splashVideoAnswerHere());
    const auto video = splashLoad(sdk, service, "video", request);
    // The blocks below dereference all three results.
    if (!first || !second || !video) return false;

    // Declared ahead of the timeline, which keeps a reference to it.
    ShowClock clock;
    auto timeline = std::make_shared<SplashTimeline>(clock);
    auto window = Window::make(kSplashPhone);
    // The window has the phone's safe area: the skip button and the brand keep below its status bar, the call to
    // action above its home indicator.
    auto root = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    say("qor-demo: showing them from a phone-sized window's root view controller (%.0f x %.0f points) on a "
        "virtual clock\n",
        kSplashPhone.width(), kSplashPhone.height());
    bool allShown = true;

    {
        say("  picture splash, run to its end\n");
        timeline->finish.reset();
        SplashShow show(sdk, clock, *root, *first, timeline);
        if (!show.shown()) return false;
        // The call stands left of the &&, so the wait still happens after an earlier step has
        // failed and the show keeps its course.
        allShown = show.waitForPicture() && allShown;
        show.runFor(1);
        writeSnapshot(*window, "picture-splash.png");
        // The limit of 10 s lies beyond the 8 s show timeout, so a splash that missed its
        // countdown's end still finishes, and the reason checked below tells the two apart.
        allShown = show.runToFinish(10) && allShown;
        show.noteGone();
        allShown = allShown && timeline->finish == QORSplashFinishReason::autoClosed;
    }
    {
        say("  picture splash of a later launch: the user taps the call to action, then skip\n");
        timeline->finish.reset();
        SplashShow show(sdk, clock, *root, *second, timeline);
        if (!show.shown()) return false;
        allShown = show.waitForPicture() && allShown;
        platform::ui::EventInjector fingers(*window);
        // The call to action is tapped about 2 s in and skip about 3 s in, well before the 8 s
        // show timeout, so it is the skip that ends this show.
        show.runFor(2);
        tapAndNoteActions(
            clock, [&] { fingers.tap(show.view().ctaButton()); }, false);
        show.runFor(1);
        fingers.tap(show.view().skipButton());
        // Runs the work the tap posted, so that the container and the finish reason are looked at
        // after the skip has taken effect.
        MainLoop::shared().drain();
        show.noteGone();
        allShown = allShown && timeline->finish == QORSplashFinishReason::skipped;
    }
    {
        say("  video splash, muted, left to its show timeout\n");
        timeline->finish.reset();
        SplashShow show(sdk, clock, *root, *video, timeline);
        if (!show.shown()) return false;
        // The video cache downloads the video in real time while the player starts on the remote URL; the
        // download finishes before virtual time moves on, so the show goes the same way every run.
        allShown = waitUntilVideoCached(video->splashData.videoAsset->url) && allShown;
        // waitForPicture is not used for the video; the check after each step inside runUntil
        // notes a countdown that starts here.
        show.runFor(1);
        writeSnapshot(*window, "video-splash.png");
        allShown = show.runToFinish(10) && allShown;
        show.noteGone();
        allShown = allShown && timeline->finish == QORSplashFinishReason::timeout;
    }

    // Printed before the loader's splash runs, so its requests cannot mix into this list.
    printTrackingHits(service, hitsBefore, "these shows");

    allShown = showLoaderSplash(service, clock, *window, *root) && allShown;
    say("  snapshots: picture-splash.png, video-splash.png, loader-splash.png\n");
    return allShown;
}

}  // namespace qordemo
