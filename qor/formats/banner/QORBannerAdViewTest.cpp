// The banner ad view in a phone window on the manual clock: its height rules and surfaces, the exposure gate,
// refreshes in place, media failure, close, teardown and calls from other threads.
#include "qor/formats/banner/QORBannerAdView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qor/display/QORExposureTracker.h"
#include "qor/formats/banner/QORBannerContentView.h"
#include "qor/formats/banner/QORBannerRefreshController.h"
#include "qor/formats/banner/QORBannerReportCoordinator.h"
#include "qor/network/RespApp.h"
#include "qor/platform/app/Application.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/web/CreativeProxy.h"
#include "qor/platform/web/WebView.h"
#include "qor/platform/web/WebViewTestControls.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORMRAIDBannerWebView.h"
#include "qor/views/QORVideoBackdropView.h"
#include "qor/formats/banner/testdata/BannerViewFixture.h"
#include "testing/SnapshotPixels.h"
#include "testing/HostilePages.h"
#include "testing/ImageFixtures.h"
#include "testing/MainQueueWatch.h"

namespace qor {
namespace {

using platform::ui::Color;
using platform::ui::Rect;

// Distinct colours among every 7th pixel: a blank or one-colour drawing has one.
std::size_t bannerColourCount(const platform::ui::Image& image) {
    // The step of 28 bytes is seven RGBA pixels, so a 750 by 100 image gives 10,715 samples. The
    // bound i + 3 keeps the four reads inside the buffer, and an empty buffer returns 0.
    std::set<std::uint32_t> colours;
    const auto& rgba = image.rgba();
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4 * 7) {
        // The four channels are packed into one number, red in the top byte and alpha in the
        // lowest, so two pixels that differ only in alpha count as two colours. The cast comes
        // before the shift: shifted as a plain int, a red of 128 or more would run into the sign
        // bit.
        colours.insert(static_cast<std::uint32_t>(rgba[i]) << 24 | static_cast<std::uint32_t>(rgba[i + 1]) << 16 |
                       static_cast<std::uint32_t>(rgba[i + 2]) << 8 | rgba[i + 3]);
    }
    return colours.size();
}

// Adds to the shared banner fixture what these tests need on top of it: a known application state,
// a refresh loader answered by hand and access to the shown page's test controls.
class QORBannerAdViewTest : public testkit::BannerViewFixture {
protected:
    // The application state belongs to a process-wide object. Setting it to active both before and
    // after a test keeps one that stops at a failed assertion while in the background from leaving
    // the next test's exposure blocked.
    QORBannerAdViewTest() { platform::Application::shared().setState(platform::ApplicationState::active); }
    ~QORBannerAdViewTest() override { platform::Application::shared().setState(platform::ApplicationState::active); }

    // A refresh loader that keeps each completion until the test answers it.
    QORBannerAdView::RefreshLoadAction scriptedRefresh() {
        // Storing the completion without calling it leaves the load in flight, so a test decides
        // when, and with what result, it ends. The closure holds the fixture by plain pointer and
        // must not be called after the fixture is gone.
        return [this](QORBannerAdView::RefreshCompletion completion) { pending_.push_back(std::move(completion)); };
    }
    // Answers the oldest waiting load. A failed assertion here returns from this helper only; the
    // calling test runs on.
    void answer(QORBannerAdView::RefreshResult result) {
        ASSERT_FALSE(pending_.empty());
        auto completion = std::move(pending_.front());
        // The completion leaves the list before it is called, so a size of 1 after a later tick
        // means a new request and not the one just answered.
        pending_.erase(pending_.begin());
        // From a thread of the load, as the SDK object's load answers.
        std::thread([&] { completion(std::move(result)); }).join();
        // The join above guarantees that the completion has run, but the view handles the result
        // on the main thread. Without this drain the caller would still see the old model.
        platform::MainLoop::shared().drain();
    }
    static QORBannerRefreshPolicy everyFiveSeconds() { return QORBannerRefreshPolicy(true, 5, 5, std::nullopt); }
    // Reads the constraint's constant rather than the frame, so a new height shows here before any
    // layout pass. The constraint must exist, so call it once the banner is shown.
    double height() const { return view_->adaptiveHeightConstraint()->constant(); }
    // The test controls of the page the banner shows.
    platform::web::WebViewTestControls pageControls() {
        // The controls are built anew around the current web view at each call, so nothing stale
        // is kept when another creative is bound. Meant for a banner that shows an MRAID page.
        return platform::web::WebViewTestControls(view_->contentView().htmlMraidView().webView());
    }

