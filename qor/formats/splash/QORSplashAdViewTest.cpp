// The splash ad view on the manual clock in a phone window: media, finish, lifecycle, clicks and layout.
#include "qor/formats/splash/QORSplashAdView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/formats/splash/QORSplashCountdownController.h"
#include "qor/formats/splash/QORSplashDecorationViews.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"
#include "qor/formats/splash/QORSplashEventBridge.h"
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/platform/app/Application.h"
#include "qor/platform/device/Bundle.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/PanGestureRecognizer.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/Touch.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/ui/Window.h"
#include "qor/response/QOROpenMeasurementConfig.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdTagView.h"
#include "testing/AdViewFixture.h"
#include "testing/ImageFixtures.h"
#include "testing/LogCapture.h"
#include "testing/RecordingOpenMeasurement.h"
#include "testing/SafeAreaParts.h"
#include "testing/SnapshotPixels.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::media::MediaScriptRegistry;
using platform::ui::Point;
using platform::ui::Rect;
using Lines = std::vector<std::string>;

// Scripted in the fixture's constructor to become ready after 0.2 s and to run 8 s. Scripts are
// looked up by URL, so a video under another address gets neither behaviour.
constexpr const char* kSplashVideo = "https://v.example.com/splash.mp4";
constexpr const char* kBrokenSplashVideo = "https://v.example.com/broken.mp4";

// The host's delegate, writing into the reporter's journal so that reports and delegate calls keep their order.
class SplashViewJournalDelegate final : public QORSplashAdDelegate {
public:
    // Keeps a plain reference, so the journal must outlive the delegate. The fixture ensures this
    // by taking the journal from its base class.
    explicit SplashViewJournalDelegate(testkit::ReportJournal& journal) : journal_(journal) {}
    void splashAdDidExpose(const QORSplashDisplayModel& m) override { add("didExpose " + m.splashData.bidId); }
    void splashAdDidClick(const QORSplashDisplayModel& m, std::optional<Point> point) override {
        add("didClick " + m.splashData.bidId + " " + testkit::ReportJournal::pointText(point));
    }
    void splashAdDidSkip(const QORSplashDisplayModel& m) override { add("didSkip " + m.splashData.bidId); }
    void splashAdDidFinish(const QORSplashDisplayModel& m, QORSplashFinishReason reason) override {
        // The capital F matters: tests count "finish" for the view's own callback, and "didFinish"
        // must not be counted with it.
        add("didFinish " + m.splashData.bidId + " " + std::string(toString(reason)));
    }
    void splashAdDidFailAction(const QORSplashDisplayModel& m, const QORError& error) override {
        // Carries the error's text into the journal, so a test can tell which of two failures
        // reached the host.
        add("didFail " + m.splashData.bidId + " " + error.debugDescription);
    }

private:
    void add(std::string line) { journal_.lines.push_back(std::move(line)); }
    testkit::ReportJournal& journal_;
};

// What a test may vary in an ad. Tests fill it with designated initializers, which must follow the
// declaration order, so reordering the fields breaks their calls.
struct SplashShape {
    std::string id = "s1";
    std::string image;
    std::optional<std::string> video;
    // Longer than the five-second countdown plus any pause a test on this default puts in. The
    // longest, with the host page hidden, ticks 1 + 8 + 0.3 + 6 = 15.3 s, so the timeout never
    // gets in before "autoClosed".
    double showTimeout = 20;
    bool skipEnabled = true;
    std::string callToAction = "Install now";
    bool measured = false;
};

