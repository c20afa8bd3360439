/*
 * Follows a native ad view through its life: binding, exposure, video playback, failure, taps,
 * closing and reuse. A test builds a model for images, a styled layout or a video, puts a view in
 * the window with make(), and hands the model over with bind(). It then moves time on or releases
 * held pictures, and compares the lines kept by the reporter and by the host's delegate. Those two
 * logs are shared by the views of a test, so tests clear them between steps when they need a fresh
 * count. The medium's readiness is the hinge: sampled exposure waits for it, and a medium that
 * fails ends the binding.
 */
#include "qor/formats/native/QORNativeAdView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qor/diagnostics/QORError.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/response/QOROpenMeasurementConfig.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORStyledImageContentView.h"
#include "testing/AdViewFixture.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using Lines = std::vector<std::string>;

// The frame starts at y = 100, so window and view coordinates differ and a click reported in the
// wrong ones would be noticed.
constexpr Rect kNativeFrame{0, 100, 375, 320};

// The host's delegate, keeping every failure's code and message.
class NativeFailureLog final : public testkit::RecordingNativeAdViewDelegate {
public:
    std::vector<std::pair<QORErrorCode, std::string>> failures;
    // The base class is called first and goes on recording its "fail" line, so a failure shows up
    // both in lines and in failures.
    void nativeAdView(const QORAdDisplayModel& model, const QORError& error) override {
        RecordingNativeAdViewDelegate::nativeAdView(model, error);
        failures.emplace_back(error.code, error.debugDescription);
    }
};

// The helpers are public because the functions in the case table below are not members and reach
// them through a reference to the test.
class NativeViewTest : public testkit::AdViewFixture {
public:
    void release() { releaseSlowImages(); }
    void pass(double seconds) { tick(seconds); }

    // The registry is one object shared by the whole process. Resetting it before and after a test
    // keeps a script from reaching the next one.
    NativeViewTest() { platform::media::MediaScriptRegistry::shared().reset(); }
    ~NativeViewTest() override { platform::media::MediaScriptRegistry::shared().reset(); }

    QORAdDisplayModel imageModel(const std::vector<std::string>& paths) {
        Bid bid{.id = "b1", .title = "Fresh coffee", .desc = "Roasted this morning", .actionText = "Order"};
        std::vector<std::string> urls;
        for (const auto& path : paths) urls.push_back(url(path));
        bid.images = urls;
        QORAdDisplayModel m = QORDisplayModelMapper::map(bid, std::nullopt);
        // Gives the ad a landing address, which the bid above does not carry.
        m.action = QORActionModel{"https://l.example/landing", "", std::nullopt};
        return m;
    }
    // The images are the same as for a plain card. The display style in the strategy decision is
    // what makes the view build styled content in its place.
    QORAdDisplayModel styledModel(const std::vector<std::string>& paths,
                                  QORSDKDisplayStyle style = QORSDKDisplayStyle::doubleImage) {
        QORAdDisplayModel m = imageModel(paths);
        QORAdLoadDecision decision;
        decision.displayStyle = style;
        m.strategyDecision = decision;
        return m;
    }
    // A model with one cover image and a video whose playback is scripted: ready after 0.3
    // seconds, first frame after 0.05, length 4 seconds. No real file is fetched, so the tests can
    // step through playback with the clock.
    QORAdDisplayModel videoModel(const std::string& coverPath) {
        QORAdDisplayModel m = imageModel({coverPath});
        m.videoAsset = QORVideoAssetModel{.url = "https://v.example.com/native.mp4", .duration = 4000};
        platform::media::MediaScript script;
        script.readyAfterSeconds = 0.3;
        script.durationSeconds = 4;
        script.firstFrameAfterSeconds = 0.05;
        // The script is registered under the video's own address, and before the model is
        // returned, so it is in place when a view is bound.
        platform::media::MediaScriptRegistry::shared().setScript(*platform::URL::parse(m.videoAsset->url), script);
        return m;
    }
    // With inWindow false the window gets no reference, which leaves the caller holding the
    // pointer alone.
    std::shared_ptr<QORNativeAdView> make(bool inWindow = true) {
        auto view = std::make_shared<QORNativeAdView>(kNativeFrame);
        if (inWindow) window_->addSubview(view);
        return view;
    }
    // Copies the initial exposure settings and changes autoStart alone. With false the view waits
    // for the host to ask for exposure tracking. The page is shown and laid out after the binding,
    // so visibility can be judged as soon as this returns.
    void bind(QORNativeAdView& view, const QORAdDisplayModel& m, bool autoStart = true) {
        QORExposureConfig config = QORNativeAdView::initialExposureConfig;
        config.autoStart = autoStart;
        view.bind(m, makeBridge(), QORAdActionHandler::makeForShownAd(), config);
        view.setHostPageVisible(true);
        window_->layoutIfNeeded();
    }
    std::size_t exposures() const { return count(reporter_->lines, "exposure"); }

