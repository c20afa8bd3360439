/*
 * Runs the picture ad view in a test window and checks what it tells the host and the reporter.
 * The fixture supplies the window, bridge, clock steps and image answers; delegate_->lines
 * collects the host's callbacks and reporter_->lines the reported events, both in order. Most
 * cases bind a model, wait for the picture with waitReady, move time with tick and compare the
 * complete lists, so an extra event fails a test just as a lost one does.
 */
#include "qor/views/QORImageOnlyAdView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "testing/AdViewFixture.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using Lines = std::vector<std::string>;

// Maps a bid with a single image, then replaces the action, so a click has a landing URL whatever
// the mapper produced.
QORAdDisplayModel model(const std::string& imageURL, const std::string& clickURL = "https://l.example/landing") {
    Bid bid{.id = "b1", .title = "Fresh coffee"};
    bid.images = std::vector<std::string>{imageURL};
    QORAdDisplayModel m = QORDisplayModelMapper::map(bid, std::nullopt);
    m.action = QORActionModel{clickURL, "", std::nullopt};
    return m;
}

class ImageOnlyViewTest : public testkit::AdViewFixture {
protected:
    std::shared_ptr<QORImageOnlyAdView> make(bool inWindow = true) {
        // The view starts 100 below the window's top, so window and view coordinates differ and a
        // point that was not converted shows up.
        auto view = std::make_shared<QORImageOnlyAdView>(Rect{0, 100, 375, 300});
        if (inWindow) window_->addSubview(view);
        return view;
    }
    void bind(QORImageOnlyAdView& view, const QORAdDisplayModel& m, bool autoStart = true) {
        QORExposureConfig config = QORImageOnlyAdView::initialExposureConfig;
        config.autoStart = autoStart;
        view.bind(m, makeBridge(), QORAdActionHandler::makeForShownAd(), config);
        // Gives the parts their frames at once, which the taps and the visibility measurement rely
        // on.
        window_->layoutIfNeeded();
    }
    bool waitReady(const QORImageOnlyAdView& view) {
        return waitFor([&] { return view.isMediaReady(); });
    }
};

// Covers trimming, the case-insensitive "null", the order of main image before assets, and the
// case where nothing is usable.
TEST(ImageOnlySelection, TakesTheFirstUsableURL) {
    QORAdDisplayModel m = QORDisplayModelMapper::map(Bid{.id = "b1"}, std::nullopt);
    m.nativeData.mainImageURL = "  NULL \n";
    m.nativeData.imageAssets = {QORImageAssetModel{.url = " "}, QORImageAssetModel{.url = "https://i.example/a.png"}};
    EXPECT_EQ(QORImageOnlyAdView::selectImageURL(m), "https://i.example/a.png");
    m.nativeData.mainImageURL = " https://i.example/main.png ";
    EXPECT_EQ(QORImageOnlyAdView::selectImageURL(m), "https://i.example/main.png");
    m.nativeData.mainImageURL = "";
    m.nativeData.imageAssets = {QORImageAssetModel{.url = "null"}};
    EXPECT_EQ(QORImageOnlyAdView::selectImageURL(m), std::nullopt);
}

TEST_F(ImageOnlyViewTest, BuildsItsPartsWhereTheyBelong) {
    auto view = make();
    window_->layoutIfNeeded();
    EXPECT_EQ(view->accessibilityIdentifier(), "qor_image_only_ad");
    EXPECT_EQ(view->imageView().frame(), (Rect{0, 0, 375, 300}));
    EXPECT_EQ(view->closeButton().frame(), (Rect{6, 6, 32, 32}));
    EXPECT_EQ(view->closeButton().accessibilityLabel(), "关闭广告");
    // The x position is 339: the width less the inset of 6 and the badge's own 30.
    EXPECT_EQ(view->badge().frame(), (Rect{375 - 6 - 30, 6, 30, 16}));
    EXPECT_EQ(view->exposureConfig(), QORImageOnlyAdView::initialExposureConfig);
}

