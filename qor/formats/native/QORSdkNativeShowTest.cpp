// The SDK object's native show path end to end: a native ad loaded over the embedded service for a placement
// whose strategy asks for the double-image style, shown in a host container, exposed and clicked.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/formats/native/QORNativeAdLoadRequest.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORStyledImageContentView.h"
#include "testing/LogCapture.h"
#include "testing/RecordingAdReporter.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using Lines = std::vector<std::string>;

// Gives each test an SDK object set up against the embedded service and a container of 375 by 600
// in a visible window. The picture cache and the URL opener are shared by the whole process, so
// both are cleared before and after a test to keep one test's pictures and opened URLs out of the
// next.
class QORSdkNativeShowTest : public ::testing::Test {
protected:
    QORSdkNativeShowTest() {
        QORAdImageView::removeCachedImages();
        platform::URLOpenService::shared().reset();
        platform::URLOpenService::shared().setAnswerForScheme("https", platform::URLOpenService::Answer::opens());
        // The strategy answer is put in place before initialize, so the SDK object finds it
        // whenever it first asks.
        host_.service.setStrategyAnswer(testkit::EmbeddedAdService::nativeStrategyAnswer("ms-native-styled"));
        host_.sdk->initialize(host_.configuration());
        window_->makeKeyAndVisible();
        window_->addSubview(container_);
    }
    ~QORSdkNativeShowTest() override {
        container_->removeFromSuperview();
        // Jobs still queued on the main loop run here, while the fixture's members are alive,
        // because a destructor's body runs before its members are destroyed.
        MainLoop::shared().drain();
        platform::URLOpenService::shared().reset();
        QORAdImageView::removeCachedImages();
    }

    // The loaded ad, its pictures moved onto the service's picture route.
    QORAdDisplayModel load(const std::string& placement) {
        testkit::Received<QORNativeAdLoadResult> received;
        host_.sdk->loadNativeAd(QORNativeAdLoadRequest{.mediaSiteId = placement,
                                                       .tagId = "tag",
                                                       .width = 1080,
                                                       .height = 607,
                                                       .imageCount = 3,
                                                       .bidfloor = std::nullopt,
                                                       .dplink = 1},
                                received.callback());
        // ASSERT macros need a function that returns void, so this loader, which returns the ad,
        // records its failures with EXPECT.
        EXPECT_TRUE(received.waitFor(1));
        const auto result = received.first();
        EXPECT_TRUE(result.isSuccess());
        QORAdDisplayModel ad = *result.nativeData;
        const auto moved = [&](std::string& text) {
            const auto url = platform::URL::parse(text);
            // The leading slash is cut off before the route is built: a path of "/a/b.png" asks
            // for the picture "a/b.png". Text that does not parse, or whose path is empty or just
            // "/", stays as it was.
            if (url && url->path().size() > 1) text = host_.service.pictureUrl(url->path().substr(1));
        };
        // The picture addresses stand in the main image, the image assets and the raw bid's list.
        // All three are moved, so the embedded service answers whichever of them a view loads
        // from.
        moved(ad.nativeData.mainImageURL);
        for (auto& asset : ad.nativeData.imageAssets) moved(asset.url);
        if (ad.rawBid->images) {
            for (auto& image : *ad.rawBid.mutate().images) moved(image);
        }
        return ad;
    }
    bool waitForTracking(const std::string& path) {
        // Runs the main loop while it waits, since the work that leads to a tracking hit needs the
        // loop to turn. The result is false if the path has not been hit by the time limit.
        return MainLoop::shared().runUntil(
            [&] {
                for (const auto& hit : host_.service.trackingHits()) {
                    if (hit.path == path) return true;
                }
                return false;
            },
            20);
    }

    testkit::SdkTestHost host_;
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 375, 812});
    std::shared_ptr<platform::ui::View> container_ = platform::ui::View::make(Rect{0, 80, 375, 600});
    std::shared_ptr<testkit::RecordingNativeAdViewDelegate> delegate_ =
        std::make_shared<testkit::RecordingNativeAdViewDelegate>();
};

