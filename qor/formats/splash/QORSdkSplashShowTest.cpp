// The SDK object's splash show paths over the embedded ad service: a loaded splash ad shown in a view controller
// (presented or as a child) and in a view, its delegate calls, tracking hits and removal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashContainerViewController.h"
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/ViewController.h"
#include "testing/AdViewFixture.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using Lines = std::vector<std::string>;

// Writes the host's delegate calls down in order.
class SplashShowDelegateLog final : public QORSplashAdDelegate {
public:
    // One entry per call: the call's name, the bid id and, for a finish, the reason, as in "finish
    // a skipped". Tests compare the whole list, which checks order and repeats as well as content.
    Lines calls;
    // What the host saw when it heard the finish.
    std::function<void()> onFinish;
    void splashAdDidExpose(const QORSplashDisplayModel& m) override { calls.push_back("expose " + m.splashData.bidId); }
    void splashAdDidClick(const QORSplashDisplayModel& m, std::optional<platform::ui::Point>) override {
        calls.push_back("click " + m.splashData.bidId);
    }
    void splashAdDidSkip(const QORSplashDisplayModel& m) override { calls.push_back("skip " + m.splashData.bidId); }
    void splashAdDidFinish(const QORSplashDisplayModel& m, QORSplashFinishReason reason) override {
        calls.push_back("finish " + m.splashData.bidId + " " + std::string(toString(reason)));
        // Runs inside the delegate call, after the line is recorded, so a test can look at the
        // view or controller tree as it stands while the host is being told.
        if (onFinish) onFinish();
    }
    void splashAdDidFailAction(const QORSplashDisplayModel& m, const QORError&) override {
        calls.push_back("fail " + m.splashData.bidId);
    }
};

// Counts the distinct colours among every seventh pixel. Four bytes make a pixel, so the step is
// 28 bytes: a 375 by 812 picture has 304,500 pixels and gives 43,500 samples. An empty buffer
// gives 0, since the bound is tested before the first read.
std::size_t splashShowColourCount(const platform::ui::Image& image) {
    std::set<std::uint32_t> colours;
    const auto& rgba = image.rgba();
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4 * 7) {
        // Each byte is widened before its shift so that the packing stays in unsigned arithmetic;
        // the four channels share one key, so two pixels count as one colour only when all four
        // agree.
        colours.insert(static_cast<std::uint32_t>(rgba[i]) << 24 | static_cast<std::uint32_t>(rgba[i + 1]) << 16 |
                       static_cast<std::uint32_t>(rgba[i + 2]) << 8 | rgba[i + 3]);
    }
    return colours.size();
}

class QORSdkSplashShowTest : public testkit::AdViewFixture {
protected:
    // The splash answer is set before the SDK starts, with the service's own tracking address in
    // it, so the hits of a shown ad come back to the service that waitForHits reads. The root
    // controller goes into the window because a controller in no window cannot present.
    QORSdkSplashShowTest() {
        host_.service.setAdAnswer(testkit::EmbeddedAdService::kSplashAdType,
                                  testkit::EmbeddedAdService::splashAnswer(host_.service.trackingBaseUrl()));
        host_.sdk->initialize(host_.configuration());
        window_->setRootViewController(root_);
    }
    // The destructor body runs before the members go, so work still queued on main finishes while
    // the SDK host, the controller and the delegate log exist.
    ~QORSdkSplashShowTest() override { MainLoop::shared().drain(); }

