/*
 * Drives real poster views in the fixture's window and compares two journals line by line: what
 * the reporter was sent and what the delegate heard. The image path picks the outcome: /img/
 * loads, /slow/ waits for releaseSlowImages and /bad/ fails. A test typically makes a view, binds
 * a model, waits for the media flag and then lets time pass with tick, so exposure is counted from
 * a known moment. The adapter test and the error test use a recording poster delegate instead of
 * the fixture's own, to see what a host receives.
 */
#include "qor/formats/native/QORPosterAdView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/formats/native/QORPosterNativeDelegateAdapter.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Layer.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "testing/AdViewFixture.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::EventInjector;
using platform::ui::Rect;
using Lines = std::vector<std::string>;

// The bid passes through the real mapper, so the default "p1" yields bid id "p1" and impression id
// "imp-p1", which the error test relies on. The action is set after the mapping and gives a tap a
// URL to open.
QORAdDisplayModel posterModel(const std::string& imageURL, const std::string& bidId = "p1") {
    Bid bid{.id = bidId, .impid = "imp-" + bidId, .title = "Summer Sale"};
    bid.images = std::vector<std::string>{imageURL};
    QORAdDisplayModel m = QORDisplayModelMapper::map(bid, std::nullopt);
    m.action = QORActionModel{"https://l.example/poster", "", std::nullopt};
    return m;
}

// What a host's poster delegate hears, as "render p1", "click p1 (10, 20)", "close p1", "fail p1 <debug text>".
class RecordingPosterDelegate final : public QORPosterAdDelegate {
public:
    Lines lines;
    // Kept whole beside the text lines, so tests can compare codes, context and stages that the
    // lines leave out.
    std::vector<QORError> errors;
    void posterAdDidRender(const QORAdDisplayModel& m) override { lines.push_back("render " + m.bidId); }
    void posterAdDidClick(const QORAdDisplayModel& m, std::optional<platform::ui::Point> point) override {
        lines.push_back("click " + m.bidId + " " + testkit::ReportJournal::pointText(point));
    }
    void posterAdDidClose(const QORAdDisplayModel& m) override { lines.push_back("close " + m.bidId); }
    void posterAd(const QORAdDisplayModel& m, const QORError& error) override {
        lines.push_back("fail " + m.bidId + " " + error.debugDescription);
        errors.push_back(error);
    }
};

TEST(PosterNativeDelegateAdapter, PassesEverythingButExposureAndGoesQuietWithoutItsDelegate) {
    auto host = std::make_shared<RecordingPosterDelegate>();
    QORPosterNativeDelegateAdapter adapter(host);
    const QORAdDisplayModel m = posterModel("https://i.example/p.png");
    const QORError failure(QORErrorCode::invalidTrackingURL, QORErrorContext{}, std::nullopt, "open failed");
    adapter.nativeAdViewDidRender(m);
    // Has no counterpart in the poster delegate, so the expected lines below go from the render
    // straight to the click.
    adapter.nativeAdViewDidExpose(m);
    adapter.nativeAdViewDidClick(m, platform::ui::Point{3, 4});
    adapter.nativeAdViewDidClick(m, std::nullopt);
    adapter.nativeAdViewDidClose(m);
    adapter.nativeAdView(m, failure);
    EXPECT_EQ(host->lines,
              (Lines{"render p1", "click p1 (3, 4)", "click p1 nopoint", "close p1", "fail p1 open failed"}));
    ASSERT_EQ(host->errors.size(), 1u);
    EXPECT_EQ(host->errors[0], failure);

    // Drops the only strong reference. That delegate() then returns null shows that the adapter
    // does not keep its host alive; the calls after it pass simply by doing nothing harmful.
    host.reset();
    EXPECT_EQ(adapter.delegate(), nullptr);
    adapter.nativeAdViewDidRender(m);
    adapter.nativeAdViewDidClick(m, std::nullopt);
    adapter.nativeAdViewDidClose(m);
    adapter.nativeAdView(m, failure);
}