// Builds the model through the real mapper, then overwrites the fields under test. Values set
// after the mapping reach the view exactly as the shape gives them, whatever the mapper would have
// made of them.
QORSplashDisplayModel splashAd(const SplashShape& shape) {
    Bid bid =
        Bid::make({.id = shape.id, .impid = "imp-s", .images = std::vector<std::string>{"https://c.example/1.jpg"}});
    // This duration belongs to the bid. How long the player really runs comes from the media
    // script, 8 s for the working video.
    if (shape.video) bid.video = VideoAsset{.url = *shape.video, .duration = 15000};
    if (shape.measured) {
        auto resource = QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js",
                                                                     std::nullopt, false);
        // Both results of make are dereferenced unchecked, so these literals must stay values that
        // make accepts.
        bid.omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    }
    // Dereferenced unchecked as well: the bid has to remain one the mapper can map. The picture
    // address given to it above is replaced on the next line.
    QORSplashDisplayModel model = *QORSplashDisplayModelMapper::map(bid, "req-1", "trace-1", 5, 5, false, std::nullopt);
    model.splashData.imageURL = shape.image;
    model.splashData.showTimeout = shape.showTimeout;
    model.splashData.skipEnabled = shape.skipEnabled;
    model.splashData.callToAction = shape.callToAction;
    model.displayModel.action = QORActionModel{"https://l.example/landing", "", std::nullopt};
    return model;
}

// The error a player would send after it has already failed once. Its wording appears nowhere else
// in the journal, so finding it there proves that the second failure was reported.
QORError secondVideoError() {
    return QORError(QORErrorCode::unknown, QORErrorContext{}, std::string("x"), std::string("second video failure"),
                    QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
}

// Puts the view under test into a 375 by 812 host view that already sits in the window. Reports,
// delegate calls and the view's finish callback all go into one journal, which tests read with
// take(). Time passes by tick(), while pictures come from the test server and are awaited with
// waitFor().
class SplashAdViewTest : public testkit::AdViewFixture {
protected:
    SplashAdViewTest() {
        // The registry is shared by the whole process, so scripts left by an earlier test are
        // dropped before these are set.
        MediaScriptRegistry::shared().reset();
        platform::media::MediaScript script;
        script.readyAfterSeconds = 0.2;
        // Longer than the countdown on purpose of order: counting starts when the video is ready,
        // at 0.2 s, and ends near 5.2 s, well before the 8 s are over.
        script.durationSeconds = 8;
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kSplashVideo), script);
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kBrokenSplashVideo),
                                                platform::media::MediaScript::failing("decode error", 0.3));
        host_->setFrame(Rect{0, 0, 375, 812});
        window_->addSubview(host_);
    }
    ~SplashAdViewTest() override {
        // The order matters: the host leaves the window first, then the queued main-loop work runs
        // while the journal and the delegate still exist, and the shared state is reset last.
        // Draining later would let callbacks reach destroyed members.
        host_->removeFromSuperview();
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
        // Reduced motion and the application state are process-wide, so they are put back for
        // whichever test runs next.
        platform::ui::ViewAnimator::setReduceMotionEnabled(false);
        platform::Application::shared().setState(platform::ApplicationState::active);
    }

    // Makes a new bridge for each binding, but with the same reporter and delegate, so the lines
    // of successive ads land in one journal in the order they happened.
    std::shared_ptr<QORSplashEventBridge> splashBridge() {
        return std::make_shared<QORSplashEventBridge>(
            reporter_, QORRequestContext::make(QORErrorModule::sdk, "showSplashAd"), splashDelegate_);
    }
    void bind(QORSplashAdView& view, const QORSplashDisplayModel& model) {
        view.bind(model, splashBridge(), QORAdActionHandler::makeForShownAd(), QORSplashAdView::initialExposureConfig);
    }
    // Bound, then put in the window: the display starts there.
    std::shared_ptr<QORSplashAdView> show(const SplashShape& shape) {
        auto view = std::make_shared<QORSplashAdView>(Rect{0, 0, 375, 812});
        // Set before the bind so that even a finish caused by the bind itself would be recorded.
        // It survives a rebind, so tests that bind a second ad need not set it again.
        view->onFinished = [this](QORSplashFinishReason reason) {
            reporter_->lines.push_back("finish " + std::string(toString(reason)));
        };
        bind(*view, splashAd(shape));
        host_->addSubview(view);
        // Gives the controls their frames at once. The swipe gate test reads a button's frame
        // straight after this, without a tick.
        window_->layoutIfNeeded();
        return view;
    }
    // Empties the journal as it reads it, so each call returns just the lines written since the
    // one before.
    Lines take() { return std::exchange(reporter_->lines, {}); }
    bool isPlaying(const QORSplashAdView& view) const {
        // The player can be null, for example before a video is bound; that counts as not playing.
        const auto& player = view.videoPlayerView().player();
        return player && player->rate() > 0;
    }
    // True when both the first ripple ring and the swipe indicator are animating. A false result
    // therefore says that at least one has stopped, not that both have.
    static bool decorationsAnimating(const QORSplashAdView& view) {
        return view.rippleView().ring(0).animation(QORSplashRippleView::kAnimationKey) != nullptr &&
               view.swipeIndicatorView().layer().animation(QORSplashSwipeIndicatorView::kAnimationKey) != nullptr;
    }
    std::string imageURL(const std::string& route) const { return url(route); }

    std::shared_ptr<platform::ui::View> host_ = std::make_shared<platform::ui::View>();
    // The base class is constructed first, so its reporter can already be dereferenced in this
    // initializer.
    std::shared_ptr<SplashViewJournalDelegate> splashDelegate_ =
        std::make_shared<SplashViewJournalDelegate>(*reporter_);
};

