// The interstitial show paths end to end: an interstitial loaded over the embedded service and shown over a view
// controller or in a view, on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/interstitial/QORInterstitialContentView.h"
#include "qor/formats/interstitial/QORInterstitialDisplaySession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdImageView.h"
#include "testing/LogCapture.h"
#include "testing/SdkTestHost.h"
#include "testing/SettleClockJobs.h"
#include "testing/VideoSettled.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Image;
using platform::ui::Rect;
using platform::ui::Snapshot;
using testkit::EmbeddedAdService;
using Lines = std::vector<std::string>;

// Writes down each event as one line in order of arrival, so a test can compare the whole sequence
// and catch an extra, absent or misplaced event. The fixture owns it, because the SDK is handed
// only a weak pointer.
class InterstitialShowDelegate final : public QORInterstitialAdDelegate {
public:
    Lines lines;
    void interstitialAdDidShow(const QORInterstitialDisplayModel& m) override { note("show", m); }
    void interstitialAdDidExpose(const QORInterstitialDisplayModel& m) override { note("expose", m); }
    void interstitialAdDidClick(const QORInterstitialDisplayModel& m, std::optional<platform::ui::Point>) override {
        note("click", m);
    }
    void interstitialAdDidClose(const QORInterstitialDisplayModel& m) override { note("close", m); }
    // The reason becomes part of the line, so a user's close reads "finish closedByUser
    // interstitial-appImage" and a timeout reads "finish autoClosed" with its bid.
    void interstitialAdDidFinish(const QORInterstitialDisplayModel& m, QORInterstitialFinishReason reason) override {
        note("finish " + std::string(toString(reason)), m);
    }
    void interstitialAdDidVideoStart(const QORInterstitialDisplayModel& m) override { note("videoStart", m); }
    void interstitialAdDidVideoComplete(const QORInterstitialDisplayModel& m) override { note("videoEnd", m); }
    void interstitialAdDidVideoSkip(const QORInterstitialDisplayModel& m) override { note("videoSkip", m); }

private:
    // The bid id ends the line, which keeps ads that are on screen together apart in one list.
    void note(const std::string& what, const QORInterstitialDisplayModel& m) {
        lines.push_back(what + " " + m.interstitialData.bidId);
    }
};

// Distinct colours among every 7th pixel: a blank or one-colour drawing has one.
std::size_t interstitialColourCount(const Image& image) {
    std::set<std::uint32_t> colours;
    const auto& rgba = image.rgba();
    // Four bytes a pixel times seven makes a stride of 28 bytes. The bound keeps the fourth byte
    // of a sample inside the buffer: 100 pixels are 400 bytes, sampled at 0, 28 and so on to 392,
    // which is 15 samples. An empty buffer gives a count of zero.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4 * 7) {
        // Packs the four bytes into one number, so opaque red becomes 0xFF0000FF. The casts come
        // before the shifts because a byte is promoted to a signed int, where a large value
        // shifted by 24 would run into the sign bit.
        colours.insert(static_cast<std::uint32_t>(rgba[i]) << 24 | static_cast<std::uint32_t>(rgba[i + 1]) << 16 |
                       static_cast<std::uint32_t>(rgba[i + 2]) << 8 | rgba[i + 3]);
    }
    return colours.size();
}

// Gives each test an SDK on the embedded service, a visible window with a root controller, and a
// host view inside it. A test usually loads a model in real time, then installs the manual clock,
// shows the ad and moves time with tick. The tracker, recorder, image cache and presentation guard
// are shared by the process, so state left in them would reach the next test.
class QORSdkInterstitialShowTest : public ::testing::Test {
protected:
    QORSdkInterstitialShowTest() {
        // A picture cached by an earlier test could make the media ready at once and hide the wait
        // for it.
        QORAdImageView::removeCachedImages();
        host_.sdk->initialize(host_.configuration());
        // Tracing is on by default here, so a duplicate show lands in the recorder; the test that
        // wants the log line switches the tracker off itself.
        QORAdTracker::shared().configure(true);
        QORAdEventRecorder::shared().configure(true);
        window_->makeKeyAndVisible();
        window_->setRootViewController(root_);
        // The host view hangs in a visible window, so an ad shown in it has a window and is
        // started by the show call.
        root_->view().addSubview(hostView_);
        hostView_->setFrame(Rect{0, 0, 375, 812});
    }
    ~QORSdkInterstitialShowTest() override {
        hostView_->removeFromSuperview();
        // Runs what is still queued on the main loop while the fixture's members exist and before
        // the shared tracker and recorder are switched off.
        MainLoop::shared().drain();
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
        QORAdImageView::removeCachedImages();
    }