    // Puts the failure log in the place of the fixture's delegate. The base class is constructed
    // before this member, so delegate_ already exists, and a test binds later, so the log misses
    // nothing. Both pointers name the same object: delegate_->lines and failures_->failures
    // describe the same calls.
    std::shared_ptr<NativeFailureLog> failures_ = [this] {
        auto log = std::make_shared<NativeFailureLog>();
        delegate_ = log;
        return log;
    }();
};

// ---- Exposure waits for the medium ------------------------------------------------------------------------------

struct NativeGateCase {
    const char* name;
    // A function and not a finished model, because the addresses come from url() of the test that
    // is running.
    std::function<QORAdDisplayModel(NativeViewTest&)> model;
    bool autoStart;
    // Makes the medium ready (releases slow pictures, lets the player start).
    std::function<void(NativeViewTest&)> ready;
};

// The rows pair a kind of medium with who starts the tracking: the view itself or the host.
// Pictures are held back under /slow/ and let go by ready. The video's cover is not held back, as
// its readiness comes from the player, which gets half a second to pass the scripted 0.3.
const NativeGateCase kNativeGateCases[] = {
    {"slowImageAutoStart", [](NativeViewTest& t) { return t.imageModel({"/slow/a.png"}); }, true,
     [](NativeViewTest& t) { t.release(); }},
    {"slowImageHostStart", [](NativeViewTest& t) { return t.imageModel({"/slow/a.png"}); }, false,
     [](NativeViewTest& t) { t.release(); }},
    {"carousel",
     [](NativeViewTest& t) {
         return t.imageModel({"/slow/0.png", "/slow/1.png"});
     },
     true, [](NativeViewTest& t) { t.release(); }},
    {"carouselHostStart",
     [](NativeViewTest& t) {
         return t.imageModel({"/slow/0.png", "/slow/1.png"});
     },
     false, [](NativeViewTest& t) { t.release(); }},
    {"video", [](NativeViewTest& t) { return t.videoModel("/img/cover.png"); }, true,
     [](NativeViewTest& t) { t.pass(0.5); }},
    {"styled",
     [](NativeViewTest& t) {
         return t.styledModel({"/slow/s0.png", "/slow/s1.png"});
     },
     true, [](NativeViewTest& t) { t.release(); }},
    {"styledHostStart",
     [](NativeViewTest& t) {
         return t.styledModel({"/slow/s0.png", "/slow/s1.png"});
     },
     false, [](NativeViewTest& t) { t.release(); }},
};

// The parameter is an index into the table above, which the instantiation turns into the case's
// name.
class NativeGateTest : public NativeViewTest, public ::testing::WithParamInterface<std::size_t> {};