    // Loads asked for and not yet answered, oldest first. Its size is how the tests tell whether a
    // refresh tick reached the loader.
    std::vector<QORBannerAdView::RefreshCompletion> pending_;
};

// Covers both sources of the height: a presentation height set by the host, which has a lower
// bound only, and the banner's own height, which is clamped to 50 to 120.
TEST_F(QORBannerAdViewTest, PresentationHeightAcceptsOnlyFiniteHeightsOfAtLeastFifty) {
    auto view = std::make_shared<QORBannerAdView>();
    EXPECT_DOUBLE_EQ(view->resolvedBannerHeight(), 50) << "unbound";
    view->setPresentationHeight(300);
    // Each value fails in its own way: 49.9 is just under the limit, NaN makes every ordered
    // comparison false, so a bare "less than 50" test would let it in, infinity passes a lower
    // bound but is not finite, and -60 is negative. The 300 set before must survive all four.
    for (const double refused :
         {49.9, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -60.0}) {
        view->setPresentationHeight(refused);
        EXPECT_EQ(view->presentationHeight(), 300.0) << refused;
    }
    EXPECT_DOUBLE_EQ(view->resolvedBannerHeight(), 300) << "no upper bound";

    // One size for each branch of the clamp: 250 comes down to 120, 30 goes up to 50 and 90 stays
    // as it is.
    const std::pair<QORBannerSize, double> sizes[] = {
        {QORBannerSize{320, 250}, 120}, {QORBannerSize{320, 30}, 50}, {QORBannerSize{728, 90}, 90}};
    for (const auto& [size, expected] : sizes) {
        show(model(imageBid("h"), size));
        EXPECT_DOUBLE_EQ(view_->resolvedBannerHeight(), expected);
        EXPECT_DOUBLE_EQ(height(), expected);
        EXPECT_DOUBLE_EQ(view_->frame().size.height, expected);
        view_->setPresentationHeight(300);
        // Setting the height changes the constraint; the frame follows only with a layout pass.
        window_->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(view_->frame().size.height, 300);
        // Clearing the presentation height must bring back the clamped value of this banner, not
        // keep the 300.
        view_->setPresentationHeight(std::nullopt);
        EXPECT_DOUBLE_EQ(height(), expected) << "back to the clamped banner height";
        view_->destroy();
    }
}

TEST_F(QORBannerAdViewTest, TheFirstHeightStaysAcrossARefreshAndAnUnchangedHeightDoesNotAnimate) {
    show(model(imageBid("b1"), QORBannerSize::banner320x50, std::nullopt, everyFiveSeconds()), scriptedRefresh());
    EXPECT_DOUBLE_EQ(height(), 50);
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); }));
    tick(5.0);
    ASSERT_EQ(pending_.size(), 1u);
    // On its own the new banner would resolve to 120, since 250 is clamped. The constraint must
    // stay at the 50 taken at first, so that a refresh does not move the host's layout.
    answer(model(imageBid("b2"), QORBannerSize{300, 250}, std::nullopt, everyFiveSeconds()));
    EXPECT_EQ(view_->model()->bannerData.bidId, "b2");
    EXPECT_DOUBLE_EQ(height(), 50) << "the fixed banner height";
    EXPECT_TRUE(view_->layer().animationKeys().empty()) << "no animation without a change";
    EXPECT_EQ(view_->superview(), slot_.get()) << "rebound in place";
    view_->detach();
    auto other = std::make_shared<platform::ui::View>(Rect{0, 500, 375, 200});
    window_->addSubview(other);
    view_->attach(other);
    EXPECT_EQ(view_->superview(), other.get());
    // The two values differ here by design: resolvedBannerHeight() works from the current model
    // and gives 120, while the constraint keeps the fixed height of 50.
    EXPECT_DOUBLE_EQ(view_->resolvedBannerHeight(), 120);
    EXPECT_DOUBLE_EQ(height(), 50) << "a new attach keeps the fixed height";
    // Counted after a move to a second container, so constraints kept from the first slot would
    // show up in this number.
    EXPECT_EQ(view_->hostConstraints().size(), 5u);
    window_->layoutIfNeeded();

    // A presentation height outranks the fixed banner height, even after a refresh and a new
    // attach.
    view_->setPresentationHeight(250);
    EXPECT_DOUBLE_EQ(height(), 250);
    EXPECT_FALSE(view_->layer().animationKeys().empty()) << "a changed height springs";
    // Lets the spring animation run out. Otherwise its key would still be on the layer and the
    // next check could not tell whether setting the same height started another.
    tick(1.0);
    view_->setPresentationHeight(250);
    EXPECT_TRUE(view_->layer().animationKeys().empty());
    window_->layoutIfNeeded();
    // The symbol is resized when the bounds change, hence the layout pass before this check. It is
    // 18 at a height of 250, against 11 at a height of 50 in the surface test.
    EXPECT_DOUBLE_EQ(view_->closeButton().symbolSize(), 18);
}

TEST_F(QORBannerAdViewTest, EachSurfaceSetsBackdropTintAndCloseButton) {
    show(model(imageBid("s")));
    struct Row {
        QORBannerSurfaceAppearance appearance;
        bool backdropShown;
        double tint;
        Color closeTint;
        Color closeBackground;
    };
    // The standard surface comes first and last. The last row follows editorial, the one surface
    // with its own close button colours, so it proves that switching back restores the tint, the
    // clear background and the backdrop.
    const Row rows[] = {
        {QORBannerSurfaceAppearance::standard, true, 0.68, Color::white(0.6, 1), Color::clear()},
        {QORBannerSurfaceAppearance::flat, false, 0.68, Color::white(0.6, 1), Color::clear()},
        {QORBannerSurfaceAppearance::frosted, true, 0.72, Color::white(0.6, 1), Color::clear()},
        {QORBannerSurfaceAppearance::editorial, false, 0.68, Color::rgb(31 / 255.0, 35 / 255.0, 41 / 255.0),
         Color::white(1, 0.8)},
        {QORBannerSurfaceAppearance::standard, true, 0.68, Color::white(0.6, 1), Color::clear()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toString(row.appearance));
        view_->setSurfaceAppearance(row.appearance);
        EXPECT_EQ(view_->contentView().surfaceAppearance(), row.appearance);
        EXPECT_EQ(view_->materialBackdropView().isHidden(), !row.backdropShown);
        // The tint is checked on hidden backdrops too: flat and editorial keep 0.68, and only
        // frosted raises it to 0.72.
        EXPECT_EQ(view_->materialBackdropView().tintView().backgroundColor(), Color::white(1, row.tint));
        EXPECT_EQ(view_->closeButton().tintColor(), row.closeTint);
        EXPECT_EQ(view_->closeButton().backgroundColor(), row.closeBackground);
    }
    window_->layoutIfNeeded();
    // In a banner 375 points wide, a disc of 32 points starting at 375 - 36 = 339 ends at 371,
    // which leaves 4 points at the trailing edge and 4 above.
    EXPECT_EQ(view_->closeButton().frame(), (Rect{375 - 36, 4, 32, 32}));
    EXPECT_DOUBLE_EQ(view_->closeButton().symbolSize(), 11);

    QORAdLoadDecision styled;
    styled.displayStyle = QORSDKDisplayStyle::doubleImage;
    show(model(Bid::make({.id = "st", .images = std::vector<std::string>{url("/img/1.png"), url("/img/2.png")}}),
               QORBannerSize::banner320x50, styled));
    // These are the two surfaces that showed the backdrop in the rows above, so a hidden backdrop
    // here can only come from the display style.
    for (const auto appearance : {QORBannerSurfaceAppearance::standard, QORBannerSurfaceAppearance::frosted}) {
        view_->setSurfaceAppearance(appearance);
        EXPECT_TRUE(view_->materialBackdropView().isHidden()) << "an SDK display style never shows the backdrop";
    }
}