    QORInterstitialDisplayModel load(EmbeddedAdService::InterstitialFixture fixture) {
        // The answer has to be in place before the request goes out, since the service replies
        // from it.
        host_.service.setAdAnswer(EmbeddedAdService::kInterstitialAdType,
                                  host_.service.interstitialAnswerHere(fixture));
        testkit::Received<QORInterstitialAdLoadResult> received;
        host_.sdk->loadInterstitialAd(request_, received.callback());
        // EXPECT is used because this function returns a value; an ASSERT needs a function that
        // returns void.
        EXPECT_TRUE(received.waitFor(1));
        const auto result = received.first();
        EXPECT_TRUE(result.isSuccess()) << (result.error ? result.error->debugDescription : "");
        return *result.interstitialData;
    }
    // The manual clock runs in steps while pictures, video bytes and tracking hits take their real time; a video
    // the cache is downloading is let arrive before the clock moves on.
    void tick(double seconds) {
        // The small slack absorbs rounding. Ten additions of 0.1 come to slightly less than 1, so
        // without it tick(1.0) would take an eleventh step; with it, it takes ten.
        for (double passed = 0; passed + 1e-9 < seconds; passed += 0.1) {
            // Waits up to 20 seconds of real time for the video to settle before moving the clock.
            // A failure here leaves tick but not the test that called it.
            ASSERT_TRUE(MainLoop::shared().runUntil(testkit::videoSettled, 20));
            clock_->advance(0.1);
            // The empty job returns only when the cache's state queue has reached it, which lets
            // that queue catch up with the step before the clock's jobs are settled.
            QORVideoDiskCache::shared()->stateQueue()->sync([] {});
            testkit::settleClockJobs();
        }
    }
    bool waitForTracking(const std::string& path, std::size_t n = 1) {
        // Hits arrive over the service in real time, so this polls the main loop rather than the
        // manual clock. It accepts more than n hits; a test that needs an exact number compares
        // trackingCount.
        return MainLoop::shared().runUntil([&] { return trackingCount(path) >= n; }, 20);
    }
    std::size_t trackingCount(const std::string& path) {
        std::size_t hits = 0;
        // The path must match in full; the comparison adds one or zero for each hit received.
        for (const auto& hit : host_.service.trackingHits()) hits += hit.path == path ? 1 : 0;
        return hits;
    }
    bool presenting(const QORInterstitialDisplayModel& model) const {
        // Asks the same guard that the show calls claim, so false means that the bid could be
        // shown again.
        return QORInterstitialPresentationController::shared().isPresenting(model.interstitialData.bidId);
    }
    void waitForMedia(const QORInterstitialAdView& view) {
        // Real time passes here but the manual clock stands still, so a wait for a slow picture
        // uses up none of the exposure time or the show timeout.
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return view.isMediaReadyForExposure(); }, 20));
    }

    testkit::SdkTestHost host_;
    // The show timeout of 5 seconds is the figure the tests build on: tick(5.3) goes just past it
    // to see the ad close itself, and tick(6) goes past it to see that no timer is left.
    QORInterstitialAdLoadRequest request_{.mediaSiteId = "ms-interstitial-show",
                                          .tagId = "tag-i",
                                          .size = {375, 667},
                                          .imageCount = 1,
                                          .bidfloor = std::nullopt,
                                          .dplink = 1,
                                          .timeout = 10.0,
                                          .showTimeout = 5.0,
                                          .videoPlaybackConfig = QORVideoPlaybackConfig{}};
    // Its width of 375 points is what the content width in the first test is worked out from.
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 375, 812});
    std::shared_ptr<platform::ui::ViewController> root_ = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<platform::ui::View> hostView_ = std::make_shared<platform::ui::View>();
    std::shared_ptr<InterstitialShowDelegate> delegate_ = std::make_shared<InterstitialShowDelegate>();
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    // Empty until a test installs the manual clock, so loading runs on real time. It is declared
    // after the clock and the SDK host, so it is destroyed before them.
    std::optional<platform::ScopedClock> scoped_;
    const QORExposureConfig exposure_ = QORInterstitialAdView::initialExposureConfig;
};