    // The first usable bid, its picture moved to the test's picture server.
    QORSplashDisplayModel load() {
        testkit::Received<QORSplashAdLoadResult> received;
        host_.sdk->loadSplashAd(request_, received.callback());
        // An EXPECT, because an ASSERT returns without a value and so cannot stand in a function
        // that returns a model.
        EXPECT_TRUE(received.waitFor(1));
        QORSplashAdLoadResult result = received.first();
        EXPECT_EQ(result.status, QORSplashAdLoadStatus::success);
        QORSplashDisplayModel model = *result.splashData;
        model.splashData.imageURL = url("/img/splash.png");
        return model;
    }
    // The countdown steps on its own queue and posts its end to main: after the virtual time has passed, wait for
    // that hop rather than assume it landed within the steps.
    bool waitForFinish() {
        // Looks at the last entry only, as the finish ends the log. The emptiness check has to
        // come before back(), and rfind at position 0 is a starts-with test, so any finish reason
        // counts.
        return waitFor(
            [&] { return !splashDelegate_->calls.empty() && splashDelegate_->calls.back().rfind("finish", 0) == 0; });
    }
    bool waitForHits(const std::string& path, std::size_t n) {
        return MainLoop::shared().runUntil(
            [&] {
                // Counted afresh each time the condition is tried, on an exact path match. At
                // least n is enough, so a test that needs an upper bound has to check it
                // separately.
                std::size_t hits = 0;
                for (const auto& hit : host_.service.trackingHits()) hits += hit.path == path ? 1 : 0;
                return hits >= n;
            },
            20);
    }

    // Declared ahead of the controller and the delegate log, so it is destroyed after both.
    testkit::SdkTestHost host_;
    std::shared_ptr<platform::ui::ViewController> root_ = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<SplashShowDelegateLog> splashDelegate_ = std::make_shared<SplashShowDelegateLog>();
    // The show timeout asked for is 20 s against a countdown of 5 s, which leaves room to tell an
    // automatic close from a timeout by the reason the finish carries.
    QORSplashAdLoadRequest request_{.mediaSiteId = "ms-splash-show",
                                    .tagId = "tag-s",
                                    .size = {1080, 1920},
                                    .imageCount = 1,
                                    .bidfloor = std::nullopt,
                                    .dplink = 1,
                                    .timeout = 10.0,
                                    .countdownSeconds = 5,
                                    .showTimeout = 20.0,
                                    .allowMainAssetClick = true};
};

// Follows the full-screen form from presentation through exposure, click and skip to removal. The
// order matters: the media has to be ready before the snapshot and the exposure, and the taps have
// to come before the countdown ends the ad.
TEST_F(QORSdkSplashShowTest, PresentedWhenTheHostPresentsNothingAndGoneAfterTheLastDelegateCall) {
    const QORSplashDisplayModel model = load();
    auto container = host_.sdk->showSplashAd(model, *root_, splashDelegate_, QORSplashAdView::initialExposureConfig);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(root_->presentedViewController(), container.get());
    EXPECT_EQ(container->modalPresentationStyle(), platform::ui::ModalPresentationStyle::fullScreen);
    EXPECT_EQ(container->modalTransitionStyle(), platform::ui::ModalTransitionStyle::crossDissolve);
    EXPECT_EQ(container->preferredStatusBarStyle(), platform::ui::StatusBarStyle::lightContent);
    auto& view = *container->splashView();
    ASSERT_TRUE(waitFor([&] { return view.isMediaReadyForExposure(); }));
    window_->layoutIfNeeded();
    EXPECT_EQ(view.frame(), (Rect{0, 0, 375, 812}));

    // At scale 1 a point is a pixel, so the picture is as wide as the view's frame, 375.
    const auto picture = platform::ui::Snapshot::image(
        *container->viewPointer(), platform::ui::Snapshot::Options{.scale = 1, .background = std::nullopt});
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixelWidth(), 375);
    // A view that drew nothing but one flat colour would count 1, so a number above 20 needs real
    // content.
    EXPECT_GT(splashShowColourCount(*picture), 20u) << "picture, gradient, texts and controls show";

    // The ticks before the skip add up to 3 + 0.6 + 0.6 = 4.2 s, less than the five seconds the
    // view counts once the media is ready, so the skip is what ends the ad.
    tick(3);
    EXPECT_TRUE(view.exposureTracker()->didTriggerExposure()) << "visible long enough for the placement's policy";
    platform::ui::EventInjector fingers(*window_);
    fingers.tap(view.ctaButton());
    tick(0.6);
    // A second tap on the same button: the expected log below holds a single "click a", because
    // the host hears only the first click.
    fingers.tap(view.ctaButton());
    tick(0.6);
    bool presentedAtFinish = false;
    // Recorded during the finish, since by the time the test looks again the container has been
    // dismissed and the order could no longer be seen.
    splashDelegate_->onFinish = [&] { presentedAtFinish = root_->presentedViewController() == container.get(); };
    fingers.tap(view.skipButton());
    tick(0.2);
    EXPECT_TRUE(presentedAtFinish) << "the host hears the finish before the dismissal";
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    EXPECT_EQ(splashDelegate_->calls, (Lines{"expose a", "click a", "skip a", "finish a skipped"}));
    // Goes past both the 5 s countdown and the 20 s show timeout, so either timer, had it outlived
    // the skip, would have added a fifth call.
    tick(25);
    EXPECT_EQ(splashDelegate_->calls.size(), 4u) << "nothing after the finish";
    EXPECT_TRUE(waitForHits("/track/show", 2)) << "both show URLs";
    EXPECT_TRUE(waitForHits("/track/skip", 1));
}