// Opens the gates of exposure one at a time, with the next one closed before the last is opened,
// so each zero count has a single cause. The order of the steps matters: swap two and a check may
// pass for another reason.
TEST_F(QORBannerAdViewTest, ExposureWaitsForTheMediaTheWindowThePageAndTheAppThenReportsOnce) {
    view_ = std::make_shared<QORBannerAdView>();
    // The view is bound but not yet attached, and its picture is held back by the server until
    // releaseSlowImages(), so neither the media nor the window condition is met.
    view_->bind(model(imageBid("e", "/slow/e.png")), bannerBridge(), QORAdActionHandler::makeForShownAd(),
                QORBannerAdView::defaultExposureConfig);
    // Two seconds is four times the default minimum visible duration of 0.5, so a missing report
    // in this test is never just a matter of too little time.
    tick(2.0);
    EXPECT_FALSE(view_->mediaReadyForExposure());
    view_->attach(slot_);
    window_->layoutIfNeeded();
    // The lifecycle is already active at this point, which leaves the picture as the one thing
    // that holds exposure back.
    EXPECT_TRUE(view_->lifecycleActiveForExposure());
    tick(2.0);
    EXPECT_EQ(reports("exposure"), 0u) << "no exposure before the picture is on screen";

    // The page is hidden before the picture is released. In the other order exposure could start
    // in between.
    view_->setHostPageVisible(false);
    releaseSlowImages();
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); }));
    tick(2.0);
    EXPECT_EQ(reports("exposure"), 0u) << "the host page is hidden";

    // The app goes to the background before the page is shown again, for the same reason: at no
    // moment are all conditions met.
    platform::Application::shared().setState(platform::ApplicationState::background);
    view_->setHostPageVisible(true);
    tick(2.0);
    EXPECT_EQ(reports("exposure"), 0u) << "the app is in the background";

    platform::Application::shared().setState(platform::ApplicationState::active);
    tick(2.0);
    // The whole list is compared, so a report of any other kind, or one made too early, would fail
    // here as well.
    EXPECT_EQ(reporter_->lines, (std::vector<std::string>{"exposure e banner"}));
    EXPECT_EQ(bannerDelegate_->count("expose e"), 1u);
    tick(2.0);
    EXPECT_EQ(reports("exposure"), 1u);
}

TEST_F(QORBannerAdViewTest, WithoutAutoStartTheViewNeverStartsExposure) {
    QORExposureConfig config = QORBannerAdView::defaultExposureConfig;
    // This is the only field that differs from the default configuration, so it alone explains
    // that nothing is reported.
    config.autoStart = false;
    show(model(imageBid("n")), {}, config);
    // Waiting for the media first rules out that exposure is merely held back by a picture still
    // loading.
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); }));
    tick(3.0);
    EXPECT_EQ(reports("exposure"), 0u);
    EXPECT_FALSE(view_->exposureTracker()->isRunning());
}

TEST_F(QORBannerAdViewTest, RefreshRebindsInPlaceOneLoadAtATimeAndAFailureKeepsTheBanner) {
    show(model(imageBid("r1"), QORBannerSize::banner320x50, std::nullopt, everyFiveSeconds()), scriptedRefresh());
    tick(5.0);
    ASSERT_EQ(pending_.size(), 1u);
    // Ten seconds cover two more refresh periods. The first load is still unanswered, so the view
    // must skip these ticks rather than queue further loads.
    tick(10.0);
    EXPECT_EQ(pending_.size(), 1u) << "a tick during a load does nothing";
    answer(model(imageBid("r2"), QORBannerSize::banner320x50, std::nullopt, everyFiveSeconds()));
    EXPECT_EQ(bannerDelegate_->count("refresh r2"), 1u);
    EXPECT_EQ(view_->contentView().titleLabel().text(), "Title r2");
    // A rebind closes the media gate again for the new picture, so the test waits for it before it
    // gives the new banner its visible time.
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); }));
    tick(2.0);
    EXPECT_EQ(reports("exposure r2"), 1u) << "the new banner is measured anew";

    tick(5.0);
    ASSERT_EQ(pending_.size(), 1u);
    answer(std::unexpected(QORError(QORErrorCode::noFill, {})));
    // A failed load brings no bid of its own, so the failure is reported under r2, the banner that
    // stays on screen.
    EXPECT_EQ(bannerDelegate_->count("failRefresh r2 noFill"), 1u);
    EXPECT_EQ(view_->model()->bannerData.bidId, "r2");
    // The failure must also clear the in-flight mark; if it did not, this tick would be skipped
    // like the ones during a load.
    tick(5.0);
    EXPECT_EQ(pending_.size(), 1u) << "the timer goes on";
}

