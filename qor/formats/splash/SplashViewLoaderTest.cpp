// The listener-style splash loader on the manual clock: once-per-load reports, notices, failures, the video path,
// layout and the call-to-action attention animation.
#include "qor/formats/splash/SplashViewLoader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qor/formats/splash/QORSplashCountdownController.h"
#include "qor/formats/splash/QORSplashDecorationViews.h"
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/formats/splash/ShakeEventListener.h"
#include "qor/views/QORAdTagView.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/reporting/APITouchInfo.h"
#include "qor/video/QORVideoPlayerView.h"
#include "testing/AdViewFixture.h"
#include "testing/SnapshotPixels.h"
#include "testing/ImageFixtures.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::media::MediaScriptRegistry;
using platform::ui::Rect;
using Lines = std::vector<std::string>;
using Click = SplashViewLoader::ClickSource;

// The constructor below registers a script for this address, so the video tests play it on the
// test clock without a real file.
constexpr const char* kLoaderVideo = "https://v.example.com/loader.mp4";

// Writes one word per callback in the order heard, so that comparing the whole list catches an
// extra, missing or misplaced event as well as a wrong one.
class LoaderListenerLog final : public QORSplashViewLoaderListener {
public:
    Lines calls;
    void onHandleExposure() override { calls.push_back("exposure"); }
    void onHandleClick() override { calls.push_back("click"); }
    void onHandleSkip() override { calls.push_back("skip"); }
    void onHandleTimeOver() override { calls.push_back("timeOver"); }
    void onHandleClose() override { calls.push_back("close"); }
    // The debug text goes into the log too, because the failure tests tell one cause from another
    // by it alone.
    void onHandleFailed(const QORError& error) override { calls.push_back("failed " + error.debugDescription); }
    void onVideoStart() override { calls.push_back("videoStart"); }
    void onVideoEnd() override { calls.push_back("videoEnd"); }
};

class ShakeLog final : public ShakeEventListener {
public:
    int shakes = 0;
    void onShake() override { ++shakes; }
};

// Puts a loader in a 375 by 812 view inside the fixture's window and owns the listener. The loader
// holds that listener only weakly, so it must live here for the length of a test.
class SplashViewLoaderTest : public testkit::AdViewFixture {
protected:
    SplashViewLoaderTest() {
        // The script registry is shared by the whole process: it is emptied before and after each
        // test so that no script leaks into another one.
        MediaScriptRegistry::shared().reset();
        platform::media::MediaScript script;
        // Ready at 0.2 s and 3 s long, so an undisturbed play ends about 3.2 s after the load. The
        // waits in the video tests are chosen around these two moments.
        script.readyAfterSeconds = 0.2;
        script.durationSeconds = 3;
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kLoaderVideo), script);
        loader_->getSplashView().setFrame(Rect{0, 0, 375, 812});
        window_->addSubview(loader_->getSplashView().sharedFromThis());
    }
    ~SplashViewLoaderTest() override {
        // The order matters: the loader is destroyed first, then its view leaves the window, and
        // the drain runs what is still queued on the main loop while the fixture's members are
        // alive.
        loader_->destroy();
        loader_->getSplashView().removeFromSuperview();
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
    }
    // Loads a picture and waits for the first callback, whichever it is: a failure ends the wait
    // as well, so callers check the log for "exposure". A failed assertion here leaves only this
    // helper, not the test that called it.
    void showPicture(const std::string& route = "/img/loader.png", std::int64_t seconds = 5) {
        // Counted before the load, because some failures are reported inside the load call itself.
        const std::size_t before = listener_->calls.size();
        loader_->loadSplashAd(url(route), seconds, listener_);
        ASSERT_TRUE(waitFor([&] { return listener_->calls.size() > before; }));
    }
    // Empties the log as it returns it, so each expectation covers only what was heard since the
    // last one.
    Lines take() { return std::exchange(listener_->calls, {}); }

    // The blanks around the text are deliberate input: the notice is expected to read "Brand desc"
    // without them.
    std::shared_ptr<SplashViewLoader> loader_ = SplashViewLoader::make({}, std::string("  Brand desc "));
    std::shared_ptr<LoaderListenerLog> listener_ = std::make_shared<LoaderListenerLog>();
};