TEST_F(QORSdkInterstitialShowTest, InAViewExposureWaitsForTheImageThenACloseFinishesOnceAndFreesTheBid) {
    const auto model = load(EmbeddedAdService::InterstitialFixture::appImage);
    // Installed after the load, which waits for the service in real time.
    scoped_.emplace(clock_);
    auto view = host_.sdk->showInterstitialAd(model, *hostView_, delegate_, exposure_);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->superview(), hostView_.get());
    EXPECT_TRUE(view->didStart()) << "it is in a window";
    EXPECT_TRUE(presenting(model));
    // The picture loads in real time and may already be there. Only when it is not does the
    // exposure have to be pending, so the check is conditional.
    if (!view->isMediaReadyForExposure()) {
        EXPECT_TRUE(view->isExposureStartPending());
    }
    EXPECT_EQ(delegate_->lines, (Lines{"show interstitial-appImage"}));
    window_->layoutIfNeeded();
    tick(1.0);
    EXPECT_EQ(delegate_->lines.size(), 1u) << "no exposure before the picture is on screen";
    waitForMedia(*view);
    // With the media ready, 1.5 seconds on the clock are enough for the exposure to be reported.
    tick(1.5);
    EXPECT_EQ(delegate_->lines.back(), "expose interstitial-appImage");
    EXPECT_TRUE(waitForTracking("/track/show"));

    window_->layoutIfNeeded();
    const auto picture =
        Snapshot::image(view->contentView(), Snapshot::Options{.scale = 2, .background = std::nullopt});
    ASSERT_NE(picture, nullptr);
    // A blank drawing would count one colour, so more than 20 among the sampled pixels means that
    // real content was drawn.
    EXPECT_GT(interstitialColourCount(*picture), 20u) << "picture, texts, compliance and controls show";
    const auto decoded = Image::decodePng(Snapshot::png(view->contentView()));
    ASSERT_NE(decoded, nullptr);
    // By default at the screen's scale (3): the view is in a window.
    EXPECT_EQ(decoded->pixelWidth(), static_cast<int>(std::ceil(view->contentView().bounds().size.width * 3)));
    // 375 times 0.9 is 337.5 points. At scale 3 that is 1012.5 pixels, which the check above
    // rounds up to 1013.
    EXPECT_EQ(view->contentView().bounds().size.width, 337.5) << "90% of the screen, under the 343 pt cap";

    view->onTapClose();
    // The second tap must add nothing: the exact list below has one close and one finish.
    view->onTapClose();
    EXPECT_EQ(delegate_->lines, (Lines{"show interstitial-appImage", "expose interstitial-appImage",
                                       "close interstitial-appImage", "finish closedByUser interstitial-appImage"}));
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_FALSE(presenting(model));
    EXPECT_TRUE(waitForTracking("/track/close"));
    // Six seconds go past the 5 second show timeout, so a timer that outlived the close would add
    // a fifth line.
    tick(6);
    EXPECT_EQ(delegate_->lines.size(), 4u) << "the timeout died with the finish";

    // Showing the same bid again works only if the finish released the guards; a held bid would
    // give null.
    auto again = host_.sdk->showInterstitialAd(model, *hostView_, delegate_, exposure_);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(delegate_->lines.back(), "show interstitial-appImage");
}

TEST_F(QORSdkInterstitialShowTest, OverAViewControllerTheContainerIsPresentedAndTheTimeoutClosesIt) {
    const auto model = load(EmbeddedAdService::InterstitialFixture::multiImage);
    scoped_.emplace(clock_);
    auto container = host_.sdk->showInterstitialAd(model, *root_, delegate_, exposure_);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(root_->presentedViewController(), container.get());
    EXPECT_EQ(container->modalPresentationStyle(), platform::ui::ModalPresentationStyle::overFullScreen);
    EXPECT_EQ(container->modalTransitionStyle(), platform::ui::ModalTransitionStyle::crossDissolve);
    EXPECT_EQ(container->interstitialView()->superview(), &container->view());
    // The media is ready before the clock moves, so the exposure falls within the 5.3 seconds that
    // also bring the timeout.
    waitForMedia(*container->interstitialView());
    EXPECT_EQ(container->interstitialView()->contentView().carouselImageURLs().size(), 3u);
    tick(5.3);
    EXPECT_EQ(delegate_->lines, (Lines{"show interstitial-multiImage", "expose interstitial-multiImage",
                                       "finish autoClosed interstitial-multiImage"}));
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    EXPECT_FALSE(presenting(model));
    EXPECT_EQ(trackingCount("/track/close"), 0u) << "an automatic close reports nothing";
}