// A controller that already presents another gets the container as a child instead. The covering
// controller stays presented throughout, and the splash has to take itself out of its parent.
TEST_F(QORSdkSplashShowTest, AHostAlreadyPresentingGetsAChildThatRemovesItself) {
    const QORSplashDisplayModel model = load();
    auto covering = std::make_shared<platform::ui::ViewController>();
    root_->present(covering, false);
    auto container = host_.sdk->showSplashAd(model, *root_, splashDelegate_, QORSplashAdView::initialExposureConfig);
    EXPECT_EQ(root_->presentedViewController(), covering.get()) << "nothing more is presented";
    EXPECT_EQ(container->parent(), root_.get());
    EXPECT_EQ(container->view().frame(), root_->view().bounds());
    bool childAtFinish = false;
    splashDelegate_->onFinish = [&] { childAtFinish = container->parent() == root_.get(); };
    // Calls the skip handler directly rather than by a touch. No tick follows before the checks,
    // so the finish and the removal both have to happen within this call.
    container->splashView()->onTapSkip();
    EXPECT_TRUE(childAtFinish);
    EXPECT_EQ(container->parent(), nullptr);
    EXPECT_EQ(container->view().superview(), nullptr);
    EXPECT_EQ(splashDelegate_->calls.back(), "finish a skipped");
}

// The countdown has to stop while another controller covers the splash and go on after it leaves.
// The virtual time sums to 1 + 10 + 6 = 17 s, still under the 20 s show timeout, so the finish can
// be told apart from a timeout.
TEST_F(QORSdkSplashShowTest, ACoveredContainerResumesWhenUncovered) {
    const QORSplashDisplayModel model = load();
    auto container = host_.sdk->showSplashAd(model, *root_, splashDelegate_, QORSplashAdView::initialExposureConfig);
    auto& view = *container->splashView();
    ASSERT_TRUE(waitFor([&] { return view.isMediaReadyForExposure(); }));
    tick(1);
    auto cover = std::make_shared<platform::ui::ViewController>();
    // Set before the presentation. The full-screen style takes the covered container off display,
    // which the lifecycle check below relies on.
    cover->setModalPresentationStyle(platform::ui::ModalPresentationStyle::fullScreen);
    container->present(cover, false);
    EXPECT_FALSE(view.isLifecycleActive());
    // Twice the five-second countdown: a countdown that ran on under the cover would have ended
    // the ad by now.
    tick(10);
    // An exposure may or may not have been heard by this point, so only a finish is ruled out.
    EXPECT_TRUE(splashDelegate_->calls.empty() || splashDelegate_->calls.back().rfind("finish", 0) != 0);
    cover->dismiss(false);
    EXPECT_TRUE(view.isLifecycleActive()) << "uncovered, the display goes on";
    // Longer than a whole countdown, so it suffices however much was left when the cover came.
    tick(6);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(splashDelegate_->calls.back(), "finish a autoClosed");
    EXPECT_EQ(root_->presentedViewController(), nullptr);
}