// Walks a case through three stages: loading, an explicit trigger, then ready. A standard card
// spends its one exposure on the trigger, so readiness adds none: 1, then 0. A styled card ignores
// the trigger while loading and is exposed by sampling later: 0, then 1.
TEST_P(NativeGateTest, ExposureCountsOnlyAfterTheMediumIsOnScreen) {
    const NativeGateCase& c = kNativeGateCases[GetParam()];
    auto view = make();
    bind(*view, c.model(*this), c.autoStart);
    // The host asks before the medium is ready. The request is not lost but stays pending, and
    // readiness later clears it and starts the tracker.
    if (!c.autoStart) {
        view->startExposureTrackingIfNeeded();
        EXPECT_TRUE(view->isExposureStartPending());
    }
    const bool styled = view->styledContent() != nullptr;
    EXPECT_FALSE(view->isMediaReadyForExposure());
    EXPECT_FALSE(view->makeVisibilitySnapshot().isEligible) << "never eligible while the medium loads";
    tick(0.2);
    EXPECT_EQ(exposures(), 0u);
    view->triggerDisplayEvent();
    EXPECT_EQ(exposures(), styled ? 0u : 1u) << "a standard card's trigger fires at once, a styled one waits";
    // Cleared so that the last count shows just what comes after readiness.
    reporter_->lines.clear();
    c.ready(*this);
    ASSERT_TRUE(waitFor([&] {
        // The predicate lays the window out each time it runs, so readiness that needs a layout
        // pass can come about during the wait.
        window_->layoutIfNeeded();
        return view->isMediaReadyForExposure();
    }));
    EXPECT_FALSE(view->isExposureStartPending());
    EXPECT_TRUE(view->exposureTracker()->isRunning());
    tick(1.5);
    EXPECT_EQ(exposures(), styled ? 1u : 0u) << "once per display session";
}

// The range is taken from the table's size, so a new row is run without a change here.
INSTANTIATE_TEST_SUITE_P(Media, NativeGateTest, ::testing::Range<std::size_t>(0, std::size(kNativeGateCases)),
                         [](const auto& info) { return std::string(kNativeGateCases[info.param].name); });

TEST_F(NativeViewTest, ASlowImageGivesOneExposureAfterItArrivesEvenWithTheTrackerRunning) {
    auto view = make();
    bind(*view, imageModel({"/slow/a.png"}));
    EXPECT_TRUE(view->exposureTracker()->isRunning()) << "the coordinator starts sampling by itself";
    // The tracker samples all this time, but the view is not eligible without its picture.
    // Rendering does not wait: the host hears of it before the picture arrives.
    tick(3);
    EXPECT_EQ(exposures(), 0u);
    EXPECT_EQ(delegate_->lines, Lines{"render b1"});
    releaseSlowImages();
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    tick(1);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
    EXPECT_EQ(delegate_->lines, (Lines{"render b1", "expose b1"}));
}

TEST_F(NativeViewTest, ACachedImageIsReadyDuringTheBinding) {
    auto first = make();
    // This first view loads the picture so that the second finds it in the cache.
    bind(*first, imageModel({"/img/cached.png"}));
    ASSERT_TRUE(waitFor([&] { return first->isMediaReadyForExposure(); }));
    first->removeFromSuperview();
    // Drops whatever the first view reported, so the exposure expected at the end can only be the
    // second's.
    reporter_->lines.clear();

    auto view = make();
    bind(*view, imageModel({"/img/cached.png"}));
    // Checked without waiting: a cached picture has to make the view ready within the binding, not
    // in a later turn of the loop.
    EXPECT_TRUE(view->isMediaReadyForExposure());
    tick(1);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
}

TEST_F(NativeViewTest, VideoStartAndEndAreReportedOncePerBinding) {
    auto view = make();
    bind(*view, videoModel("/img/cover.png"));
    EXPECT_FALSE(view->videoContainerView().isHidden());
    EXPECT_TRUE(view->mainImageView().isHidden());
    // Keeps the start and end lines and leaves out other video or exposure lines, so the order of
    // these two can be compared exactly.
    const auto startsAndEnds = [&] {
        Lines video;
        for (const auto& line : reporter_->lines) {
            if (line.starts_with("video") && (line.ends_with(" start") || line.ends_with(" end"))) {
                video.push_back(line);
            }
        }
        return video;
    };
    // Six seconds cover the 0.3 before the player is ready and the 4 of the video, so the end is
    // reached.
    tick(6);
    EXPECT_EQ(startsAndEnds(), (Lines{"video b1 native start", "video b1 native end"}));
    // Plays the same video to its end a second time without a new binding. Neither the reports nor
    // the exposure may be repeated.
    view->videoPlayerView().seekToStart();
    view->videoPlayerView().play();
    tick(5);
    EXPECT_EQ(startsAndEnds(), (Lines{"video b1 native start", "video b1 native end"})) << "once per binding";
    EXPECT_EQ(exposures(), 1u);
}