TEST_F(QORSdkInterstitialShowTest, ADuplicateIsRefusedByThePresentationSetAndTracedWhileTracing) {
    const auto model = load(EmbeddedAdService::InterstitialFixture::appImage);
    testkit::LogCapture log;
    auto first = host_.sdk->showInterstitialAd(model, *hostView_, delegate_, exposure_);
    ASSERT_NE(first, nullptr);
    // The first show used a view and this one uses a controller. It is refused all the same,
    // because the guard goes by bid and not by host or form.
    EXPECT_EQ(host_.sdk->showInterstitialAd(model, *root_, delegate_, exposure_), nullptr);
    const auto errors = QORAdEventRecorder::shared().snapshot(80).recentErrors;
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().code, QORErrorCode::duplicatePresentation);
    EXPECT_EQ(errors.back().debugDescription, "tracker duplicate presentation bid=interstitial-appImage");
    EXPECT_FALSE(log.anyLineContains("interstitial duplicate show blocked"));

    // Turning the tracker off moves the report to the log but does not free the bid: the
    // presentation controller decides, and the tracker is only told.
    QORAdTracker::shared().configure(false);
    EXPECT_EQ(host_.sdk->showInterstitialAd(model, *hostView_, delegate_, exposure_), nullptr);
    EXPECT_TRUE(log.anyLineContains("interstitial duplicate show blocked bid=interstitial-appImage"));
    EXPECT_EQ(delegate_->lines, (Lines{"show interstitial-appImage"}));

    // Only the bid id differs from the first model, which is enough for a separate claim and a
    // separate key.
    QORInterstitialDisplayModel other = model;
    other.interstitialData.bidId = "interstitial-other";
    auto second = host_.sdk->showInterstitialAd(other, *hostView_, delegate_, exposure_);
    ASSERT_NE(second, nullptr) << "another bid may be on screen at the same time";
    // Each ad holds its own bid, so both have to be closed before both are free.
    first->onTapClose();
    second->onTapClose();
    EXPECT_FALSE(presenting(model));
    EXPECT_FALSE(presenting(other));
}

TEST_F(QORSdkInterstitialShowTest, AHostAlreadyPresentingGetsTheContainerEmbeddedAndRemovingItDismissesTheAd) {
    const auto model = load(EmbeddedAdService::InterstitialFixture::appImage);
    auto other = std::make_shared<platform::ui::ViewController>();
    other->setModalPresentationStyle(platform::ui::ModalPresentationStyle::overFullScreen);
    // With something already presented by the root, the show call takes its embedding branch
    // instead of presenting the container.
    root_->present(other, false);
    ASSERT_EQ(root_->presentedViewController(), other.get());
    auto container = host_.sdk->showInterstitialAd(model, *root_, delegate_, exposure_);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->parent(), root_.get());
    EXPECT_EQ(container->view().superview(), &root_->view());
    EXPECT_EQ(container->view().frame(), root_->view().bounds());

    // These three calls are the usual order for taking a child controller out, made by the host
    // without telling the ad. The ad has to notice the removal itself, finish as dismissed and
    // free its bid.
    container->willMoveToParent(nullptr);
    container->view().removeFromSuperview();
    container->removeFromParent();
    EXPECT_EQ(delegate_->lines.back(), "finish dismissed interstitial-appImage");
    EXPECT_FALSE(presenting(model)) << "no bid stays refused";
}