// The failure is told within bind itself, so no waiting is needed; the later tick shows that no
// exposure follows.
TEST_F(ImageOnlyViewTest, NoUsableImageHidesTheViewAndTellsTheFailure) {
    auto view = make();
    QORAdDisplayModel m = model("null");
    bind(*view, m);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(delegate_->lines, Lines{"fail b1 invalidResponseFormat"});
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
}

// Here the URL is usable and only the load fails, so the error comes later. The empty model shows
// that the binding was dropped as well.
TEST_F(ImageOnlyViewTest, AnImageThatIsNoPictureFailsTheBinding) {
    auto view = make();
    bind(*view, model(url("/bad/x.png")));
    ASSERT_TRUE(waitFor([&] { return !delegate_->lines.empty(); }));
    EXPECT_EQ(delegate_->lines, Lines{"fail b1 invalidResponseFormat"});
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->model(), std::nullopt);
}

// The picture arrives long after the ad has been in view for the exposure time: exactly one exposure, counted
// from the moment the picture is on screen.
TEST_F(ImageOnlyViewTest, ASlowImageIsExposedOnceAfterItIsOnScreen) {
    auto view = make();
    bind(*view, model(url("/slow/a.png")));
    // Far longer than an exposure needs, while the picture is still held back: time without a
    // picture must count for nothing.
    tick(3);
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_TRUE(delegate_->lines.empty());

    releaseSlowImages();
    ASSERT_TRUE(waitReady(*view));
    EXPECT_EQ(delegate_->lines, Lines{"render b1"});
    tick(0.4);
    EXPECT_TRUE(reporter_->lines.empty()) << "the minimum duration counts from the picture";
    // Brings the time since the picture to 0.7, enough for the exposure; the long tick after it
    // would reveal a second one.
    tick(0.3);
    tick(3);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
}

TEST_F(ImageOnlyViewTest, ATapCountsOnlyOnceThePictureIsShown) {
    auto view = make();
    bind(*view, model(url("/slow/a.png")));
    platform::ui::EventInjector fingers(*window_);
    // Falls inside the view but before the picture, so onTap drops it and no URL is opened.
    fingers.tap({100, 250});
    MainLoop::shared().drain();
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_TRUE(platform::URLOpenService::shared().requests().empty());

    releaseSlowImages();
    ASSERT_TRUE(waitReady(*view));
    tick(1);
    fingers.tap({100, 250});
    MainLoop::shared().drain();
    // The window point (100, 250) is reported as (100, 150), as the view's top lies at 100. The
    // exposure comes first because a tick passed before the tap.
    EXPECT_EQ(reporter_->lines,
              (Lines{"exposure b1 native", "click b1 native (100, 150)", "deeplink b1 native failure"}));
    ASSERT_FALSE(platform::URLOpenService::shared().requests().empty());
    EXPECT_EQ(platform::URLOpenService::shared().requests().back().url, "https://l.example/landing");
}

TEST_F(ImageOnlyViewTest, CloseIsNeverAClickAndReportsOnce) {
    auto view = make();
    bind(*view, model(url("/img/a.png")));
    ASSERT_TRUE(waitReady(*view));
    tick(1);
    platform::ui::EventInjector fingers(*window_);
    // The centre of the close button: 6 + 16 across, and 100 + 6 + 16 down from the window's top.
    fingers.tap({6 + 16, 100 + 6 + 16});
    MainLoop::shared().drain();
    EXPECT_EQ(reporter_->lines, (Lines{"exposure b1 native", "close b1 native"}));
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_TRUE(view->isHidden());
    // The first close emptied the model, so this call returns before it reports anything.
    view->onClose();
    EXPECT_EQ(reporter_->lines, (Lines{"exposure b1 native", "close b1 native"})) << "once";
    EXPECT_EQ(count(delegate_->lines, "close"), 1u);
}