class PosterViewTest : public testkit::AdViewFixture {
protected:
    std::shared_ptr<QORPosterAdView> make(bool inWindow = true) {
        // The poster starts 100 below the window's top, so window and poster coordinates differ
        // and a mix-up of the two shows in the click test.
        auto view = std::make_shared<QORPosterAdView>(Rect{0, 100, 360, 640});
        if (inWindow) window_->addSubview(view);
        return view;
    }
    void bind(QORPosterAdView& view, const QORAdDisplayModel& m, bool autoStart = true) {
        QORExposureConfig config = QORPosterAdView::initialExposureConfig;
        config.autoStart = autoStart;
        // No delegate is retained through the view, because the fixture itself holds delegate_ for
        // the whole test.
        view.bind(m, posterBridge(), QORAdActionHandler::makeForShownAd(), nullptr, config);
        // Resolves the constraints now, so the frames are real before time is counted or fingers
        // land.
        window_->layoutIfNeeded();
    }
    std::shared_ptr<QORAdEventBridge> posterBridge() {
        return std::make_shared<QORAdEventBridge>(reporter_, QORRequestContext::make(QORErrorModule::sdk, "show"),
                                                  delegate_, QORAdType::poster);
    }
    static bool waitReady(const QORPosterAdView& view) {
        // Ready means the picture was accepted for the current binding. A failed image never gets
        // there, so tests of failures wait on didReportImageLoadFailure instead.
        return waitFor([&] { return view.isMediaReadyForExposure(); });
    }
};

TEST_F(PosterViewTest, LaysOutTheImageBadgeAndCloseButton) {
    auto view = make();
    window_->layoutIfNeeded();
    EXPECT_EQ(view->imageView().frame(), (Rect{0, 0, 360, 640}));
    // Gives x = 320, so the button's right edge is 8 short of the poster's 360.
    EXPECT_EQ(view->closeButton().frame(), (Rect{360 - 8 - 32, 8, 32, 32}));
    // Gives y = 614, so the badge ends at 632, again 8 short of the edge.
    EXPECT_EQ(view->adTagView().frame(), (Rect{360 - 8 - 32, 640 - 8 - 18, 32, 18}));
    EXPECT_EQ(view->adTagView().text(), "广告");
    EXPECT_EQ(view->imageView().accessibilityIdentifier(), "qor_poster_image");
    EXPECT_EQ(view->closeButton().accessibilityIdentifier(), "qor_poster_close");
    EXPECT_EQ(view->imageView().contentMode(), platform::ui::ContentMode::scaleAspectFill);
    EXPECT_EQ(view->imageView().backgroundColor(), QORAdUIStyle::secondaryBackgroundColor());
    EXPECT_TRUE(view->imageView().isUserInteractionEnabled());
    EXPECT_TRUE(view->clipsToBounds());
    EXPECT_EQ(view->layer().cornerRadius(), 16);
    ASSERT_EQ(view->subviews().size(), 3u);
    EXPECT_EQ(view->subviews().back().get(), &view->closeButton()) << "the close button on top";
    EXPECT_EQ(view->exposureConfig(), QORPosterAdView::initialExposureConfig);
    // An unbound view counts as ready; it is bind that closes this gate, until the new picture
    // arrives.
    EXPECT_TRUE(view->isMediaReadyForExposure());
}

// The picture arrives long after the poster has been in view for the exposure time: one exposure, counted from
// the moment the picture is there.
TEST_F(PosterViewTest, ASlowImageIsExposedOnceAfterItArrived) {
    auto view = make();
    bind(*view, posterModel(url("/slow/p.png")));
    // The render notice is already there although the picture is still held back.
    EXPECT_EQ(delegate_->lines, Lines{"render p1"});
    EXPECT_TRUE(view->isExposureStartPending());
    // Far longer than the minimum duration, so an exposure counted from bind would show up here.
    tick(3);
    EXPECT_TRUE(reporter_->lines.empty());
    releaseSlowImages();
    ASSERT_TRUE(waitReady(*view));
    EXPECT_TRUE(view->exposureTracker()->isRunning());
    tick(0.4);
    EXPECT_TRUE(reporter_->lines.empty()) << "the minimum duration counts from the picture";
    // Brings the time since the picture to 0.4 + 0.3 = 0.7 seconds, which is enough. The 3 seconds
    // after it show that the exposure is not repeated.
    tick(0.3);
    tick(3);
    EXPECT_EQ(reporter_->lines, Lines{"exposure p1 poster"});
    EXPECT_EQ(delegate_->lines, (Lines{"render p1", "expose p1"}));
}