TEST_F(QORBannerAdViewTest, AFrequencyLimitedRefreshFailsWithoutLoadingAndTheTimerGoesOn) {
    QORAdLoadDecision decision;
    decision.mediaSiteId = "ms-freq";
    // With 1000 seconds required between refreshes and a timer of five, the first refresh has no
    // earlier one to be measured against and passes, while the following ones come far too early.
    decision.frequencyPolicy = QORFrequencyPolicy{.minRefreshIntervalSeconds = 1000};
    show(model(imageBid("f1"), QORBannerSize::banner320x50, decision, everyFiveSeconds()), scriptedRefresh());
    tick(5.0);
    ASSERT_EQ(pending_.size(), 1u) << "the first refresh passes";
    // The second banner carries the same decision and refresh policy, because the rebind replaces
    // the model: without them neither the limit nor the timer would go on.
    answer(model(imageBid("f2"), QORBannerSize::banner320x50, decision, everyFiveSeconds()));
    tick(5.5);
    // The limit is checked before the loader is called, so a refused refresh leaves no request
    // behind, only a failure told to the delegate.
    EXPECT_TRUE(pending_.empty());
    EXPECT_EQ(bannerDelegate_->count("failRefresh f2 strategyFrequencyLimited"), 1u);
    tick(5.0);
    EXPECT_EQ(bannerDelegate_->count("failRefresh f2 strategyFrequencyLimited"), 2u) << "each tick is checked";
}

TEST_F(QORBannerAdViewTest, AResultThatArrivesWhileHiddenIsDroppedButTheNextRefreshStillRuns) {
    show(model(imageBid("h1"), QORBannerSize::banner320x50, std::nullopt, everyFiveSeconds()), scriptedRefresh());
    tick(5.0);
    ASSERT_EQ(pending_.size(), 1u);
    // Hidden after the request and before the answer. The request itself was proper, so only the
    // handling of the result is tested.
    view_->setHidden(true);
    answer(model(imageBid("h2")));
    EXPECT_EQ(view_->model()->bannerData.bidId, "h1") << "dropped";
    view_->setHidden(false);
    // Dropping a result must still count as the end of its load. If the mark stayed set, every
    // later tick would be taken for one during a load and the banner would never refresh again.
    tick(5.0);
    EXPECT_EQ(pending_.size(), 1u) << "the in-flight mark was cleared";
}

TEST_F(QORBannerAdViewTest, AMediaFailureHidesTheViewAndTellsTheHost) {
    show(model(imageBid("m", "/bad/m.png"), QORBannerSize::banner320x50, std::nullopt, everyFiveSeconds()),
         scriptedRefresh());
    ASSERT_TRUE(waitFor([&] { return view_->isHidden(); }));
    // The last recorded call is compared, so the delegate hears nothing more after the failure.
    // The message says that the banner's ad material failed to load.
    EXPECT_EQ(bannerDelegate_->calls.back(), "failAction m Banner 广告素材加载失败");
    EXPECT_TRUE(view_->contentView().isDisposed());
    // Two refresh periods go by on a banner that had a refresh policy and a loader, so the empty
    // list shows that the failure stopped the timer.
    tick(10.0);
    EXPECT_TRUE(pending_.empty()) << "refresh stopped";
    EXPECT_EQ(reports("exposure"), 0u);

    // The same view is used again. The bind has to undo what the failure left behind: the hidden
    // state, the disposed content and the media handlers taken off it.
    view_->bind(model(imageBid("m2")), bannerBridge(), QORAdActionHandler::makeForShownAd(),
                QORBannerAdView::defaultExposureConfig);
    view_->attach(slot_);
    EXPECT_FALSE(view_->isHidden());
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); })) << "the image hooks are back";
    tick(2.0);
    EXPECT_EQ(reports("exposure m2"), 1u);
}

// An MRAID banner whose page loops, whose page process is killed, or whose page allocates without end ends its
// display with one failure soon after (the response limit set here, or the engine's memory limit, plus the
// check's period and a margin), while the host's main queue runs on; a creative bound after it is ready again.
// Real engine, real time: only the outcome is asserted exactly.
TEST_F(QORBannerAdViewTest, AnMraidPageThatLoopsDiesOrGrowsEndsItsDisplayOnceAndTheNextOneShows) {
    constexpr double kLimit = 3;
    // The limit is shared by the whole process. The old value is read when this object is made, so
    // it must come before the new limit is set, and its destructor puts it back even when an
    // assertion leaves the test early.
    struct RestoreLimit {
        double before = platform::web::defaultPageResponseSeconds();
        ~RestoreLimit() { platform::web::setDefaultPageResponseSeconds(before); }
    } restore;
    platform::web::setDefaultPageResponseSeconds(kLimit);
    struct Case {
        const char* name;
        std::string page;
        bool kill;
        double atMost;
    };
    // The looping page is allowed 3 + 1 + 6 = 10 seconds, built from the limit set above. The
    // other two have plain bounds of 5 and 20 seconds, as neither has to wait for a missing
    // response.
    const Case cases[] = {
        {"loops", testkit::HostilePages::loopsForever("", true), false, kLimit + 1 + 6},
        {"killed", "<div id=\"ad\">ad</div>", true, 5},
        {"allocates", testkit::HostilePages::allocatesWithoutEnd("", true), false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One delegate serves all three cases. Without clearing it, the second case would count
        // two failures where exactly one is expected.
        bannerDelegate_->calls.clear();
        show(model(Bid::make({.id = c.name, .htmlMraid = c.page}), QORBannerSize::banner320x50, std::nullopt,
                   everyFiveSeconds()),
             scriptedRefresh());
        // The page must have been shown before it goes wrong; otherwise this would test a failed
        // load and not a failure during display.
        ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); })) << "the page is ready first";
        tick(0.5);
        ASSERT_TRUE(view_->exposureTracker()->isRunning());
        ASSERT_TRUE(view_->contentView().htmlMraidView().isMeasuring());

        // Started before the fault, so the delay it records covers the whole time in which the
        // page hangs, dies or grows.
        const testkit::MainQueueWatch watch;
        const auto started = std::chrono::steady_clock::now();
        if (c.kill) {
            ASSERT_TRUE(pageControls().terminatePageProcess());
        } else {
            view_->contentView().htmlMraidView().webView().evaluateJavaScript("goWrong()");
        }
        // The wait is ten seconds longer than the permitted time, so a view that is slow to end
        // its display fails on the measured duration below, which prints the number, and not on a
        // bare timeout.
        ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return view_->isHidden(); }, c.atMost + 10));
        EXPECT_LE(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), c.atMost);
        // Half a second of real time in which a second failure, from another watch noticing the
        // same fault, would arrive and raise the count.
        platform::MainLoop::shared().runUntil([] { return false; }, 0.5);
        EXPECT_EQ(bannerDelegate_->count("failAction"), 1u);
        EXPECT_EQ(bannerDelegate_->calls.back(), std::string("failAction ") + c.name + " Banner 广告素材加载失败");
        EXPECT_GT(watch.jobsRun(), 0);
        // Blocked by the page, the main queue would be late by the whole limit; under the limit by far, a busy
        // machine's scheduling cannot fail the check.
        EXPECT_LT(watch.longestDelaySeconds(), 1.0);
        EXPECT_FALSE(view_->exposureTracker()->isRunning());
        EXPECT_FALSE(view_->contentView().htmlMraidView().isMeasuring());
        // The manual clock moves two refresh periods on. Neither a new load nor a second failure
        // may follow from a display that has ended.
        tick(10.0);
        EXPECT_TRUE(pending_.empty()) << "refresh stopped";
        EXPECT_EQ(bannerDelegate_->count("failAction"), 1u);

        const std::string next = std::string("next-") + c.name;
        view_->bind(model(Bid::make({.id = next, .htmlMraid = "<div id=\"ad\">next</div>"})), bannerBridge(),
                    QORAdActionHandler::makeForShownAd(), QORBannerAdView::defaultExposureConfig);
        view_->attach(slot_);
        ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); })) << "the next page is ready";
        EXPECT_FALSE(view_->isHidden());
        // The view was hidden and its last page broken, so reaching MRAID's "default" state shows
        // that a new page has loaded in the same view.
        EXPECT_EQ(view_->contentView().htmlMraidView().mraidState(), "default");
        view_->destroy();
    }
}