// After the inner scope only the window owns the view, so removal from it drops the last outside
// reference in the middle of onClose. The view must survive until that method returns and be gone
// afterwards.
TEST_F(ImageOnlyViewTest, ClosingAViewOnlyItsWindowHoldsReleasesIt) {
    std::weak_ptr<QORImageOnlyAdView> weak;
    {
        auto view = make();
        bind(*view, model(url("/img/a.png")));
        ASSERT_TRUE(waitReady(*view));
        weak = view;
    }
    platform::ui::EventInjector(*window_).tap({6 + 16, 100 + 6 + 16});
    MainLoop::shared().drain();
    EXPECT_TRUE(weak.expired());
    // No tick ran after the picture came, so the close stands without an exposure before it.
    EXPECT_EQ(reporter_->lines, Lines{"close b1 native"});
}

TEST_F(ImageOnlyViewTest, ALateImageOfAnEarlierBindingChangesNothing) {
    auto view = make();
    bind(*view, model(url("/slow/first.png")));
    // Copied before the second binding replaces the handler, so the test can play the first load's
    // late answer by hand.
    const auto firstAnswer = view->imageView().onImageLoadFinished;
    ASSERT_TRUE(firstAnswer);
    QORAdDisplayModel second = model(url("/slow/second.png"));
    second.bidId = "b2";
    second.rawBid.mutate().id = "b2";
    bind(*view, second);
    // Accepted by mistake, the success would mark the second ad ready without its picture, and the
    // failure would hide the view and report an error.
    firstAnswer(true);
    firstAnswer(false);
    EXPECT_FALSE(view->isMediaReady());
    EXPECT_FALSE(view->isHidden());
    EXPECT_TRUE(delegate_->lines.empty());
    releaseSlowImages();
    ASSERT_TRUE(waitReady(*view));
    tick(1);
    EXPECT_EQ(delegate_->lines, (Lines{"render b2", "expose b2"}));
    EXPECT_EQ(reporter_->lines, Lines{"exposure b2 native"});
}

// Stopping discards the 0.3 already gathered. After the return the full duration is needed again,
// and 0.7 provides it.
TEST_F(ImageOnlyViewTest, LeavingTheWindowStopsMeasurementAndComingBackRestartsIt) {
    auto view = make();
    bind(*view, model(url("/img/a.png")));
    ASSERT_TRUE(waitReady(*view));
    tick(0.3);
    EXPECT_GT(view->tracker()->accumulatedVisibleDuration(), 0);
    view->removeFromSuperview();
    EXPECT_FALSE(view->tracker()->isRunning());
    EXPECT_EQ(view->tracker()->accumulatedVisibleDuration(), 0);
    tick(1);
    EXPECT_TRUE(reporter_->lines.empty());
    window_->addSubview(view);
    EXPECT_TRUE(view->tracker()->isRunning());
    tick(0.7);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
}

TEST_F(ImageOnlyViewTest, WithoutAutoStartTheViewNeverStartsTheTracker) {
    auto view = make();
    bind(*view, model(url("/img/a.png")), false);
    ASSERT_TRUE(waitReady(*view));
    // Leaving and re-entering the window takes the other path that can start the tracker, which
    // must respect autoStart too.
    view->removeFromSuperview();
    window_->addSubview(view);
    tick(2);
    EXPECT_FALSE(view->tracker()->isRunning());
    EXPECT_TRUE(reporter_->lines.empty());
}

TEST_F(ImageOnlyViewTest, AHiddenHostPageBeforeBindingHoldsTheExposure) {
    auto view = make();
    // Set before there is a coordinator, so the exposure is held back only if bind passes the
    // stored state on.
    view->setHostPageVisible(false);
    bind(*view, model(url("/img/a.png")));
    ASSERT_TRUE(waitReady(*view));
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
    view->setHostPageVisible(true);
    tick(0.7);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
}

// Takes the branch where bind is refused open measurement: the view is hidden and emptied, yet
// neither a render nor a failure reaches the host.
TEST_F(ImageOnlyViewTest, RequiredMeasurementWithoutAnAdapterHidesTheViewSilently) {
    auto view = make();
    QORAdDisplayModel m = model(url("/img/a.png"));
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    m.rawBid.mutate().omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    bind(*view, m);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->model(), std::nullopt);
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_TRUE(delegate_->lines.empty());
}

}  // namespace
}  // namespace qor