// Follows one styled ad through its life in order: the strategy decision, layout, media, render,
// exposure and click. Each stage is awaited before the next, so the delegate's lines can be
// compared in sequence.
TEST_F(QORSdkNativeShowTest, AStyledAdIsPinnedToTheContainerRenderedExposedAndClicked) {
    const QORAdDisplayModel ad = load("ms-native-styled");
    ASSERT_TRUE(ad.strategyDecision.has_value());
    EXPECT_EQ(ad.strategyDecision->displayStyle, QORSDKDisplayStyle::doubleImage);

    auto view = host_.sdk->showNativeAd(ad, *container_, delegate_, QORNativeAdView::initialExposureConfig);
    ASSERT_EQ(view->superview(), container_.get());
    // Styled content exists because the decision asked for the double image; the height checked
    // below comes from that content.
    ASSERT_NE(view->styledContent(), nullptr);
    window_->layoutIfNeeded();
    EXPECT_EQ(view->frame(), (Rect{0, 0, 375, 218})) << "its own height, not the container's";
    // Layout is repeated inside the wait because arriving pictures can change it. A view that
    // hides itself also ends the wait, so a failed load shows up at the next assertion and not
    // after the full time limit.
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] {
            window_->layoutIfNeeded();
            return view->isMediaReadyForExposure() || view->isHidden();
        },
        20));
    ASSERT_FALSE(view->isHidden());
    // The render has been told by now, but no exposure: that needs time in view after the media is
    // ready.
    EXPECT_EQ(delegate_->lines, Lines{"render " + ad.bidId});
    // Exposure sampling runs on the real clock here: 0.5 s in view.
    EXPECT_TRUE(waitForTracking("/track/show"));
    EXPECT_EQ(delegate_->lines, (Lines{"render " + ad.bidId, "expose " + ad.bidId}));

    view->styledContent()->tapAd();
    EXPECT_TRUE(waitForTracking("/track/click"));
    EXPECT_EQ(delegate_->lines.size(), 3u);
    // rfind with position 0 tests for a prefix. The recorded click line may go on with the tap
    // point after the bid id, and this test does not fix that point.
    EXPECT_EQ(delegate_->lines.back().rfind("click " + ad.bidId, 0), 0u);
}

// A delegate made inline hears the render within the show call and is released as the call returns; the exposure
// after it goes unheard, and the log says so once.
TEST_F(QORSdkNativeShowTest, AnInlineDelegateWarnsAtTheFirstEventAfterTheShowCall) {
    const QORAdDisplayModel ad = load("ms-native-plain");
    testkit::LogCapture capture;
    // The temporary delegate lives until the end of this full expression. The show call takes it
    // as a weak pointer, which does not prolong its life, so it is gone by the next statement.
    const auto view =
        host_.sdk->showNativeAd(ad, *container_, std::make_shared<testkit::RecordingNativeAdViewDelegate>(),
                                QORNativeAdView::initialExposureConfig);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(capture.anyLineContains("delegate released")) << "the render was heard";
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] {
            window_->layoutIfNeeded();
            return view->isMediaReadyForExposure();
        },
        20));
    // The tracking hit proves that the exposure took place, so the warning counted below belongs
    // to an event that did happen and found no listener.
    ASSERT_TRUE(waitForTracking("/track/show"));
    Lines warnings;
    for (const std::string& line : capture.lines()) {
        if (line.find("delegate released") != std::string::npos) warnings.push_back(line);
    }
    // Exactly one line is expected, and it must name both the event and the ad so that a host can
    // tell which delegate was lost.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("nativeAdViewDidExpose of ad " + ad.bidId), std::string::npos) << warnings[0];
}

// Shows the ad from a second thread and with auto start off, so it covers both the hand-over to
// the main thread and an exposure that the host starts by hand.
TEST_F(QORSdkNativeShowTest, AShowFromAnotherThreadReturnsTheBoundView) {
    QORAdDisplayModel ad = load("ms-native-plain");
    // An ad without a decision and one with the default style both count as plain here; the height
    // range below is meant for that layout.
    ASSERT_TRUE(!ad.strategyDecision || ad.strategyDecision->displayStyle == QORSDKDisplayStyle::defaultStyle);
    QORExposureConfig manual = QORNativeAdView::initialExposureConfig;
    manual.autoStart = false;
    // The caller's thread writes `view`; the main loop sees only the flag until the join.
    std::shared_ptr<QORNativeAdView> view;
    std::atomic<bool> returned = false;
    std::thread caller([&] {
        view = host_.sdk->showNativeAd(ad, *container_, delegate_, manual);
        returned = true;
    });
    // The show needs the main thread, which is this one, so the loop has to turn until the flag is
    // set. Joining first would block the thread that the show is waiting for.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return returned.load(); }, 10));
    caller.join();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->model().has_value());
    EXPECT_EQ(view->model()->bidId, ad.bidId);
    EXPECT_EQ(delegate_->lines, Lines{"render " + ad.bidId});
    window_->layoutIfNeeded();
    EXPECT_LT(view->frame().height(), 600) << "the bottom is only bounded by the container's";
    EXPECT_GE(view->frame().height(), 300);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return view->isMediaReadyForExposure(); }, 20));
    // The condition never holds, so the loop runs for the whole second. That is twice the half
    // second in view an automatic exposure would need, which makes the missing line below
    // meaningful.
    MainLoop::shared().runUntil([] { return false; }, 1.0);
    EXPECT_EQ(delegate_->lines.size(), 1u) << "without auto start the exposure waits for the host";
    // The same view is exposed once asked, so the earlier silence came from the configuration and
    // not from an ad that could not be seen.
    view->startExposureTrackingIfNeeded();
    EXPECT_TRUE(waitForTracking("/track/show"));
}

}  // namespace
}  // namespace qor