// MRAID banners shown together share one page process: when it ends, every banner shown in it ends its display
// with one failure its own host hears (none hears another's), and each shows its next creative.
TEST_F(QORBannerAdViewTest, MraidBannersSharingAPageProcessEachFailOnceWhenItEndsAndEachShowsAgain) {
    auto otherSlot = std::make_shared<platform::ui::View>(Rect{0, 420, 375, 60});
    window_->addSubview(otherSlot);
    auto otherDelegate = std::make_shared<testkit::BannerViewRecordingDelegate>();
    // Makes a new bridge for each bind. It shares the reporter with the first banner but has a
    // delegate of its own, which is what lets the test tell whose host heard a failure.
    const auto otherBridge = [&] {
        return std::make_shared<QORBannerEventBridge>(reporter_, QORRequestContext::make(QORErrorModule::sdk, "attach"),
                                                      otherDelegate);
    };
    const auto mraid = [](const std::string& id) {
        return Bid::make({.id = id, .htmlMraid = "<div id=\"ad\">" + id + "</div>"});
    };
    show(model(mraid("a")));
    auto other = std::make_shared<QORBannerAdView>();
    other->bind(model(mraid("b")), otherBridge(), QORAdActionHandler::makeForShownAd(),
                QORBannerAdView::defaultExposureConfig);
    other->attach(otherSlot);
    window_->layoutIfNeeded();
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure() && other->mediaReadyForExposure(); }));

    // The controls belong to the first banner's web view. The second banner is never touched, so
    // it can only fail because its page lives in the same process.
    ASSERT_TRUE(pageControls().terminatePageProcess());
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return view_->isHidden() && other->isHidden(); }, 10));
    platform::MainLoop::shared().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(bannerDelegate_->count("failAction"), 1u);
    EXPECT_EQ(bannerDelegate_->calls.back(), "failAction a Banner 广告素材加载失败");
    EXPECT_EQ(otherDelegate->count("failAction"), 1u);
    EXPECT_EQ(otherDelegate->calls.back(), "failAction b Banner 广告素材加载失败");

    view_->bind(model(mraid("a2")), bannerBridge(), QORAdActionHandler::makeForShownAd(),
                QORBannerAdView::defaultExposureConfig);
    view_->attach(slot_);
    other->bind(model(mraid("b2")), otherBridge(), QORAdActionHandler::makeForShownAd(),
                QORBannerAdView::defaultExposureConfig);
    other->attach(otherSlot);
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure() && other->mediaReadyForExposure(); }));
    EXPECT_FALSE(view_->isHidden());
    EXPECT_FALSE(other->isHidden());
    // Neither delegate was cleared, so the sum is still the one failure each from before: showing
    // the next creatives added none.
    EXPECT_EQ(bannerDelegate_->count("failAction") + otherDelegate->count("failAction"), 2u);
    // This view is local to the test, so the test ends it itself.
    other->destroy();
}