TEST_F(NativeViewTest, AVideoPausesWhenTheHostPageHidesAndResumesWhenShown) {
    auto view = make();
    bind(*view, videoModel("/img/cover.png"));
    tick(0.6);
    EXPECT_TRUE(view->videoPlayerView().isPlayRequested());
    view->setHostPageVisible(false);
    EXPECT_FALSE(view->videoPlayerView().isPlayRequested());
    view->setHostPageVisible(true);
    EXPECT_TRUE(view->videoPlayerView().isPlayRequested());
    // The page is still marked visible here, so leaving the window must stop playback by itself.
    view->removeFromSuperview();
    EXPECT_FALSE(view->videoPlayerView().isPlayRequested());
}

TEST_F(NativeViewTest, ABlankVideoAddressFallsBackToTheImages) {
    auto view = make();
    QORAdDisplayModel m = imageModel({"/img/a.png"});
    // An address of nothing but white space counts as no video, not as a failure, so the images
    // take over.
    m.videoAsset = QORVideoAssetModel{.url = "  "};
    bind(*view, m);
    EXPECT_TRUE(view->videoContainerView().isHidden());
    EXPECT_FALSE(view->mainImageView().isHidden());
    EXPECT_EQ(view->mainImageView().currentURLString(), url("/img/a.png"));
}

// ---- Render failures ---------------------------------------------------------------------------------------------