// An alert or a sheet over the ad does not keep a finished ad's dimmed container on screen.
TEST_F(QORSdkInterstitialShowTest, AFinishTakesTheContainerAwayWithWhateverWasPresentedOverIt) {
    const auto model = load(EmbeddedAdService::InterstitialFixture::appImage);
    scoped_.emplace(clock_);
    struct Case {
        const char* name;
        int coverings;  // presented one over the other, starting at the container
        // Chooses how the ad ends: by running the clock past the show timeout, or by a tap on
        // close.
        bool byTimeout;
    };
    const Case cases[] = {{"an alert, closed by the user", 1, false},
                          {"a sheet and an alert over it, timed out", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds share one delegate, so the lines of the first would otherwise mix with those
        // of the second. The bid is shared too: the second show succeeds only because the first
        // finish freed it.
        delegate_->lines.clear();
        auto container = host_.sdk->showInterstitialAd(model, *root_, delegate_, exposure_);
        ASSERT_NE(container, nullptr);
        // Moves up the stack as covers are added. With two coverings, the container presents the
        // first cover and that cover presents the second, so the ad lies under both when it
        // finishes.
        platform::ui::ViewController* top = container.get();
        for (int i = 0; i < c.coverings; ++i) {
            auto cover = std::make_shared<platform::ui::ViewController>();
            cover->setModalPresentationStyle(platform::ui::ModalPresentationStyle::overFullScreen);
            top->present(cover, false);
            ASSERT_EQ(top->presentedViewController(), cover.get());
            top = cover.get();
        }
        if (c.byTimeout) {
            tick(5.3);
        } else {
            container->interstitialView()->onTapClose();
        }
        EXPECT_EQ(delegate_->lines.back(),
                  std::string(c.byTimeout ? "finish autoClosed" : "finish closedByUser") + " interstitial-appImage");
        EXPECT_EQ(root_->presentedViewController(), nullptr) << "nothing of the ad is left over the host";
        EXPECT_EQ(container->presentingViewController(), nullptr);
        EXPECT_EQ(container->view().window(), nullptr);
        // A container or cover left behind would show up as a further subview of the window.
        EXPECT_EQ(window_->subviews().size(), 1u) << "only the host's own view";
        EXPECT_FALSE(presenting(model));
        // Six more seconds take the tapped case past its 5 second timeout as well, so a timer
        // still running would add a line.
        const std::size_t heard = delegate_->lines.size();
        tick(6);
        EXPECT_EQ(delegate_->lines.size(), heard) << "one finish";
    }
}

TEST_F(QORSdkInterstitialShowTest, ContainersAndViewsTakenAwayUnfinishedEndAsDismissed) {
    const auto model = load(EmbeddedAdService::InterstitialFixture::appImage);
    scoped_.emplace(clock_);
    auto container = host_.sdk->showInterstitialAd(model, *root_, delegate_, exposure_);
    ASSERT_NE(container, nullptr);
    // The host dismisses the container without a tap or a timeout, so the finish has to come from
    // the disappearance itself.
    root_->dismiss(false);
    EXPECT_EQ(delegate_->lines.back(), "finish dismissed interstitial-appImage");
    EXPECT_FALSE(presenting(model));
    container.reset();

    auto view = host_.sdk->showInterstitialAd(model, *hostView_, delegate_, exposure_);
    ASSERT_NE(view, nullptr);
    // Watches whether anything besides the test still owns the view. If the finish callback held
    // it strongly, it would not expire after the reset below.
    std::weak_ptr<QORInterstitialAdView> weak = view;
    view->removeFromSuperview();
    view.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(delegate_->lines.back(), "finish dismissed interstitial-appImage");
    EXPECT_FALSE(presenting(model));
    const std::size_t heard = delegate_->lines.size();
    tick(6);
    EXPECT_EQ(delegate_->lines.size(), heard) << "a released view leaves no timer behind";
}

TEST_F(QORSdkInterstitialShowTest, AnAdThatCannotBeBoundIsNotShownAndItsBidIsFree) {
    const auto model = load(EmbeddedAdService::InterstitialFixture::appImage);
    testkit::LogCapture log;

    // Both broken models are changed copies; the loaded one must stay usable, because the last
    // line shows it.
    QORInterstitialDisplayModel measured = model;
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    measured.rawBid.mutate().omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    // The model carries the raw bid twice, directly and inside its display model, so the
    // measurement is set in both to keep them in agreement.
    measured.displayModel.mutate().rawBid.mutate().omMeasurement = measured.rawBid->omMeasurement;
    EXPECT_EQ(host_.sdk->showInterstitialAd(measured, *hostView_, delegate_, exposure_), nullptr);
    // The view form adds the ad view to the host before binding it, so an empty host shows that
    // the refusal took it out again.
    EXPECT_TRUE(hostView_->subviews().empty());

    QORInterstitialDisplayModel broken = model;
    // With the image list gone and an address that is no URL, there is no picture to load. This
    // makes the binding fail on its media rather than on measurement.
    broken.rawBid.mutate().images.reset();
    broken.interstitialData.imageURL = "not a url";
    EXPECT_EQ(host_.sdk->showInterstitialAd(broken, *root_, delegate_, exposure_), nullptr);
    EXPECT_EQ(root_->presentedViewController(), nullptr);

    EXPECT_FALSE(presenting(model));
    EXPECT_TRUE(delegate_->lines.empty());
    const auto messages = log.messages();
    // Counts by the prefix that both refusals share, so one line is expected from the view form
    // and one from the controller form.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("interstitial not shown bid="); }),
              2);
    EXPECT_NE(host_.sdk->showInterstitialAd(model, *hostView_, delegate_, exposure_), nullptr);
}