// An MRAID creative whose one picture never arrives (its server takes the connection and never answers) keeps
// its load from finishing. With the limits the SDK ships with, it shows once its load has run the limit, its
// document being parsed, and the banner shown beside it, in the same page process, goes on: neither host hears a
// failure. Real engine, real time, bounded.
TEST_F(QORBannerAdViewTest, AnMraidCreativeWhosePictureNeverArrivesShowsAndTheBannerBesideItGoesOn) {
    struct RestoreLimit {
        double before = platform::web::defaultPageResponseSeconds();
        ~RestoreLimit() { platform::web::setDefaultPageResponseSeconds(before); }
    } restore;
    // Set explicitly, so the test runs with the shipped limit whatever the process-wide value was
    // before.
    platform::web::setDefaultPageResponseSeconds(platform::web::shippedPageResponseSeconds);
    // Never accepted: the kernel takes the connection and nobody answers it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // Locals are destroyed in reverse order: the proxy's permissions are withdrawn first, then
    // this socket is closed, and the limit is restored last.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeListener{listener};
    sockaddr_in address{};
    // The port is left at zero, so the kernel picks a free one and parallel runs do not collide.
    // getsockname() below reads back which one it was.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    auto proxy = platform::web::CreativeProxy::engineProxy();
    ASSERT_TRUE(proxy) << proxy.error();
    // The proxy outlives this test, so the permitted host and the resolver are taken back on any
    // way out, failed assertions included.
    struct Undo {
        platform::web::CreativeProxy* proxy;
        std::vector<platform::web::privateNetwork::AllowedHost> hosts;
        ~Undo() {
            proxy->disallow(hosts);
            proxy->setResolver({});
        }
    } undo{*proxy, {{"slow.qor.test", port}}};
    // Sends the made-up host name to this machine and resolves no other name, so the page's
    // picture request ends at the silent listener.
    undo.proxy->setResolver([](const std::string& name) -> std::optional<std::vector<std::string>> {
        if (name == "slow.qor.test") return std::vector<std::string>{"127.0.0.1"};
        return std::nullopt;
    });
    undo.proxy->allow(undo.hosts);

    auto otherSlot = std::make_shared<platform::ui::View>(Rect{0, 420, 375, 60});
    window_->addSubview(otherSlot);
    auto otherDelegate = std::make_shared<testkit::BannerViewRecordingDelegate>();
    show(model(Bid::make({.id = "shown", .htmlMraid = "<div id=\"ad\">shown</div>"})));
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); }));
    auto slow = std::make_shared<QORBannerAdView>();
    slow->bind(model(Bid::make({.id = "slow",
                                .htmlMraid = "<div id=\"ad\">slow<img src=\"https://slow.qor.test:" +
                                             std::to_string(port) + "/picture.png\"></div>"})),
               std::make_shared<QORBannerEventBridge>(reporter_, QORRequestContext::make(QORErrorModule::sdk, "attach"),
                                                      otherDelegate),
               QORAdActionHandler::makeForShownAd(), QORBannerAdView::defaultExposureConfig);
    slow->attach(otherSlot);
    window_->layoutIfNeeded();
    // Three times the limit: every watch it starts has fired by then.
    platform::MainLoop::shared().runUntil([] { return false; }, 3 * platform::web::shippedPageResponseSeconds);

    // A connection in the listener's queue is the proof that the page asked for its picture.
    // Without it the checks below would also pass for a page that never requested anything.
    const int taken = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    EXPECT_GE(taken, 0) << "the picture was asked for";
    if (taken >= 0) ::close(taken);
    EXPECT_TRUE(slow->mediaReadyForExposure()) << "the creative shows without its picture";
    EXPECT_FALSE(slow->isHidden());
    EXPECT_EQ(otherDelegate->count("failAction"), 0u);
    // The banner beside it shares the page process, so ending that process over the slow load
    // would have taken this one down too.
    EXPECT_TRUE(view_->mediaReadyForExposure());
    EXPECT_FALSE(view_->isHidden());
    EXPECT_EQ(bannerDelegate_->count("failAction"), 0u);
    slow->destroy();
}

TEST_F(QORBannerAdViewTest, CloseDetachesWithoutDestroyingAndDestroyIsFinalUntilTheNextBind) {
    show(model(imageBid("c")));
    view_->onTapClose();
    EXPECT_EQ(view_->superview(), nullptr);
    EXPECT_FALSE(view_->isDestroyed());
    EXPECT_EQ(bannerDelegate_->count("close c"), 1u);
    EXPECT_EQ(bannerDelegate_->count("detach c"), 1u);
    EXPECT_EQ(reports("close c"), 1u);

    // A close leaves the view usable: it can be put back without a new bind.
    view_->attach(slot_);
    EXPECT_EQ(view_->superview(), slot_.get());
    // The close was already recorded for this bind, so the second tap is refused and the view
    // stays where it is. Reattaching does not reset that.
    view_->onTapClose();
    EXPECT_EQ(view_->superview(), slot_.get()) << "the coordinator refuses a second close";

    view_->destroy();
    EXPECT_TRUE(view_->isDestroyed());
    EXPECT_EQ(bannerDelegate_->count("destroy c"), 1u);
    // Destroying took the view out of its slot, and attach() must not put it back: an ended view
    // waits for a new bind.
    view_->attach(slot_);
    EXPECT_EQ(view_->superview(), nullptr) << "ignored after destroy";
    view_->onTapClose();
    view_->destroy();
    EXPECT_EQ(bannerDelegate_->count("destroy c"), 1u);

    // Only a bind clears the destroyed state, and it has to come before attach(), which would
    // otherwise be ignored as above.
    view_->bind(model(imageBid("c2")), bannerBridge(), QORAdActionHandler::makeForShownAd(),
                QORBannerAdView::defaultExposureConfig);
    EXPECT_FALSE(view_->isDestroyed());
    view_->attach(slot_);
    EXPECT_EQ(view_->superview(), slot_.get());
}

TEST_F(QORBannerAdViewTest, ABannerWithoutMediaIsReadyAtOnce) {
    const std::string safeHtml = "<div>banner</div>";
    auto noMedia = model(imageBid("x"));
    // The picture is removed in both places where this model can name one, the display data and
    // the raw bid, so nothing is left to wait for.
    noMedia.bannerData.imageURL.clear();
    noMedia.rawBid.mutate().images.reset();
    EXPECT_FALSE(QORBannerAdView::requiresMediaReadiness(noMedia));
    EXPECT_TRUE(QORBannerAdView::requiresMediaReadiness(model(videoBid("v"))));
    EXPECT_TRUE(QORBannerAdView::requiresMediaReadiness(model(Bid::make({.id = "h", .htmlMraid = safeHtml}))));
    show(noMedia);
    // Checked without waiting: with no media to load, no later event would open the gate, so the
    // bind must leave it open.
    EXPECT_TRUE(view_->mediaReadyForExposure());
}