TEST_F(SplashViewLoaderTest, ClicksAndSkipsAreReportedOncePerLoadAndCloseEveryTime) {
    showPicture();
    EXPECT_EQ(take(), (Lines{"exposure"}));
    EXPECT_EQ(loader_->noticeLabel().text(), "Brand desc");
    EXPECT_FALSE(loader_->ctaPanel().isHidden());
    struct Case {
        Click source;
        int times;
        Lines heard;
    };
    // The rows share one load, so their effects add up. Two calls for the button give one "click",
    // three closes give three, and the main asset gives nothing at all.
    for (const Case& c : std::vector<Case>{{Click::cta, 2, {"click"}},
                                           {Click::skip, 2, {"skip"}},
                                           {Click::close, 3, {"close", "close", "close"}},
                                           {Click::mainAsset, 2, {}}}) {
        for (int i = 0; i < c.times; ++i) loader_->onClick(c.source);
        EXPECT_EQ(take(), c.heard);
    }
    // This goes in as a real touch through the window, which checks the button's wiring as well.
    // The first row has already used up this load's click.
    platform::ui::EventInjector(*window_).tap(loader_->ctaButton());
    EXPECT_TRUE(take().empty()) << "a tap after the click reports nothing more";

    showPicture("/img/again.png");
    loader_->onClick(Click::cta);
    loader_->onClick(Click::skip);
    EXPECT_EQ(take(), (Lines{"exposure", "click", "skip"})) << "a new load re-arms them";

    // Both a late event and a late load must be ignored. The fixture destroys the loader again at
    // the end, so a second destroy has to be harmless.
    loader_->destroy();
    loader_->onClick(Click::close);
    loader_->loadSplashAd(url("/img/late.png"), 5, listener_);
    tick(1);
    EXPECT_TRUE(take().empty()) << "nothing after destroy";
}

TEST_F(SplashViewLoaderTest, ExposureTimeBelowOneCountsFromOneAndTheEndClosesNothing) {
    // Zero and a negative time both become 1, which the getter and the skip title must agree on.
    for (const std::int64_t seconds : {0, -3}) {
        showPicture("/img/short.png", seconds);
        EXPECT_EQ(loader_->exposureTime(), 1);
        EXPECT_EQ(loader_->skipButton().title(platform::ui::ControlState::normal), "跳过 1s");
        // Just past the single second that the countdown lasts.
        tick(1.2);
        // The countdown steps on its own queue before it posts to main: wait for the hop, not for more virtual time.
        ASSERT_TRUE(waitFor([&] { return listener_->calls.size() >= 2; }));
        EXPECT_EQ(take(), (Lines{"exposure", "timeOver"}));
        EXPECT_FALSE(loader_->skipButton().isHidden()) << "the host decides what the end means";
    }
}

TEST_F(SplashViewLoaderTest, BlankAndUnreadableMaterialIsReportedOnlyToAListener) {
    // The first load has no listener and the second has one. A single failure in the log shows
    // that the first was not stored up and delivered later.
    loader_->loadSplashAd(std::string("   "), 5, {});
    tick(0.5);
    loader_->loadSplashAd(std::string("   "), 5, listener_);
    EXPECT_EQ(take(), (Lines{"failed image URL is empty"}));

    // The name says picture but the content does not, so the file can be opened and still has to
    // be refused.
    const std::string path = ::testing::TempDir() + "splash-loader-not-a-picture.png";
    std::ofstream(path) << "not a picture";
    loader_->loadSplashAd("file://" + path, 5, listener_);
    // Time for an exposure to turn up if the display had begun after all.
    tick(1);
    EXPECT_EQ(take(), (Lines{"failed image file is unreadable"})) << "and the display does not begin";
    EXPECT_TRUE(loader_->skipButton().isHidden());
    loader_->loadSplashAd("file://" + ::testing::TempDir(), 5, listener_);
    EXPECT_EQ(take(), (Lines{"failed image file is unreadable"})) << "a directory is no picture file";
    // A kernel file reports size 0 and yields far more than a picture may be (this one, terabytes under ASan).
    loader_->loadSplashAd(std::string("file:///proc/self/pagemap"), 5, listener_);
    EXPECT_EQ(take(), (Lines{"failed image file is unreadable"}));

    // A remote picture fails only after the server has answered, hence the wait. The blank address
    // and the directory above are reported before the load call returns.
    loader_->loadSplashAd(url("/bad/x.png"), 5, listener_);
    ASSERT_TRUE(waitFor([&] { return !listener_->calls.empty(); }));
    EXPECT_EQ(take(), (Lines{"failed image load failed"}));

    loader_->loadSplashVideo(VideoAsset{}, std::nullopt, 5, listener_);
    EXPECT_EQ(take(), (Lines{"failed video URL is empty"}));
}