TEST_F(PosterViewTest, AnImageLoadedOutOfAWindowWaitsForTheWindow) {
    // Both settings must end alike, because becoming active starts measurement whatever autoStart
    // says.
    for (const bool autoStart : {true, false}) {
        SCOPED_TRACE(autoStart ? "autoStart on" : "autoStart off");
        // Both rounds share the fixture's reporter, so the first round's exposure has to go before
        // the second is checked.
        reporter_->lines.clear();
        auto view = make(/*inWindow=*/false);
        bind(*view, posterModel(url("/img/p.png")), autoStart);
        ASSERT_TRUE(waitReady(*view));
        tick(2);
        EXPECT_TRUE(reporter_->lines.empty());
        EXPECT_FALSE(view->isLifecycleActiveForExposure());
        // The picture is already in, so entering the window is the last condition, and the tracker
        // runs as soon as this call returns.
        window_->addSubview(view);
        EXPECT_TRUE(view->exposureTracker()->isRunning());
        tick(1);
        EXPECT_EQ(reporter_->lines, Lines{"exposure p1 poster"});
        view->removeFromSuperview();
    }
}

TEST_F(PosterViewTest, LeavingTheWindowOrTheHostPageRestartsMeasurementFromZero) {
    auto view = make();
    // With auto-start off, the starts seen here come from the view becoming active, not from bind
    // or attachment.
    bind(*view, posterModel(url("/img/p.png")), /*autoStart=*/false);
    ASSERT_TRUE(waitReady(*view));
    tick(0.3);
    EXPECT_GT(view->exposureTracker()->accumulatedVisibleDuration(), 0);

    // A hidden host page pauses the tracker, while leaving the window further down stops it.
    // Either way the 0.3 seconds gathered so far are lost.
    view->setHostPageVisible(false);
    EXPECT_TRUE(view->exposureTracker()->isPaused());
    EXPECT_EQ(view->exposureTracker()->accumulatedVisibleDuration(), 0);
    tick(1);
    view->setHostPageVisible(true);
    tick(0.3);
    EXPECT_TRUE(reporter_->lines.empty()) << "measured again from zero";

    view->removeFromSuperview();
    EXPECT_FALSE(view->exposureTracker()->isRunning());
    EXPECT_EQ(view->exposureTracker()->accumulatedVisibleDuration(), 0);
    tick(1);
    EXPECT_TRUE(reporter_->lines.empty());
    window_->addSubview(view);
    EXPECT_TRUE(view->exposureTracker()->isRunning()) << "back in a visible window, also without auto-start";
    tick(0.3);
    EXPECT_TRUE(reporter_->lines.empty());
    // Since the return to the window 0.3 + 0.4 = 0.7 seconds have passed without a break, which is
    // the first stretch long enough to count.
    tick(0.4);
    EXPECT_EQ(reporter_->lines, Lines{"exposure p1 poster"});
}

TEST_F(PosterViewTest, AFailedImageIsToldOnceAndNeverExposed) {
    auto view = make();
    bind(*view, posterModel(url("/bad/p.png")));
    ASSERT_TRUE(waitFor([&] { return view->didReportImageLoadFailure(); }));
    // A copy of the live handler lets the test replay answers for the same binding: a second
    // failure must not be told again, and a late success must not reopen measurement.
    const auto answer = view->imageView().onImageLoadFinished;
    ASSERT_TRUE(answer);
    answer(false);
    answer(true);
    tick(3);
    // The failure follows the render notice because this image is really requested and answers
    // only after bind has returned.
    EXPECT_EQ(delegate_->lines, (Lines{"render p1", "fail p1 invalidResponseFormat"}));
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_FALSE(view->exposureTracker()->isRunning());
    EXPECT_NE(view->model(), std::nullopt) << "the binding stays until reuse";
}