TEST_F(SplashAdViewTest, MediaDecidesWhenTheDisplayRunsAndHowItEnds) {
    struct Case {
        std::string name;
        std::string imageRoute;
        std::optional<std::string> video;
        // Runs once the view is in the window.
        std::function<void(QORSplashAdView&)> drive;
        // Compared with the end of the journal alone, so the reports that come earlier in a
        // display need not be spelled out here.
        Lines expectedTail;
        std::size_t failures;
    };
    const std::vector<Case> cases{
        {"picture loads",
         "/img/a.png",
         std::nullopt,
         [this](QORSplashAdView& v) {
             // The picture comes over the test server, so its arrival is awaited instead of
             // ticked. The countdown begins at that moment, and the 5.3 s that follow carry it
             // past its five.
             ASSERT_TRUE(waitFor([&] { return v.isMediaReadyForExposure(); }));
             tick(5.3);
         },
         {"finish autoClosed"},
         0},
        {"picture fails",
         "/bad/a.png",
         std::nullopt,
         [](QORSplashAdView& v) { ASSERT_TRUE(waitFor([&] { return v.didFinish(); })); },
         {"didFail s1 splash image load failed", "finish failed"},
         1},
        {"video fails, the cover then loads",
         "/slow/a.png",
         kBrokenSplashVideo,
         [this](QORSplashAdView& v) {
             // Past the 0.3 given to the failing script, so the video has failed by now. With the
             // cover still held back, the view keeps that failure pending and does not end the
             // display.
             tick(0.6);
             EXPECT_FALSE(v.didFinish()) << "the failure waits for the cover";
             // The cover now arrives and takes the video's place: the display goes on as a
             // picture, with no failure told to the host, and the countdown runs its five seconds
             // from here.
             releaseSlowImages();
             ASSERT_TRUE(waitFor([&] { return v.isMediaReadyForExposure(); }));
             EXPECT_TRUE(v.videoPlayerView().isHidden());
             EXPECT_TRUE(v.muteButton().isHidden());
             EXPECT_FALSE(v.imageView().isHidden());
             tick(5.3);
         },
         {"finish autoClosed"},
         0},
        {"video fails twice, the cover then fails",
         "/slow/b.png",
         kBrokenSplashVideo,
         [this](QORSplashAdView& v) {
             tick(0.6);
             // Called directly, because the scripted player fails once. The first failure is
             // already waiting for the cover, and this one must neither replace it nor end the
             // display.
             v.videoPlayerView().onFailed(secondVideoError());
             EXPECT_FALSE(v.didFinish());
             // Also called directly, as the cover itself is still held by the server. With video
             // and cover both failed nothing is left to show, so the display ends as failed with a
             // single report.
             v.imageView().onImageLoadFinished(false);
         },
         {"finish failed"},
         1},
        {"video plays to its end",
         "",
         kSplashVideo,
         [this](QORSplashAdView& v) {
             // The video is ready at 0.2 s, so the countdown has run about 0.3 s here and the next
             // 5.3 s complete it.
             tick(0.5);
             EXPECT_TRUE(v.isMediaReadyForExposure());
             EXPECT_TRUE(v.imageView().isHidden());
             tick(5.3);
         },
         {"finish autoClosed"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdSlowImages();
        // A cached picture would be ready without the server and could skip the waiting that a
        // case is about.
        QORAdImageView::removeCachedImages();
        auto view = show({.image = c.imageRoute.empty() ? "" : imageURL(c.imageRoute), .video = c.video});
        // An ASSERT that fails inside the function returns from that function alone, so the checks
        // below still run for the case and can add failures of their own.
        c.drive(*view);
        tick(0.2);
        // The countdown's seconds fire on its own queue and reach the main queue from there: on a starved machine
        // the last one can still be on its way after the clock has passed it.
        ASSERT_TRUE(waitFor([&] { return view->didFinish(); }));
        const Lines lines = take();
        // Guards the iterator arithmetic below: with fewer lines than the expected tail, stepping
        // back from the end would leave the vector.
        ASSERT_GE(lines.size(), c.expectedTail.size()) << ::testing::PrintToString(lines);
        EXPECT_EQ(Lines(lines.end() - static_cast<std::ptrdiff_t>(c.expectedTail.size()), lines.end()), c.expectedTail)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(count(lines, "finish"), 1u) << "once, whatever comes after";
        EXPECT_EQ(count(lines, "didFail"), c.failures) << ::testing::PrintToString(lines);
        for (const auto& line : lines) EXPECT_EQ(line.find("second video failure"), std::string::npos) << line;
        // Exposure starts with ready media, so the cases that ended in failure are not asked for
        // one.
        if (c.failures == 0) {
            EXPECT_EQ(count(lines, "didExpose s1"), 1u) << ::testing::PrintToString(lines);
        }
        view->removeFromSuperview();
        // Lets answers still held for this case go out and be handled now, with the view already
        // detached, so they cannot run into the next case.
        releaseSlowImages();
        MainLoop::shared().drain();
    }
}

TEST_F(SplashAdViewTest, APictureLoadedAfterWindowEntryStartsTheCountdownThenWhileTheTimeoutRunsFromEntry) {
    // On the clock, with entry at 0: the timeout is due at 6, and the picture is let through at 2,
    // which puts the countdown's end at 7. The ticks reach 6.3, where the timeout has won, and
    // then 8.3, where the countdown's end has passed too.
    auto view = show({.image = imageURL("/slow/late.png"), .showTimeout = 6});
    EXPECT_TRUE(view->didBeginDisplay());
    EXPECT_TRUE(view->isExposureStartPending());
    tick(2);
    EXPECT_FALSE(view->countdownController()->isStarted()) << "the countdown waits for the picture";
    EXPECT_FALSE(decorationsAnimating(*view));
    releaseSlowImages();
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    EXPECT_TRUE(view->countdownController()->isStarted());
    EXPECT_TRUE(decorationsAnimating(*view));
    tick(4.3);
    const Lines lines = take();
    EXPECT_EQ(lines.back(), "finish timeout") << "six seconds from entry come before five from the picture";
    EXPECT_EQ(count(lines, "finish"), 1u);
    EXPECT_FALSE(decorationsAnimating(*view)) << "the finish stops the decorations";
    tick(2);
    EXPECT_TRUE(take().empty()) << "the countdown's end finishes nothing more";
}

TEST_F(SplashAdViewTest, ARebindMidRunEndsTheOldAdSilently) {
    auto view = show({.image = imageURL("/img/first.png")});
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    // Leaves the first ad's countdown with 3 s to go. Were it still alive after the rebind, it
    // would fire within the 3.5 s ticked below and show up as a wrong or second finish.
    tick(2);
    take();
    // Binds over a running display, with the view still in the window and no prepareForReuse by
    // the caller. The new timeout of 3 s comes before the new countdown's 5, so the expected
    // reason can be told from "autoClosed".
    bind(*view, splashAd({.id = "s2", .image = imageURL("/img/second.png"), .showTimeout = 3}));
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    tick(3.5);
    const Lines lines = take();
    EXPECT_EQ(count(lines, "finish"), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "finish timeout") << "the new ad's own timeout; nothing of the old one";
    // The leading space ties the match to the ad id as the journal writes it, after the name of
    // the event.
    for (const auto& line : lines) EXPECT_EQ(line.find(" s1"), std::string::npos) << line;
}

TEST_F(SplashAdViewTest, AHiddenHostPagePausesCountdownVideoAndDecorationsUntilVisibleAgain) {
    auto view = show({.video = kSplashVideo});
    tick(1);
    ASSERT_TRUE(isPlaying(*view));
    ASSERT_TRUE(decorationsAnimating(*view));
    view->setHostPageVisible(false);
    EXPECT_TRUE(view->countdownController()->isPaused());
    EXPECT_FALSE(isPlaying(*view));
    EXPECT_FALSE(decorationsAnimating(*view));
    // About 0.8 s of the countdown are used up by now, so 8 s would be ample to finish it if it
    // went on while hidden.
    tick(8);
    EXPECT_EQ(count(take(), "finish"), 0u) << "hidden, the display neither counts nor plays on";

    view->setHostPageVisible(true);
    EXPECT_FALSE(view->countdownController()->isPaused());
    EXPECT_TRUE(decorationsAnimating(*view));
    // The countdown and the decorations resume within the call, but playback is given a moment
    // before it is checked. The following 6 s cover the 4.2 or so that the countdown has left.
    tick(0.3);
    EXPECT_TRUE(isPlaying(*view));
    tick(6);
    EXPECT_EQ(count(take(), "finish autoClosed"), 1u);
}

TEST_F(SplashAdViewTest, ABindingAbandonedByMeasurementStillFinishesFailedOnceOnTheNextTurn) {
    testkit::InstalledOpenMeasurement om{"1.4"};
    // Must be set before show(), since the bind inside it is where measurement starts and where
    // this failure makes the view give up the ad.
    om.adapter->startFails = true;
    auto view = show({.image = imageURL("/img/a.png"), .measured = true});
    EXPECT_FALSE(view->model());
    // show() sets the callback before binding, so an empty journal here means the finish was
    // really put off, not that nobody was listening.
    EXPECT_TRUE(take().empty()) << "not during the bind, before the show call could set its callback";
    MainLoop::shared().drain();
    tick(1);
    EXPECT_EQ(take(), (Lines{"finish failed"}));
    // Runs past the five-second countdown and the 20 s timeout: an abandoned binding must leave
    // neither of them behind to finish it again.
    tick(25);
    EXPECT_TRUE(take().empty());
}

TEST_F(SplashAdViewTest, ASwipeClicksOnlyWhenLongAndSteepEnough) {
    struct Case {
        double up;
        double across;
        bool clicks;
    };
    // The first case misses the 80 distance by one. The other two both reach it and differ in
    // slope: 80 / 50 = 1.6 is steep enough, 80 / 60 = 1.33 is not, so the limit lies between these
    // ratios.
    for (const Case c : std::vector<Case>{{79, 0, false}, {80, 50, true}, {80, 60, false}}) {
        SCOPED_TRACE(std::to_string(c.up) + " up, " + std::to_string(c.across) + " across");
        // The controller is shared and keeps its session between cases, so it is reset to give
        // each drag the same starting point.
        QORFrequencyController::shared()->resetSession();
        auto view = show({.image = ""});
        tick(1);
        take();
        platform::ui::EventInjector fingers(*window_);
        // Window y grows downwards, hence the subtraction for an upward drag. It starts at 500,
        // above the bottom panel, so the touch falls on the creative and not on the call-to-action
        // button.
        fingers.drag({150, 500}, {150 + c.across, 500 - c.up}, 0.25, 10);
        tick(0.2);
        const Lines lines = take();
        EXPECT_EQ(count(lines, "didClick s1"), c.clicks ? 1u : 0u) << ::testing::PrintToString(lines);
        EXPECT_EQ(count(lines, "click s1 splash"), c.clicks ? 1u : 0u);
        view->removeFromSuperview();
    }
}

// The band at the top reaches 8 below the lowest control there: the mute button for a video, the
// skip button for a picture. If that control ended at y = 84, the edge would be 92, where a touch
// is still refused, and 93 would be taken.
TEST_F(SplashAdViewTest, TheSwipeGateRefusesTheTopBandAndControlsButTakesTheCTAButton) {
    for (const bool video : {true, false}) {
        SCOPED_TRACE(video ? "below the mute button" : "below the skip button");
        auto view = show({.image = "", .video = video ? std::optional<std::string>(kSplashVideo) : std::nullopt});
        const auto& reference = video ? static_cast<const platform::ui::View&>(view->muteButton())
                                      : static_cast<const platform::ui::View&>(view->skipButton());
        const double edge = reference.frame().maxY() + QORSplashAdView::kSwipeGateBelowControl;
        auto card = view->creativeCardView().sharedFromThis();
        // Takes y in the creative card's coordinates and converts it to the window's. The touched
        // view is passed separately, so position and target can be tested independently.
        auto touchAt = [&](double y, std::shared_ptr<platform::ui::View> on) {
            return platform::ui::Touch(window_.get(), std::move(on),
                                       view->creativeCardView().convertPointTo({200, y}, nullptr), 0, 1);
        };
        EXPECT_FALSE(view->gestureRecognizerShouldReceive(view->upwardPan(), touchAt(edge, card)));
        EXPECT_FALSE(view->gestureRecognizerShouldReceive(view->upwardPan(), touchAt(20, card)));
        EXPECT_TRUE(view->gestureRecognizerShouldReceive(view->upwardPan(), touchAt(edge + 1, card)));
        // Converted into the card's coordinates because touchAt expects them; the button's own
        // frame is relative to its parent.
        const Rect cta = view->ctaButton().convertRectTo(view->ctaButton().bounds(), &view->creativeCardView());
        EXPECT_TRUE(view->gestureRecognizerShouldReceive(view->upwardPan(),
                                                         touchAt(cta.midY(), view->ctaButton().sharedFromThis())));
        // Same point as the accepted touch above, but on the skip button: what was touched decides
        // here, not where.
        EXPECT_FALSE(view->gestureRecognizerShouldReceive(view->upwardPan(),
                                                          touchAt(cta.midY(), view->skipButton().sharedFromThis())))
            << "another control";
        view->removeFromSuperview();
    }
}

TEST_F(SplashAdViewTest, CTATapsWriteOneShowLineAndAClickLineEach) {
    testkit::LogCapture log;
    QORLogger::shared().setEnabled(true);
    // A call to action made of blanks counts as none, so the view shows its fallback text and logs
    // textId=fallback.
    auto view = show({.image = "", .callToAction = "  "});
    tick(1);
    EXPECT_EQ(view->noticeLabel().text(), "查看详情");
    EXPECT_EQ(view->ctaButton().accessibilityLabel(), "上滑或轻触，查看详情");
    platform::ui::EventInjector fingers(*window_);
    fingers.tap(view->ctaButton());
    tick(1);
    fingers.tap(view->ctaButton());
    tick(1);
    std::size_t shows = 0;
    std::size_t clicks = 0;
    for (const auto& message : log.messages()) {
        // Adds one for a message that matches in full, so a change to any field of the log line
        // shows up as a wrong count.
        shows += message == "event=CTA_SHOW style=CTA_STYLE_MINIMAL textId=fallback animation=none interaction=none";
        clicks += message == "event=CTA_CLICK style=CTA_STYLE_MINIMAL textId=fallback animation=none interaction=tap";
    }
    EXPECT_EQ(shows, 1u);
    EXPECT_EQ(clicks, 2u);
    const Lines lines = take();
    EXPECT_EQ(count(lines, "didClick s1"), 1u) << "the host hears the first click only";
}

TEST_F(SplashAdViewTest, SkipEndsTheDisplayOnlyWhenOffered) {
    auto hidden = show({.image = "", .skipEnabled = false});
    tick(1);
    EXPECT_TRUE(hidden->skipButton().isHidden());
    // Called directly because a hidden button takes no touch. The method itself has to refuse when
    // the ad offers no skip.
    hidden->onTapSkip();
    EXPECT_FALSE(hidden->didFinish());
    // Taken out and its lines dropped before the second view appears, so neither its place in the
    // window nor its journal lines mix with the next part.
    hidden->removeFromSuperview();
    take();

    auto offered = show({.image = ""});
    tick(1);
    platform::ui::EventInjector(*window_).tap(offered->skipButton());
    tick(0.1);
    const Lines lines = take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "finish skipped");
    EXPECT_EQ(count(lines, "didSkip s1"), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count(lines, "splashSkip s1"), 1u);
}

// The tag, the call to action and the notice under it are white or grey on the bottom of any picture: over a
// white one they still pass as text (4.5 for the small ones, 3 for the large title).
TEST_F(SplashAdViewTest, TheTagTheCallToActionAndTheNoticeReadOverAWhitePicture) {
    // An opaque white picture is the hardest background for white and grey text, leaving the
    // contrast to what the view draws over it.
    const std::string white = [] {
        const auto bytes = testkit::ImageFixtures::png(testkit::ImageFixtures::solid(300, 600, {255, 255, 255, 255}));
        return std::string(bytes.begin(), bytes.end());
    }();
    // The handler holds its own copy of the bytes, since the server is a fixture member and
    // outlives this test's local variables.
    server_.routePrefix("GET", "/white/", [white](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.body = white, .contentType = "image/png"};
    });
    auto view = show({.image = imageURL("/white/splash.png")});
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    view->layoutIfNeeded();
    const auto notice = testkit::drawnContrast(*view, view->noticeLabel());
    // Without a minimum of drawn pixels, text that is not drawn at all could pass the contrast
    // check below.
    EXPECT_GT(notice.inkPixels, 50u);
    EXPECT_GE(notice.worst, 4.5) << "the notice";
    const auto title = testkit::drawnContrast(*view, view->ctaButton().titleLabel());
    EXPECT_GT(title.inkPixels, 50u);
    EXPECT_GE(title.worst, 3) << "the call to action";
    const auto tag = testkit::drawnTextContrast(*view, view->cornerAdTagView());
    EXPECT_GT(tag.inkPixels, 50u);
    EXPECT_GE(tag.worst, 4.5) << "the tag's text on its own background";
}