TEST_F(SplashViewLoaderTest, AListenerReleasedBeforeItsLoadsFirstEventIsWarnedOfOncePerLoad) {
    testkit::LogCapture capture;
    // Reads the capture afresh on each call, so the wait below can poll it.
    const auto warnings = [&] {
        std::vector<std::string> out;
        for (const std::string& line : capture.lines()) {
            if (line.find("delegate released") != std::string::npos) out.push_back(line);
        }
        return out;
    };
    // Made inline, so nobody keeps them once the call returns.
    loader_->loadSplashAd(url("/img/loader.png"), 5, std::make_shared<LoaderListenerLog>());
    ASSERT_TRUE(waitFor([&] { return !warnings().empty(); }));
    // These events find no listener either, but this load has already given its warning, so they
    // must add no line.
    loader_->onClick(Click::cta);
    loader_->onClick(Click::close);
    // A new load may warn again. The 0.6 s that follow take the video past its ready moment at 0.2
    // s, which makes its start the first event to miss the listener.
    loader_->loadSplashVideo(VideoAsset{.url = kLoaderVideo}, std::nullopt, 5, std::make_shared<LoaderListenerLog>());
    tick(0.6);
    const auto lines = warnings();
    // Stops the test on a wrong count, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 2u) << "one per load";
    EXPECT_NE(lines[0].find("[event=onHandleExposure] delegate released: onHandleExposure of ad splash view loader "
                            "(image)"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("onVideoStart of ad splash view loader (video)"), std::string::npos) << lines[1];
}

TEST_F(SplashViewLoaderTest, TheNoticeComesFromTheDeveloperTheNameOrTheDescription) {
    struct Case {
        std::optional<std::string> developer;
        std::optional<std::string> name;
        bool withApp;
        std::string shown;
    };
    // The rows go down the order of preference: the developer wins over the name, a blank
    // developer gives way to the name, and without an app the loader's own description is used.
    for (const Case& c : std::vector<Case>{{"Dev Co", "Shop", true, "Dev Co"},
                                           {"  ", "Shop", true, "Shop"},
                                           {std::nullopt, std::nullopt, false, "Brand desc"}}) {
        SCOPED_TRACE(c.shown);
        std::optional<RespApp> app;
        if (c.withApp) {
            app.emplace();
            app->developer = c.developer;
            app->name = c.name;
        }
        loader_->loadSplashVideo(VideoAsset{.url = kLoaderVideo}, app, 5, listener_);
        // Checked with no tick in between: the notice is set within the load call.
        EXPECT_EQ(loader_->noticeLabel().text(), c.shown);
        EXPECT_FALSE(loader_->noticeLabel().isHidden());
    }
}

TEST_F(SplashViewLoaderTest, AVideoStartsOnReadyAndIsExposedOnlyWhenItPlays) {
    loader_->loadSplashVideo(VideoAsset{.url = kLoaderVideo}, std::nullopt, 5, listener_);
    // Paused before the video is ready at 0.2 s. The start is still reported, but without playback
    // there is no exposure, no skip button and no countdown, even after 2 s.
    loader_->pause();
    tick(2);
    EXPECT_EQ(take(), (Lines{"videoStart"}));
    EXPECT_TRUE(loader_->skipButton().isHidden());
    EXPECT_EQ(loader_->countdownController(), nullptr);

    // A fresh load plays although the last one was left paused.
    loader_->loadSplashVideo(VideoAsset{.url = kLoaderVideo}, std::nullopt, 5, listener_);
    tick(0.6);
    EXPECT_EQ(take(), (Lines{"videoStart", "exposure"}));
    EXPECT_FALSE(loader_->skipButton().isHidden());
    // The loader starts muted, so one audio click turns the sound on. It reports nothing, as the
    // next expectation shows.
    loader_->onClick(Click::audio);
    EXPECT_FALSE(loader_->isMute());
    // That makes 3.6 s since the load: past the video's end at about 3.2 s, but short of the 5 s
    // countdown, so no "timeOver" joins the list.
    tick(3);
    EXPECT_EQ(take(), (Lines{"videoEnd"}));
}

TEST_F(SplashViewLoaderTest, TheHandTapsThreeTimesThenRestsAndATouchDownStopsIt) {
    showPicture();
    auto& hand = loader_->gestureHintView();
    EXPECT_DOUBLE_EQ(hand.alpha(), 0.82);
    std::vector<double> rippleTimes;
    double now = 0;
    // Watches 5.5 s in steps of 0.05 s. One ripple is visible over several steps, so a sighting
    // counts as new only when more than 0.6 s have passed since the last one counted.
    for (int step = 0; step < 110; ++step) {
        tick(0.05, 0.05);
        now += 0.05;
        if (loader_->ctaRippleLayer().animation(SplashViewLoader::kRippleAnimationKey) != nullptr &&
            (rippleTimes.empty() || now - rippleTimes.back() > 0.6)) {
            rippleTimes.push_back(now);
        }
    }
    ASSERT_EQ(rippleTimes.size(), 3u) << ::testing::PrintToString(rippleTimes);
    // The step width limits how exactly a ripple's start is seen, so the tolerance is about two
    // steps.
    EXPECT_NEAR(rippleTimes[1] - rippleTimes[0], 1.55, 0.11);
    EXPECT_NEAR(rippleTimes[2] - rippleTimes[1], 1.55, 0.11);
    EXPECT_DOUBLE_EQ(hand.alpha(), 0.55) << "at rest";
    // The 5 s countdown may have run out during the watch; its event must not reach the
    // expectation at the end of the next part.
    take();

    showPicture("/img/second.png");
    tick(0.7);
    ASSERT_GT(hand.alpha(), 0);
    platform::ui::EventInjector fingers(*window_);
    // The injector works on the window, so the button's centre is converted from the button's own
    // coordinates first.
    const auto touch =
        fingers.touchDown(loader_->ctaButton().convertPointTo(loader_->ctaButton().bounds().center(), nullptr));
    EXPECT_EQ(hand.alpha(), 0) << "at once, before any tap is reported";
    EXPECT_EQ(loader_->ctaRippleLayer().animation(SplashViewLoader::kRippleAnimationKey), nullptr);
    // Cancelled rather than lifted, so no tap follows and "click" stays out of the log. With 0.7 s
    // and 3 s gone, the countdown is still running too.
    fingers.touchCancel(*touch);
    tick(3);
    EXPECT_EQ(hand.alpha(), 0) << "and it does not come back";
    EXPECT_EQ(take(), (Lines{"exposure"}));

    showPicture("/img/third.png");
    tick(0.4);
    // Destroyed in the middle of the animation: a step already scheduled must not bring the hand
    // or the ripple back.
    loader_->destroy();
    tick(3);
    EXPECT_EQ(hand.alpha(), 0);
    EXPECT_EQ(loader_->ctaRippleLayer().animation(SplashViewLoader::kRippleAnimationKey), nullptr);
}

TEST_F(SplashViewLoaderTest, ThePillKeepsItsMarginsAndItsGapAboveTheSafeBottom) {
    struct Case {
        double width;
        double height;
        double gap;
        double pillWidth;
    };
    // The expected gaps are 14.5% of the height, held between 100 and 150: 812 gives 117.74, while
    // 600 would give 87 and 1200 would give 174. Margins of 48 on each side leave 279 of 375 and
    // 104 of 200; at 600 the pill is 468 wide, less than the 504 the margins allow.
    for (const Case c : std::vector<Case>{
             {600, 600, 100, 468}, {600, 1200, 150, 468}, {200, 812, 117.74, 104}, {375, 812, 117.74, 279}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Each size gets a loader of its own, laid out by hand outside the window, so nothing
        // carries over from the row before.
        auto loader = SplashViewLoader::make();
        auto& root = loader->getSplashView();
        root.setFrame(Rect{0, 0, c.width, c.height});
        root.layoutIfNeeded();
        const Rect pill = loader->ctaPanel().frame();
        EXPECT_NEAR(c.height - pill.maxY(), c.gap, 0.01);
        EXPECT_NEAR(pill.size.width, c.pillWidth, 0.01);
        EXPECT_NEAR(pill.size.height, 60, 0.01);
        EXPECT_GE(pill.minX(), 48 - 0.01);
        EXPECT_NEAR(pill.midX(), c.width / 2, 0.01);
    }
    EXPECT_TRUE(layoutDiagnostics_.empty()) << ::testing::PrintToString(layoutDiagnostics_);
}

// The notice, the call to action's title and the hand sit on the bottom of any picture: white ones too.
TEST_F(SplashViewLoaderTest, TheBottomTextsAndTheHandReadOverAWhitePicture) {
    const std::string white = [] {
        const auto bytes = testkit::ImageFixtures::png(testkit::ImageFixtures::solid(300, 600, {255, 255, 255, 255}));
        return std::string(bytes.begin(), bytes.end());
    }();
    server_.routePrefix("GET", "/white/", [white](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.body = white, .contentType = "image/png"};
    });
    showPicture("/white/loader.png");
    // The hand is animated, and the attention test finds it visible at 0.7 s; measured while
    // transparent, it would have no contrast.
    tick(0.7);
    auto& root = loader_->getSplashView();
    root.layoutIfNeeded();
    const struct {
        const char* name;
        platform::ui::View& part;
        // The lowest contrast ratio accepted for the part, compared with the worst one measured.
        double least;
    } parts[] = {{"notice", loader_->noticeLabel(), 4.5},
                 {"call to action", loader_->ctaButton().titleLabel(), 3},
                 {"hand", loader_->gestureHintView(), 3}};
    for (const auto& p : parts) {
        const auto contrast = testkit::drawnContrast(root, p.part);
        // Guards the next check: a part that is hidden or covered draws hardly any pixels, and a
        // ratio taken from those would prove nothing.
        EXPECT_GT(contrast.inkPixels, 50u) << p.name;
        EXPECT_GE(contrast.worst, p.least) << p.name;
    }
    const auto tag = testkit::drawnTextContrast(root, loader_->cornerAdTagView());
    EXPECT_GT(tag.inkPixels, 50u);
    EXPECT_GE(tag.worst, 4.5) << "the tag's text on its own grey, on the veil";
}

TEST_F(SplashViewLoaderTest, TouchCaptureNeedsTouchInfo) {
    // No touch info was set here, so the loader must start with one of its own. The second point
    // of the release is kept apart from the first: 24 is the height in the view, 124 the absolute
    // one.
    loader_->recordTouchBegan({10, 20});
    EXPECT_TRUE(loader_->recordTouchEnded({12, 24}, platform::ui::Point{112, 124}));
    EXPECT_EQ(loader_->touchInfo()->downX, 10);
    EXPECT_EQ(loader_->touchInfo()->absUpY, 124);
    // The slot's size comes from the splash view, which the fixture made 375 wide.
    EXPECT_EQ(loader_->touchInfo()->slotX, 375);
    loader_->setTouchInfo(nullptr);
    EXPECT_FALSE(loader_->recordTouchEnded({1, 1}));
}

// Shake detection does not exist here: both forms write their debug line, keep nothing and never shake.
TEST_F(SplashViewLoaderTest, BothShakerFormsOnlyWriteTheirDebugLine) {
    testkit::LogCapture logs;
    // The lines looked for are debug lines, so the logger has to let that level through.
    QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
    showPicture();
    auto listener = std::make_shared<ShakeLog>();
    int callbackShakes = 0;
    loader_->startShaker(1.5, 200, listener);
    loader_->startShaker(1.5, 200, [&callbackShakes] { ++callbackShakes; });
    // Longer than the 5 s countdown, so the display also runs to its end after the shaker calls.
    tick(6);
    EXPECT_EQ(listener->shakes, 0);
    EXPECT_EQ(callbackShakes, 0);
    // The test's own pointer must be the only owner left.
    EXPECT_EQ(listener.use_count(), 1) << "the loader keeps no listener";
    std::size_t shakerLines = 0;
    for (const std::string& line : logs.lines()) {
        // The capture holds the loader's other lines too; only the shaker's are counted, one for
        // each form.
        if (line.find("shake detector is Android-only in SplashViewLoader") == std::string::npos) continue;
        ++shakerLines;
        EXPECT_NE(line.find("[DEBUG][module=sdk][op=splashViewLoader]"), std::string::npos) << line;
    }
    EXPECT_EQ(shakerLines, 2u);
    ASSERT_TRUE(waitFor([&] { return listener_->calls.size() >= 2; })) << "the countdown's end hops to main";
    EXPECT_EQ(take(), (Lines{"exposure", "timeOver"})) << "the display goes on as before";
}

}  // namespace
}  // namespace qor