// Two presentations are stacked here, the cover on the container and the container on the root.
// One dismissal would remove the cover and leave the finished splash on screen, so both links are
// checked for null.
TEST_F(QORSdkSplashShowTest, AContainerThatFinishesUnderACoverTakesTheCoverFirst) {
    const QORSplashDisplayModel model = load();
    auto container = host_.sdk->showSplashAd(model, *root_, splashDelegate_, QORSplashAdView::initialExposureConfig);
    ASSERT_EQ(root_->presentedViewController(), container.get());
    auto cover = std::make_shared<platform::ui::ViewController>();
    container->present(cover, false);
    container->splashView()->onTapSkip();
    EXPECT_EQ(splashDelegate_->calls.back(), "finish a skipped");
    EXPECT_EQ(cover->presentingViewController(), nullptr);
    EXPECT_EQ(root_->presentedViewController(), nullptr) << "a dismiss takes the topmost presentation only";
}

// Shows the view form from a second thread and lets the countdown end it. The host is 600 high,
// unlike the 812 of the full-screen test, so a view sized to anything but its host would show in
// the frame check.
TEST_F(QORSdkSplashShowTest, TheViewFormFillsTheHostViewAndLeavesIt) {
    const QORSplashDisplayModel model = load();
    auto hostView = std::make_shared<platform::ui::View>(Rect{0, 0, 375, 600});
    window_->addSubview(hostView);
    // The caller's thread writes `view`; the main loop sees only the flag until the join.
    std::shared_ptr<QORSplashAdView> view;
    // Raised after `view` is assigned. Main polls this flag alone and reads `view` only after the
    // join, so the shared pointer itself is never touched by two threads at once.
    std::atomic<bool> returned = false;
    std::thread caller([&] {
        view = host_.sdk->showSplashAd(model, *hostView, splashDelegate_, QORSplashAdView::initialExposureConfig);
        returned = true;
    });
    // The main loop has to turn before the join: the show call waits for its body to run on main,
    // so joining first would leave both threads waiting for each other.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return returned.load(); }, 20)) << "the body runs on main";
    caller.join();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->superview(), hostView.get());
    window_->layoutIfNeeded();
    EXPECT_EQ(view->frame(), (Rect{0, 0, 375, 600}));
    bool inHostAtFinish = false;
    splashDelegate_->onFinish = [&] { inHostAtFinish = view->superview() == hostView.get(); };
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    // Half a second past the countdown of five; the wait that follows covers the hop from the
    // countdown's queue to main.
    tick(5.5);
    ASSERT_TRUE(waitForFinish());
    EXPECT_TRUE(inHostAtFinish);
    EXPECT_EQ(view->superview(), nullptr);
    ASSERT_FALSE(splashDelegate_->calls.empty());
    EXPECT_EQ(splashDelegate_->calls.back(), "finish a autoClosed");
    hostView->removeFromSuperview();
}

// The SDK holds the delegate weakly. With the test's pointer gone, the skip has no one to tell,
// yet removal must not depend on the delegate.
TEST_F(QORSdkSplashShowTest, AReleasedDelegateHearsNothingButTheViewStillGoes) {
    const QORSplashDisplayModel model = load();
    auto hostView = std::make_shared<platform::ui::View>(Rect{0, 0, 375, 812});
    window_->addSubview(hostView);
    auto view = host_.sdk->showSplashAd(model, *hostView, splashDelegate_, QORSplashAdView::initialExposureConfig);
    auto second = host_.sdk->showSplashAd(model, *hostView, splashDelegate_, QORSplashAdView::initialExposureConfig);
    EXPECT_NE(view, second) << "two independent shows";
    // Expiry after the reset proves that neither of the two shows kept a strong reference. From
    // here on `splashDelegate_` is null, so helpers that read its log cannot be used in this test.
    const std::weak_ptr<SplashShowDelegateLog> weak = splashDelegate_;
    splashDelegate_.reset();
    EXPECT_TRUE(weak.expired());
    view->onTapSkip();
    second->onTapSkip();
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_EQ(second->superview(), nullptr);
    hostView->removeFromSuperview();
}