TEST_F(SplashAdViewTest, TheBottomGapFollowsTheHeightWithinItsBounds) {
    struct Case {
        double height;
        double gap;
    };
    // The gaps fit 4 percent of the height held between 28 and 40: 600 would give 24 and is raised
    // to 28, 800 gives 32, and 1200 would give 48 and is cut to 40.
    for (const Case c : std::vector<Case>{{600, 28}, {800, 32}, {1200, 40}}) {
        SCOPED_TRACE(c.height);
        // Laid out without a window or an ad: the bottom gap depends on the view's size alone, and
        // no display starts.
        auto view = std::make_shared<QORSplashAdView>(Rect{0, 0, 375, c.height});
        view->layoutIfNeeded();
        const Rect panel = view->bottomPanel().convertRectTo(view->bottomPanel().bounds(), view.get());
        EXPECT_NEAR(c.height - panel.maxY(), c.gap, 0.01);
        EXPECT_NEAR(panel.size.height, 116, 0.01);
    }
    EXPECT_TRUE(layoutDiagnostics_.empty()) << ::testing::PrintToString(layoutDiagnostics_);
}

TEST_F(SplashAdViewTest, TheBrandRowComesFromTheHostBundleAndKeepsClearOfSkip) {
    // The main bundle is process-wide and is put back after the loop. An ASSERT added inside the
    // loop would return early and leave a test bundle in place for later tests.
    const platform::Bundle saved = platform::Bundle::main();
    struct Case {
        std::string name;
        platform::JsonObject info;
        std::string shown;
        bool rowHidden;
    };
    platform::JsonObject longName;
    // Eighty wide letters cannot fit, so the row is pushed to its limit of 48 percent of the
    // width, 375 * 0.48 = 180, and must still end 12 short of the skip button.
    longName.set("CFBundleDisplayName", platform::JsonValue(std::string(80, 'W')));
    platform::JsonObject blankDisplay;
    blankDisplay.set("CFBundleDisplayName", platform::JsonValue("   "));
    blankDisplay.set("CFBundleName", platform::JsonValue("Shop"));
    for (const Case& c : std::vector<Case>{{"long", longName, std::string(80, 'W'), false},
                                           {"blank display name", blankDisplay, "Shop", false},
                                           {"nothing", platform::JsonObject{}, "", true}}) {
        SCOPED_TRACE(c.name);
        platform::Bundle bundle = saved;
        bundle.infoDictionary = c.info;
        platform::Bundle::setMain(bundle);
        // Created after the bundle is replaced, and never bound: the brand row is filled from the
        // host's bundle without an ad.
        auto view = std::make_shared<QORSplashAdView>(Rect{0, 0, 375, 812});
        view->layoutIfNeeded();
        EXPECT_EQ(view->brandNameLabel().text(), c.shown);
        EXPECT_EQ(view->brandView().isHidden(), c.rowHidden);
        EXPECT_TRUE(view->brandIconView().isHidden());
        if (c.rowHidden) continue;
        const Rect brand = view->brandView().frame();
        EXPECT_LE(brand.size.width, 375 * 0.48 + 0.01);
        EXPECT_GE(view->skipButton().frame().minX() - brand.maxX(), 12 - 0.01);
    }
    platform::Bundle::setMain(saved);
}