// Media come only over http and https: another scheme fails like a broken picture, before the render notice.
TEST_F(PosterViewTest, AnImageOutsideHttpIsAnImageFailure) {
    for (const char* address : {"file:///etc/passwd", "ftp://i.example/p.png", "javascript:alert(1)"}) {
        SCOPED_TRACE(address);
        // The rounds share delegate_, so the lines of the previous address must be cleared for the
        // exact comparison.
        delegate_->lines.clear();
        auto view = make();
        bind(*view, posterModel(address));
        // The order is reversed against the /bad/ image: the refusal is answered inside
        // setImageURL, which bind calls before it sends the render notice.
        EXPECT_EQ(delegate_->lines, (Lines{"fail p1 invalidResponseFormat", "render p1"}));
        tick(2);
        EXPECT_TRUE(reporter_->lines.empty());
        view->removeFromSuperview();
    }
}

TEST_F(PosterViewTest, TheImageFailureNamesThePosterAndItsIds) {
    auto host = std::make_shared<RecordingPosterDelegate>();
    // The adapter is passed twice, as the bridge's delegate and as the retained object, because
    // the bridge holds it only weakly.
    auto adapter = std::make_shared<QORPosterNativeDelegateAdapter>(host);
    auto bridge = std::make_shared<QORAdEventBridge>(reporter_, QORRequestContext::make(QORErrorModule::sdk, "show"),
                                                     adapter, QORAdType::poster);
    auto view = make();
    view->bind(posterModel("ftp://i.example/p.png"), bridge, QORAdActionHandler::makeForShownAd(), adapter,
               QORPosterAdView::initialExposureConfig);
    // No waiting is needed: this scheme fails within bind, so the error is already recorded.
    ASSERT_EQ(host->errors.size(), 1u);
    const QORError& error = host->errors[0];
    EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
    EXPECT_EQ(error.context.module, QORErrorModule::sdk);
    EXPECT_EQ(error.context.operation, "posterImageLoad");
    EXPECT_EQ(error.context.requestId, "imp-p1");
    EXPECT_EQ(error.context.traceId, "p1");
    EXPECT_EQ(error.userDescription, "响应结构异常");
    EXPECT_EQ(error.debugDescription, "poster image load failed");
    EXPECT_EQ(error.errorDomain, QORErrorDomain::request);
    EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
    EXPECT_EQ(error.errorStage, QORErrorStage::request);
    EXPECT_EQ(view->retainedDelegate(), adapter);
}

TEST_F(PosterViewTest, ATapOnTheImageIsAClickAndTheCloseIsNot) {
    auto view = make();
    bind(*view, posterModel(url("/img/p.png")));
    ASSERT_TRUE(waitReady(*view));
    // Lets the exposure be reported first, which fixes its place ahead of the click in the lines
    // compared below.
    tick(1);
    EventInjector fingers(*window_);
    // Window point (100, 400) is (100, 300) in the poster, and the latter is what the click line
    // must carry.
    fingers.tap({100, 100 + 300});
    MainLoop::shared().drain();
    ASSERT_FALSE(platform::URLOpenService::shared().requests().empty());
    EXPECT_EQ(platform::URLOpenService::shared().requests().back().url, "https://l.example/poster");
    EXPECT_EQ(platform::URLOpenService::shared().requests().back().kind, platform::URLOpenService::RequestKind::open);

    // The centre of the close button in window coordinates: x = 336, y = 124. The button lies over
    // the image, yet the lines below show no second click.
    fingers.tap({360 - 8 - 16, 100 + 8 + 16});
    MainLoop::shared().drain();
    EXPECT_EQ(reporter_->lines, (Lines{"exposure p1 poster", "click p1 poster (100, 300)", "deeplink p1 poster failure",
                                       "close p1 poster"}));
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_NE(view->model(), std::nullopt) << "closing does not drop the binding";
    // The binding survived the first close, so this call gets past the model check and it is the
    // session that keeps a second line out.
    view->onTapClose();
    EXPECT_EQ(count(reporter_->lines, "close"), 1u) << "once per display session";
    EXPECT_EQ(count(delegate_->lines, "close"), 1u);
}