// A splash that no window takes ends with `failed` on a later main turn rather than inside the
// show call, so the caller has its return value first. Both forms are checked, then the case where
// the window comes in time.
TEST_F(QORSdkSplashShowTest, AShowNoWindowTakesFinishesFailedOnTheNextTurn) {
    const QORSplashDisplayModel model = load();
    struct Case {
        const char* name;
        // Shows the model; answers the splash view.
        std::function<std::shared_ptr<QORSplashAdView>()> show;
        // The view form's host, which the finished splash leaves.
        const platform::ui::View* hostView;
    };
    auto outsideController = std::make_shared<platform::ui::ViewController>();
    auto outsideView = std::make_shared<platform::ui::View>(Rect{0, 0, 375, 812});
    // The functions capture the locals by reference, so they may run only within this test body.
    const Case cases[] = {
        {"controller in no window: the presentation is refused",
         [&] {
             // A host that keeps nothing of what it is given.
             const auto container = host_.sdk->showSplashAd(model, *outsideController, splashDelegate_,
                                                            QORSplashAdView::initialExposureConfig);
             EXPECT_EQ(outsideController->presentedViewController(), nullptr);
             // The local container pointer ends with this function, before the loop delivers the
             // finish; the caller goes on with the splash view alone.
             return container->splashView();
         },
         nullptr},
        {"view in no window",
         [&] {
             return host_.sdk->showSplashAd(model, *outsideView, splashDelegate_,
                                            QORSplashAdView::initialExposureConfig);
         },
         outsideView.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one log, so it is emptied for the exact comparisons that follow.
        splashDelegate_->calls.clear();
        const auto view = c.show();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(splashDelegate_->calls.empty()) << "nothing during the show call";
        MainLoop::shared().drain();
        EXPECT_EQ(splashDelegate_->calls, (Lines{"finish a failed"}));
        // Null for the controller form, which has no host view to leave.
        if (c.hostView) {
            EXPECT_EQ(view->superview(), nullptr);
        }
        tick(25);
        EXPECT_EQ(splashDelegate_->calls.size(), 1u) << "one end, no timeout or countdown after it";
    }

    // A host that puts its view into a window in the same turn gets the ordinary display.
    splashDelegate_->calls.clear();
    auto lateHost = std::make_shared<platform::ui::View>(Rect{0, 0, 375, 812});
    // The show comes before the host view joins the window. As the window check waits for the next
    // turn, the addSubview below is still in time and no failed finish is heard.
    auto view = host_.sdk->showSplashAd(model, *lateHost, splashDelegate_, QORSplashAdView::initialExposureConfig);
    window_->addSubview(lateHost);
    MainLoop::shared().drain();
    EXPECT_TRUE(view->didBeginDisplay());
    EXPECT_TRUE(splashDelegate_->calls.empty());
    view->onTapSkip();
    EXPECT_EQ(splashDelegate_->calls.back(), "finish a skipped");
    lateHost->removeFromSuperview();
}

// Text drawing leaves font caches behind that the leak checker would report at exit.
class SplashShowFontCacheRelease : public ::testing::Environment {
public:
    // Environments are torn down after the last test has run, so no later test can draw text and
    // fill the caches again.
    void TearDown() override { platform::ui::Snapshot::releaseFontCachesAtExit(); }
};
// Registered during static initialisation, before the tests run. The framework takes ownership of
// the environment and deletes it, so this pointer must not be deleted here.
const auto* const splashShowFontCacheRelease = ::testing::AddGlobalTestEnvironment(new SplashShowFontCacheRelease);

}  // namespace
}  // namespace qor