// In a host's window made at a phone's size, the host setting no insets: the skip button, the badge, the brand row,
// the call to action and every text keep inside that phone's safe area, for a picture and for a playing video.
TEST_F(SplashAdViewTest, InAHostsWindowAsMadeEveryControlKeepsInsideThePhonesSafeArea) {
    // The strip left between 47 at the top and 34 at the bottom: 763 high, from y = 47 to 810.
    const Rect safe{0, 47, 390, 844 - 47 - 34};
    for (const SplashShape& shape :
         {SplashShape{.image = imageURL("/img/a.png")}, SplashShape{.video = kSplashVideo}}) {
        SCOPED_TRACE(shape.video ? "video" : "picture");
        auto window = platform::ui::Window::make(Rect{0, 0, 390, 844});
        window->makeKeyAndVisible();
        auto view = std::make_shared<QORSplashAdView>(Rect{0, 0, 390, 844});
        bind(*view, splashAd(shape));
        window->addSubview(view);
        // The video needs no wait, as the one-second tick below takes it past its 0.2 s.
        if (!shape.video) {
            ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
        }
        tick(1);
        window->layoutIfNeeded();
        ASSERT_TRUE(view->isMediaReadyForExposure());
        // Checked before the positions, because a control that is not on show would prove nothing
        // about where it is placed.
        ASSERT_FALSE(view->skipButton().isHidden());
        ASSERT_FALSE(view->cornerAdTagView().isHidden());
        EXPECT_EQ(view->muteButton().isHidden(), !shape.video);
        EXPECT_EQ(testkit::partsOutsideSafeArea(*view, safe), std::vector<std::string>{});
        view->removeFromSuperview();
        MainLoop::shared().drain();
    }
}

TEST_F(SplashAdViewTest, AReboundViewForgetsThePreviousLook) {
    auto view = show({.video = kSplashVideo});
    tick(1);
    EXPECT_FALSE(view->muteButton().isHidden());
    // The video starts muted, so one tap unmutes it. That gives the reuse below a changed state to
    // undo.
    view->onTapMute();
    EXPECT_FALSE(view->muteButton().isMuted());
    view->prepareForReuse();
    EXPECT_TRUE(view->muteButton().isHidden());
    EXPECT_TRUE(view->muteButton().isMuted());
    EXPECT_TRUE(view->videoPlayerView().isHidden());
    EXPECT_TRUE(view->noticeLabel().isHidden());
    EXPECT_FALSE(view->ctaButton().attributedTitle(platform::ui::ControlState::normal));
    EXPECT_FALSE(decorationsAnimating(*view));
    // Back to the member's starting value, although the ad just shown brought a call to action of
    // its own.
    EXPECT_EQ(view->ctaTextSource(), "fallback");
}

}  // namespace
}  // namespace qor