TEST_F(NativeViewTest, AnUnusableMaximumHeightFailsTheBinding) {
    struct Case {
        double height;
        bool fails;
    };
    // 180 is the lowest height accepted, and 179.5 lies just under it. Infinity is above 180 and
    // NaN compares false with any number, so a single comparison could let them through; the
    // height must also be finite.
    const Case cases[] = {{179.5, true},
                          {std::numeric_limits<double>::infinity(), true},
                          {std::numeric_limits<double>::quiet_NaN(), true},
                          {180, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        failures_->failures.clear();
        delegate_->lines.clear();
        auto view = make();
        // Set before the binding, the height is just stored. It is judged when a model arrives,
        // and a bad one then gives a failure instead of a render.
        view->setMaximumHeight(c.height);
        EXPECT_FALSE(view->isHidden()) << "an unbound view changes nothing";
        bind(*view, imageModel({"/img/a.png"}));
        if (c.fails) {
            EXPECT_TRUE(view->isHidden());
            EXPECT_EQ(view->model(), std::nullopt);
            ASSERT_EQ(failures_->failures.size(), 1u);
            EXPECT_EQ(failures_->failures[0].first, QORErrorCode::missingSizeAfterStrategyDecision);
            EXPECT_EQ(failures_->failures[0].second, "Native height must be finite and at least 180pt");
            EXPECT_EQ(delegate_->lines, Lines{"fail b1 missingSizeAfterStrategyDecision"}) << "no render";
        } else {
            EXPECT_FALSE(view->isHidden());
            EXPECT_EQ(delegate_->lines, Lines{"render b1"});
        }
        view->removeFromSuperview();
    }
}

TEST_F(NativeViewTest, SettingAnUnusableHeightOnABoundViewFailsIt) {
    auto view = make();
    bind(*view, imageModel({"/img/a.png"}));
    // On a bound view the height is judged at once, with no layout pass or new binding needed.
    view->setMaximumHeight(100);
    EXPECT_TRUE(view->isHidden());
    ASSERT_EQ(failures_->failures.size(), 1u);
    EXPECT_EQ(failures_->failures[0].first, QORErrorCode::missingSizeAfterStrategyDecision);
    // The height outlives the failed binding, so it has to be made usable before the next one or
    // that would fail too.
    view->setMaximumHeight(200);
    bind(*view, imageModel({"/img/a.png"}));
    EXPECT_FALSE(view->isHidden()) << "a new binding shows the view again";
}

TEST_F(NativeViewTest, MediaFailuresHideTheAdAndTellTheHost) {
    struct Case {
        const char* name;
        std::function<QORAdDisplayModel(NativeViewTest&)> model;
        std::string message;
    };
    // In the styled case one good picture does not make up for a bad one. In the carousel case the
    // first picture is the bad one, and the view fails instead of moving on to the second.
    const Case cases[] = {
        {"too few distinct images", [](NativeViewTest& t) { return t.styledModel({"/img/one.png"}); },
         "Display style requires distinct static images in one ad"},
        {"styled image fails",
         [](NativeViewTest& t) {
             return t.styledModel({"/img/s.png", "/bad/s.png"});
         },
         "Static style material or container cannot be displayed"},
        {"main image fails", [](NativeViewTest& t) { return t.imageModel({"/bad/a.png"}); },
         "Native image failed to load"},
        {"carousel image fails",
         [](NativeViewTest& t) {
             return t.imageModel({"/bad/0.png", "/img/1.png"});
         },
         "Native image failed to load"},
        {"video off the web",
         [](NativeViewTest& t) {
             QORAdDisplayModel m = t.imageModel({"/img/cover.png"});
             m.videoAsset = QORVideoAssetModel{.url = "file:///etc/passwd"};
             return m;
         },
         "Native video address must use http or https"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failures_->failures.clear();
        delegate_->lines.clear();
        auto view = make();
        bind(*view, c.model(*this));
        // Some of these failures come from a load and arrive after the binding has returned, so
        // the test waits for all of them alike.
        ASSERT_TRUE(waitFor([&] { return !failures_->failures.empty(); }));
        EXPECT_TRUE(view->isHidden());
        EXPECT_EQ(view->model(), std::nullopt);
        EXPECT_EQ(failures_->failures[0].first, QORErrorCode::invalidResponseFormat);
        EXPECT_EQ(failures_->failures[0].second, c.message);
        // A plain card is reported as rendered while its picture is still loading, so a failed
        // load comes after one render. In the other cases the failure comes first and the render
        // is never reported.
        EXPECT_EQ(count(delegate_->lines, "render"),
                  c.name == std::string("main image fails") || c.name == std::string("carousel image fails") ? 1u : 0u);
        // Leaves time for a late exposure, which would show that tracking had outlived the
        // failure.
        tick(2);
        EXPECT_EQ(exposures(), 0u);
        view->removeFromSuperview();
    }
}

TEST_F(NativeViewTest, RequiredMeasurementThatCannotStartLeavesAnEmptySilentView) {
    auto view = make();
    QORAdDisplayModel m = imageModel({"/img/a.png"});
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    m.rawBid.mutate().omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    bind(*view, m);
    // Unlike a failed medium, this neither hides the view nor tells the host. The view just has no
    // model.
    EXPECT_EQ(view->model(), std::nullopt);
    EXPECT_FALSE(view->isHidden());
    // Calls the entry points directly. With nothing bound they must do nothing, and closing must
    // not even take the view out of its window.
    view->onTapClose();
    view->onTapDetail();
    view->triggerDisplayEvent();
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_TRUE(delegate_->lines.empty());
    EXPECT_NE(view->superview(), nullptr);
}

// ---- Taps, close, reuse ----------------------------------------------------------------------------------------

TEST_F(NativeViewTest, TapsBecomeClicksWithTheirPoints) {
    auto view = make();
    bind(*view, imageModel({"/img/a.png"}));
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    tick(1);
    platform::ui::EventInjector fingers(*window_);
    fingers.tap(view->detailButton());
    MainLoop::shared().drain();
    // The button's centre in the view's coordinates, cut down to whole numbers below as in the
    // reported text.
    const auto centre = view->detailButton().frame().center();
    EXPECT_EQ(count(reporter_->lines, "click b1 native (" + std::to_string(static_cast<long>(centre.x)) + ", " +
                                          std::to_string(static_cast<long>(centre.y)) + ")"),
              1u);
    tick(1);
    // The tap is given in window coordinates. The view starts at y = 100, so y = 150 there becomes
    // 50 in the report.
    fingers.tap({40, 100 + 50});
    MainLoop::shared().drain();
    EXPECT_EQ(count(reporter_->lines, "click b1 native (40, 50)"), 1u) << "the main image, in the view's coordinates";
}

TEST_F(NativeViewTest, CloseIsReportedOncePerSessionAndRemovesTheView) {
    auto view = make();
    bind(*view, imageModel({"/img/a.png"}));
    platform::ui::EventInjector(*window_).tap(view->closeButton());
    MainLoop::shared().drain();
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_EQ(reporter_->lines, Lines{"close b1 native"});
    // Put back without a new binding, the view is still in the session that was closed, so a
    // second close adds no line.
    window_->addSubview(view);
    view->onTapClose();
    EXPECT_EQ(count(reporter_->lines, "close"), 1u) << "once per display session";
    // Reuse ends the session without opening another, so this close has nothing to report on.
    view->prepareForReuse();
    view->onTapClose();
    EXPECT_EQ(count(reporter_->lines, "close"), 1u) << "nothing after reuse";
    EXPECT_EQ(delegate_->lines, (Lines{"render b1", "close b1"}));
}

TEST_F(NativeViewTest, ASecondBindingEndsTheFirstSessionAndItsLoads) {
    auto view = make();
    bind(*view, imageModel({"/slow/a.png"}));
    QORAdDisplayModel second = imageModel({"/img/b.png"});
    // The id is changed in the model and in its raw bid, so that lines from this binding can be
    // told from the first one's.
    second.bidId = "b2";
    second.rawBid.mutate().id = "b2";
    bind(*view, second);
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    // The first binding's picture arrives only now, when the second is on screen. It must neither
    // replace picture b nor cause an exposure for b1.
    releaseSlowImages();
    tick(1);
    MainLoop::shared().drain();
    EXPECT_EQ(reporter_->lines, Lines{"exposure b2 native"});
    EXPECT_EQ(view->mainImageView().currentURLString(), url("/img/b.png"));
}

TEST_F(NativeViewTest, ReuseAfterAStyledAdRestoresTheCard) {
    // A view that was never bound, given the same maximum height and reset the same way, shows how
    // many constraints a clean compact card has.
    auto reference = make();
    reference->setMaximumHeight(200);
    reference->prepareForReuse();
    const auto cardConstraints = reference->constraints().size();
    auto view = make();
    view->setMaximumHeight(200);
    bind(*view, styledModel({"/img/s0.png", "/img/s1.png"}));
    ASSERT_NE(view->styledContent(), nullptr);
    ASSERT_NE(view->styledHeightConstraint(), nullptr);
    // The styled content asks for 218 and gets the smaller of that and the maximum: 200 here, and
    // the full 218 once the maximum is raised to 240 below.
    EXPECT_EQ(view->styledHeightConstraint()->constant(), 200) << "218 capped by the maximum height";
    EXPECT_EQ(view->styledHeightConstraint()->priority(), 50);
    EXPECT_TRUE(view->titleLabel().isHidden());
    ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
    EXPECT_EQ(delegate_->lines, Lines{"render b1"});
    view->setMaximumHeight(240);
    EXPECT_EQ(view->styledHeightConstraint()->constant(), 218);
    // Back to 200 so that the count at the end is compared under the same maximum as the reference
    // view's.
    view->setMaximumHeight(200);

    // Must remove the styled content with its constraints and show the card's parts again. The
    // maximum height survives, so it is the compact card that returns: the title is shown while
    // the separator stays hidden.
    view->prepareForReuse();
    EXPECT_EQ(view->styledContent(), nullptr);
    EXPECT_EQ(view->styledHeightConstraint(), nullptr);
    EXPECT_FALSE(view->titleLabel().isHidden());
    EXPECT_TRUE(view->separatorLine().isHidden()) << "the compact layout's rules apply again";
    EXPECT_TRUE(view->maximumHeightConstraint()->isActive());
    EXPECT_EQ(view->constraints().size(), cardConstraints) << "the card's own set, nothing styled left";
}

TEST_F(NativeViewTest, AReleasedViewLeavesNothingBehind) {
    std::weak_ptr<QORNativeAdView> weak;
    {
        // The view stays out of the window, so the window does not hold it, and the end of this
        // block gives up the test's own reference.
        auto view = make(false);
        bind(*view, imageModel({"/slow/a.png", "/slow/b.png"}));
        weak = view;
    }
    // A pending load or a timer that owned the view would keep it alive here.
    EXPECT_TRUE(weak.expired());
    // The pictures arrive and the clock passes a carousel turn after the view is gone, and nothing
    // may be reported for it.
    releaseSlowImages();
    tick(4);
    EXPECT_TRUE(reporter_->lines.empty());
}

}  // namespace
}  // namespace qor