TEST_F(QORSdkInterstitialShowTest, AControllerOutsideAWindowShowsNothingAndHoldsNoBid) {
    const auto model = load(EmbeddedAdService::InterstitialFixture::appImage);
    testkit::LogCapture log;
    // It has a view of full size but no window, and it presents nothing, so both halves of the
    // show call's check apply.
    auto detached = std::make_shared<platform::ui::ViewController>();
    detached->view().setFrame(Rect{0, 0, 375, 812});
    EXPECT_EQ(host_.sdk->showInterstitialAd(model, *detached, delegate_, exposure_), nullptr);
    EXPECT_EQ(detached->presentedViewController(), nullptr);
    EXPECT_TRUE(delegate_->lines.empty()) << "nothing reported as shown";
    EXPECT_FALSE(presenting(model));
    EXPECT_TRUE(log.anyLineContains("interstitial not shown bid=interstitial-appImage"));

    // The refused attempt must not have claimed the bid, or this show would be turned away as a
    // duplicate.
    auto container = host_.sdk->showInterstitialAd(model, *root_, delegate_, exposure_);
    ASSERT_NE(container, nullptr) << "the same bid shows once a controller in a window presents it";
    EXPECT_EQ(root_->presentedViewController(), container.get());
}

TEST_F(QORSdkInterstitialShowTest, AVideoPlaysAgainWhenItsPageComesBackEvenBeforeItsFirstFrame) {
    const auto model = load(EmbeddedAdService::InterstitialFixture::video);
    ASSERT_TRUE(model.isVideoInterstitial());
    scoped_.emplace(clock_);
    auto view = host_.sdk->showInterstitialAd(model, *hostView_, delegate_, exposure_);
    ASSERT_NE(view, nullptr);
    // A reference into the view's content, valid only while the view is alive.
    auto& player = view->contentView().playerView();
    EXPECT_TRUE(player.isPlayRequested()) << "autoplay";
    // The page is hidden and shown again before the manual clock has moved, so playback is paused
    // and resumed ahead of the wait below.
    view->setHostPageVisible(false);
    EXPECT_FALSE(player.isPlayRequested());
    view->setHostPageVisible(true);
    EXPECT_TRUE(player.isPlayRequested()) << "the media gate holds exposure only";
    tick(1.5);
    EXPECT_TRUE(waitForTracking("/track/video-start"));
    // Closing a video that has started but not ended reports a skip before the close, which is why
    // the list below has six lines.
    view->onTapClose();
    EXPECT_EQ(delegate_->lines, (Lines{"show interstitial-video", "videoStart interstitial-video",
                                       "expose interstitial-video", "videoSkip interstitial-video",
                                       "close interstitial-video", "finish closedByUser interstitial-video"}));
}

// Text drawing leaves font caches behind that the leak checker would report at exit.
class InterstitialShowFontCacheRelease : public ::testing::Environment {
public:
    // The test framework calls this once, after the last test has run, so no later drawing fills
    // the caches again.
    void TearDown() override { Snapshot::releaseFontCachesAtExit(); }
};
// Initialising this variable registers the environment before the tests run. The framework owns
// the object and deletes it, so the pointer must not be deleted here.
const auto* const interstitialShowFontCacheRelease =
    ::testing::AddGlobalTestEnvironment(new InterstitialShowFontCacheRelease);

}  // namespace
}  // namespace qor