TEST_F(PosterViewTest, WithoutABindingTapAndCloseDoNothing) {
    auto view = make();
    // Run on a view that was never bound, and again below after prepareForReuse; both must leave
    // the view in its window, as the close returns before removing it.
    view->onTapClose();
    view->onTapPoster(platform::ui::Point{1, 1});
    EXPECT_EQ(view->superview(), window_.get());
    bind(*view, posterModel(url("/img/p.png")));
    view->prepareForReuse();
    view->onTapClose();
    EXPECT_EQ(view->superview(), window_.get());
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_TRUE(platform::URLOpenService::shared().requests().empty());
}

TEST_F(PosterViewTest, ASecondBindIsANewDisplaySession) {
    auto view = make();
    bind(*view, posterModel(url("/img/p.png")));
    ASSERT_TRUE(waitReady(*view));
    tick(1);
    // Holding the first coordinator keeps it alive after the rebind, so its ended session can be
    // inspected and its address cannot be reused by the second one.
    const auto first = view->eventCoordinator();
    bind(*view, posterModel(url("/img/p.png")));
    EXPECT_NE(view->eventCoordinator(), first);
    EXPECT_EQ(first->session(), nullptr) << "the first coordinator was recycled";
    ASSERT_TRUE(waitReady(*view));
    tick(1);
    // The same ad is exposed twice, because each bind brings its own deduplicator.
    EXPECT_EQ(reporter_->lines, (Lines{"exposure p1 poster", "exposure p1 poster"}));
    EXPECT_EQ(delegate_->lines, (Lines{"render p1", "expose p1", "render p1", "expose p1"}));
}

TEST_F(PosterViewTest, ALateImageOfAnEarlierBindingChangesNothing) {
    auto view = make();
    bind(*view, posterModel(url("/slow/first.png")));
    // The copy carries the first binding's number, so it can play the part of an answer that
    // arrives after the second bind.
    const auto firstAnswer = view->imageView().onImageLoadFinished;
    // This image is slow as well, so the media flag can only turn true below if the stale success
    // was wrongly accepted.
    bind(*view, posterModel(url("/slow/second.png"), "p2"));
    firstAnswer(false);
    firstAnswer(true);
    EXPECT_FALSE(view->isMediaReadyForExposure());
    EXPECT_FALSE(view->didReportImageLoadFailure());
    EXPECT_EQ(delegate_->lines, (Lines{"render p1", "render p2"}));
}

TEST_F(PosterViewTest, AMeasurementRefusalLeavesABlankViewAndTellsNothing) {
    auto view = make();
    QORAdDisplayModel m = posterModel(url("/img/p.png"));
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    // The Open Measurement config makes attachOpenMeasurement turn the view down. That happens
    // before the URL is set and the render is told, so bind recycles a view that has nothing to
    // take back from the host.
    m.rawBid.mutate().omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    bind(*view, m);
    EXPECT_EQ(view->model(), std::nullopt);
    EXPECT_EQ(view->eventCoordinator(), nullptr);
    // The tracker was created before the refusal, so a null here shows that the recycling dropped
    // it again.
    EXPECT_EQ(view->exposureTracker(), nullptr);
    EXPECT_EQ(view->imageView().currentURLString(), std::nullopt) << "no image is loaded";
    tick(2);
    EXPECT_TRUE(delegate_->lines.empty());
    EXPECT_TRUE(reporter_->lines.empty());
}

TEST_F(PosterViewTest, ReleasingTheViewEndsItsBinding) {
    std::weak_ptr<QORAdEventCoordinator> coordinator;
    {
        // Kept out of the window, so this local pointer is the last owner and the view is released
        // at the end of the block.
        auto view = make(/*inWindow=*/false);
        bind(*view, posterModel(url("/slow/p.png")));
        coordinator = view->eventCoordinator();
    }
    // Expired means that neither the image load nor a callback still holds the coordinator. The
    // image released next then answers to a view that is gone.
    EXPECT_TRUE(coordinator.expired());
    releaseSlowImages();
    tick(1);
    EXPECT_TRUE(reporter_->lines.empty());
}

}  // namespace
}  // namespace qor