TEST_F(QORBannerAdViewTest, CallsFromOtherThreadsRunOnTheNextMainTurnWhileTheViewLives) {
    show(model(imageBid("t")));
    // The thread has ended by the next line, yet the view is still attached: the call only queued
    // the work, and the main queue runs when it is drained.
    std::thread([view = view_] { view->detach(); }).join();
    EXPECT_EQ(view_->superview(), slot_.get()) << "not yet";
    platform::MainLoop::shared().drain();
    EXPECT_EQ(view_->superview(), nullptr);

    std::thread([view = view_, slot = slot_] { view->attach(slot); }).join();
    platform::MainLoop::shared().drain();
    EXPECT_EQ(view_->superview(), slot_.get());

    // The queued destroy() holds the view weakly. Both remaining owners, the superview and the
    // fixture, let go before the drain, so the view is gone when the work runs and the work does
    // nothing. A strong reference in the queue would keep it alive and produce the destroy call
    // checked below.
    std::weak_ptr<QORBannerAdView> weak = view_;
    std::thread([view = view_] { view->destroy(); }).join();
    view_->removeFromSuperview();
    view_.reset();
    platform::MainLoop::shared().drain();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(bannerDelegate_->count("destroy t"), 0u) << "a view gone by then is not destroyed";
}

TEST_F(QORBannerAdViewTest, EachAppearanceDrawsThePictureTextsAndControls) {
    Bid bid = imageBid("p", "/img/snapshot.png");
    bid.app = RespApp{};
    bid.app->name = "Snapshot App";
    bid.app->developer = "Studio";
    show(model(bid));
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); }));
    for (const auto appearance : allCases<QORBannerSurfaceAppearance>()) {
        SCOPED_TRACE(toString(appearance));
        view_->setSurfaceAppearance(appearance);
        window_->layoutIfNeeded();
        const Rect frame = view_->frame();
        EXPECT_EQ(frame.size, (platform::ui::Size{375, 50}));
        const auto image = platform::ui::Snapshot::image(
            *view_, platform::ui::Snapshot::Options{.scale = 2, .background = std::nullopt});
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixelWidth(), 750);
        EXPECT_EQ(image->pixelHeight(), 100);
        // A blank drawing has one colour and a flat one few. More than 50 among the sampled pixels
        // needs the picture and its blurred backdrop to be really drawn.
        EXPECT_GT(bannerColourCount(*image), 50u) << "the picture, its backdrop, the texts and the strip show";
        const auto decoded = platform::ui::Image::decodePng(platform::ui::Snapshot::png(*view_));
        ASSERT_NE(decoded, nullptr);
        // By default at the screen's scale (3): the banner is in a window.
        EXPECT_EQ(decoded->pixelWidth(), 1125);
        EXPECT_EQ(decoded->pixelHeight(), 150);
    }
}

// A frame in the window's coordinates.
Rect onScreen(const platform::ui::View& view) { return view.convertRectTo(view.bounds(), nullptr); }

bool overlaps(const Rect& a, const Rect& b) {
    const Rect i = a.intersection(b);
    return !i.isNull() && i.size.width > 0.01 && i.size.height > 0.01;
}

// The close disc and the ad tag sit over the banner, never over another control or a text: at 50 points with
// and without the compliance strip, at 250, on every surface.
TEST_F(QORBannerAdViewTest, TheCloseDiscAndTheTagKeepOffTheOtherControlsAndTheTexts) {
    struct Case {
        const char* name;
        bool withApp;
        std::optional<double> height;
    };
    // The 250 point case has no partner without the strip; height() is not involved here, the
    // height is set through setPresentationHeight() after the banner is shown.
    for (const Case& c : {Case{"50 with the strip", true, std::nullopt}, Case{"50 without", false, std::nullopt},
                          Case{"250 with the strip", true, 250.0}}) {
        Bid bid = imageBid("c");
        if (c.withApp) {
            bid.app = RespApp{};
            bid.app->name = "Example App";
            bid.app->developer = "Example Studio";
            bid.app->appVersion = "3.2.1";
        }
        show(model(bid));
        if (c.height) view_->setPresentationHeight(*c.height);
        ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); }));
        auto& content = view_->contentView();
        for (const auto appearance : allCases<QORBannerSurfaceAppearance>()) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(toString(appearance)));
            view_->setSurfaceAppearance(appearance);
            window_->layoutIfNeeded();
            // Makes sure the case is what its name says. If the strip were missing, its overlap
            // check would compare nothing of use.
            ASSERT_EQ(content.hasComplianceText(), c.withApp);
            std::vector<std::pair<const char*, Rect>> others = {{"call to action", onScreen(content.ctaButton())},
                                                                {"title", onScreen(content.titleLabel())},
                                                                {"description", onScreen(content.descLabel())}};
            if (c.withApp) others.emplace_back("compliance line", onScreen(content.complianceLabel()));
            const Rect close = onScreen(view_->closeButton());
            const Rect tag = onScreen(content.cornerAdTagView());
            // A hidden button still has a frame, so without this the checks below could pass for a
            // control nobody sees.
            ASSERT_FALSE(view_->closeButton().isHidden());
            EXPECT_FALSE(overlaps(close, tag)) << "the tag";
            for (const auto& [what, frame] : others) {
                EXPECT_FALSE(overlaps(close, frame)) << "close over the " << what;
                EXPECT_FALSE(overlaps(tag, frame)) << "tag over the " << what;
            }
            EXPECT_TRUE(onScreen(*view_).contains(close)) << "the disc stays on the banner";
        }
    }
}

// An MRAID page fills the banner with its own texts; the tag keeps to the corner a page leaves free (its bottom
// leading one) on every surface, over nothing the page drew but its background.
TEST_F(QORBannerAdViewTest, OnAnMraidPageTheTagCoversNoneOfThePagesText) {
    // The background colour #1f2329 is the reference for the pixel count below. Change it here and
    // the three constants there must change with it.
    const std::string page =
        "<style>html,body{margin:0;height:100%}</style><div style=\"box-sizing:border-box;height:100%;"
        "padding:6px 10px;background:#1f2329;color:#fff;font:16px sans-serif\">Banner text</div>";
    show(model(Bid::make({.id = "m", .htmlMraid = page})));
    ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); }));
    auto& tag = view_->contentView().cornerAdTagView();
    for (const auto appearance : allCases<QORBannerSurfaceAppearance>()) {
        SCOPED_TRACE(toString(appearance));
        view_->setSurfaceAppearance(appearance);
        window_->layoutIfNeeded();
        // The tag is hidden for the snapshot so that the pixels under it belong to the page, and
        // shown again before the assertion that could leave the test.
        tag.setHidden(true);
        const auto under = platform::ui::Snapshot::image(*view_, {.scale = 2, .background = Color::white()});
        tag.setHidden(false);
        ASSERT_NE(under, nullptr);
        // Taken relative to the banner, because the snapshot's origin is the banner's corner and
        // not the window's.
        const Rect frame = tag.convertRectTo(tag.bounds(), view_.get());
        int inked = 0;
        // The snapshot has a scale of 2, so points are doubled to get pixels.
        for (int y = static_cast<int>(frame.minY() * 2); y < static_cast<int>(frame.maxY() * 2); ++y) {
            for (int x = static_cast<int>(frame.minX() * 2); x < static_cast<int>(frame.maxX() * 2); ++x) {
                // Rows follow each other with four bytes a pixel. At a width of 750, the pixel at
                // x 4, y 10 starts at byte (10 * 750 + 4) * 4 = 30016.
                const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(under->pixelWidth()) +
                                       static_cast<std::size_t>(x)) *
                                      4;
                const auto& p = under->rgba();
                // Adds up how far red, green and blue are from the page's background. White text
                // gives 224 + 220 + 214 = 658 and counts; a pixel off by 8 in each channel gives
                // 24 and does not, which leaves room for small colour shifts in drawing.
                inked += std::abs(p[i] - 0x1f) + std::abs(p[i + 1] - 0x23) + std::abs(p[i + 2] - 0x29) > 24 ? 1 : 0;
            }
        }
        EXPECT_EQ(inked, 0) << "pixels of the page's text under the tag";
    }
}

// Editorial texts lie on the picture: a white one must not swallow them.
TEST_F(QORBannerAdViewTest, EditorialTextsReadOverAWhitePicture) {
    const std::string white = [] {
        const auto bytes = testkit::ImageFixtures::png(testkit::ImageFixtures::solid(640, 360, {255, 255, 255, 255}));
        return std::string(bytes.begin(), bytes.end());
    }();
    // The picture is captured by value: the server belongs to the fixture and keeps the route
    // after this test's local string is gone.
    server_.routePrefix("GET", "/white/", [white](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.body = white, .contentType = "image/png"};
    });
    // No value means the banner's own height of 50; the second round repeats the check at 250.
    for (const std::optional<double> height : {std::optional<double>{}, std::optional<double>{250.0}}) {
        SCOPED_TRACE(height.value_or(50));
        show(model(imageBid("w", "/white/w.png")));
        if (height) view_->setPresentationHeight(*height);
        ASSERT_TRUE(waitFor([&] { return view_->mediaReadyForExposure(); }));
        view_->setSurfaceAppearance(QORBannerSurfaceAppearance::editorial);
        window_->layoutIfNeeded();
        for (platform::ui::Label* label : {&view_->contentView().titleLabel(), &view_->contentView().descLabel()}) {
            const auto contrast = testkit::drawnContrast(*view_, *label);
            // Guards the contrast check: a text that was not drawn, or hardly, would have too few
            // pixels for its contrast to mean anything.
            EXPECT_GT(contrast.inkPixels, 30u) << label->text();
            // The worst contrast counts, not the average, so no part of a text may fade into the
            // white. A ratio of 4.5 to 1 is the usual accessibility minimum for text of normal
            // size.
            EXPECT_GE(contrast.worst, 4.5) << label->text();
        }
    }
}

// Both blurred copies of the picture (the banner's backdrop and the media area's) stay on screen as long as the
// banner: they are kept at a quarter of the pixels per side, at the picture's size in points.
TEST_F(QORBannerAdViewTest, BlurredCopiesOfThePictureAreKeptReduced) {
    show(model(imageBid("blur", "/img/blur.png")));
    // Being ready for exposure is not enough: the blurred copies may arrive later, and the
    // backdrop's picture fades in. An alpha above 0.9 means that the fade is nearly over.
    ASSERT_TRUE(waitFor([&] {
        return view_->mediaReadyForExposure() && view_->contentView().blurBackgroundView().image() &&
               view_->materialBackdropView().imageView().alpha() > 0.9;
    }));
    const auto picture = view_->contentView().imageView().image();
    ASSERT_TRUE(picture);
    for (const auto& blurred :
         {view_->contentView().blurBackgroundView().image(), view_->materialBackdropView().imageView().image()}) {
        ASSERT_TRUE(blurred);
        EXPECT_NE(blurred, picture);
        // A copy 640 points wide has 160 pixels a side instead of 640, so about a sixteenth of the
        // pixels in all. The tolerance of 1 is for rounding.
        EXPECT_NEAR(blurred->pixelWidth(), blurred->size().width / 4, 1);
        EXPECT_NEAR(blurred->pixelHeight(), blurred->size().height / 4, 1);
        // Reducing must not distort: the proportions have to match those of the sharp picture.
        EXPECT_NEAR(blurred->size().width / blurred->size().height, picture->size().width / picture->size().height,
                    0.05);
    }
    EXPECT_TRUE(view_->materialBackdropView().keepsReducedBlur());
}

}  // namespace
}  // namespace qor
