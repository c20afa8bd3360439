// The poster show path end to end: a poster loaded over the embedded service, shown in a host view on the manual
// clock, reporting through the SDK object to the service's tracking route.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/formats/native/QORPosterAdDelegate.h"
#include "qor/formats/native/QORPosterAdView.h"
#include "qor/formats/native/QORSelfRenderedNativeAd.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/Window.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdImageView.h"
#include "testing/RecordingAdReporter.h"
#include "testing/SdkTestHost.h"
#include "testing/SettleClockJobs.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using testkit::EmbeddedAdService;
using Lines = std::vector<std::string>;

// Writes each callback down as a word and the bid id, so a test can compare the whole sequence at
// once. Errors are also kept in full, for the refusal test to look into.
class PosterShowDelegate final : public QORPosterAdDelegate {
public:
    Lines lines;
    std::vector<QORError> errors;
    void posterAdDidRender(const QORAdDisplayModel& m) override { lines.push_back("render " + m.bidId); }
    void posterAdDidClick(const QORAdDisplayModel& m, std::optional<platform::ui::Point>) override {
        lines.push_back("click " + m.bidId);
    }
    void posterAdDidClose(const QORAdDisplayModel& m) override { lines.push_back("close " + m.bidId); }
    void posterAd(const QORAdDisplayModel& m, const QORError& error) override {
        lines.push_back("fail " + m.bidId);
        errors.push_back(error);
    }
};

// Runs the poster path on a clock the tests move by hand, while pictures and tracking requests
// still travel in real time over the embedded service. Waiting for either therefore means running
// the main loop, and making exposure time pass means calling tick.
class QORSdkPosterShowTest : public ::testing::Test {
protected:
    QORSdkPosterShowTest() {
        QORAdImageView::removeCachedImages();
        // The frequency controller is shared between tests, so its session counts are cleared to
        // keep posters shown by an earlier test from counting against this one.
        QORFrequencyController::shared()->resetSession();
        platform::URLOpenService::shared().reset();
        platform::URLOpenService::shared().setAnswerForScheme("https", platform::URLOpenService::Answer::opens());
        host_.sdk->initialize(host_.configuration());
        window_->makeKeyAndVisible();
        window_->addSubview(container_);
    }
    ~QORSdkPosterShowTest() override {
        container_->removeFromSuperview();
        // Queued jobs are run out while the SDK host, the clock and the delegate still exist;
        // members are destroyed only after this body.
        MainLoop::shared().drain();
        platform::URLOpenService::shared().reset();
        QORAdImageView::removeCachedImages();
    }

    QORAdDisplayModel loadPoster() {
        // The answer is set before the load, so the request below is the one that receives it.
        host_.service.setAdAnswer(EmbeddedAdService::kPosterAdType, host_.service.posterAnswerHere());
        testkit::Received<QORPosterAdLoadResult> received;
        host_.sdk->loadPosterAd(QORPosterAdLoadRequest{.mediaSiteId = "ms-poster",
                                                       .tagId = "tag-p",
                                                       .width = 720,
                                                       .height = 1280,
                                                       .bidfloor = std::nullopt,
                                                       .dplink = 1},
                                received.callback());
        // Failures are recorded with EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(received.waitFor(1));
        const auto result = received.first();
        EXPECT_TRUE(result.isSuccess()) << (result.error ? result.error->debugDescription : "");
        return *result.posterData;
    }
    // Moves the manual clock in steps of a tenth of a second and lets the due jobs settle after
    // each, so exposure is sampled along the way and not just once after a single jump.
    void tick(double seconds) {
        // The small allowance absorbs rounding: ten additions of 0.1 give slightly less than 1,
        // and without it tick(1) would take an eleventh step. With it, tick(1) takes ten steps and
        // tick(2) twenty.
        for (double passed = 0; passed + 1e-9 < seconds; passed += 0.1) {
            clock_->advance(0.1);
            testkit::settleClockJobs();
        }
    }
    std::size_t trackingCount(const std::string& path) {
        std::size_t hits = 0;
        // The conditional is evaluated before the addition, so each hit adds 1 when its path
        // matches and 0 otherwise.
        for (const auto& hit : host_.service.trackingHits()) hits += hit.path == path ? 1 : 0;
        return hits;
    }
    bool waitForTracking(const std::string& path) {
        // One hit is enough to end the wait; tests that care about repeats compare trackingCount
        // themselves.
        return MainLoop::shared().runUntil([&] { return trackingCount(path) >= 1; }, 20);
    }

    testkit::SdkTestHost host_;
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    // Members are built in the order they are declared, so the clock exists before it is installed
    // here and is released only after this scope has ended. The constructor's body, with its
    // initialize call, already runs on the manual clock.
    platform::ScopedClock scoped_{clock_};
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 375, 812});
    std::shared_ptr<platform::ui::View> container_ = platform::ui::View::make(Rect{0, 0, 375, 667});
    std::shared_ptr<PosterShowDelegate> delegate_ = std::make_shared<PosterShowDelegate>();
};

// Takes one poster through render, exposure, click and close, and checks each stage both at the
// service and, where the host is told, in the delegate's lines.
TEST_F(QORSdkPosterShowTest, AShownPosterIsExposedClickedAndClosedThroughTheSdkObject) {
    const QORAdDisplayModel model = loadPoster();
    auto view = host_.sdk->showPosterAd(model, *container_, delegate_, QORPosterAdView::initialExposureConfig);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->superview(), container_.get());
    window_->layoutIfNeeded();
    // The poster has the container's full size because all its edges are pinned.
    EXPECT_EQ(view->frame(), (Rect{0, 0, 375, 667}));
    EXPECT_EQ(delegate_->lines, Lines{"render poster-1"});
    EXPECT_NE(view->retainedDelegate(), nullptr) << "the adapter lives with the binding";

    // The picture loads in real time while the exposure is timed on the manual clock, so readiness
    // is awaited before any time is ticked.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return view->isMediaReadyForExposure(); }, 20));
    // The placement's local decision asks for a second on screen.
    tick(2);
    ASSERT_TRUE(waitForTracking("/track/poster-show"));

    platform::ui::EventInjector fingers(*window_);
    // The poster fills the container from the window's origin, so this window point lies on the
    // poster itself.
    fingers.tap({180, 300});
    ASSERT_TRUE(waitForTracking("/track/poster-click"));
    // The tap must also have opened the ad's landing page, as the last request the URL opener
    // received.
    EXPECT_EQ(platform::URLOpenService::shared().requests().back().url, "https://www.example.com/poster");

    fingers.tap(view->closeButton());
    ASSERT_TRUE(waitForTracking("/track/poster-close"));
    // Closing takes the view out of its container; the host does not have to remove it.
    EXPECT_EQ(view->superview(), nullptr);
    // No exposure line appears although the exposure was tracked, because the adapter does not
    // pass that event to a poster delegate.
    EXPECT_EQ(delegate_->lines, (Lines{"render poster-1", "click poster-1", "close poster-1"}));
    // The counts are read after the close, so they show that neither clicking nor closing made the
    // exposure or the click report a second time.
    EXPECT_EQ(trackingCount("/track/poster-show"), 1u);
    EXPECT_EQ(trackingCount("/track/poster-click"), 1u);
}

TEST_F(QORSdkPosterShowTest, APosterWithoutImageIsRefusedAtShow) {
    QORAdDisplayModel model = loadPoster();
    // Blanks and line breaks alone trim to nothing, so this address is treated like an empty one.
    model.nativeData.mainImageURL = " \n\t";
    EXPECT_EQ(host_.sdk->showPosterAd(model, *container_, delegate_, QORPosterAdView::initialExposureConfig), nullptr);
    // The refusal comes before any view is created, so nothing may have been added to the
    // container.
    EXPECT_TRUE(container_->subviews().empty());
    ASSERT_EQ(delegate_->errors.size(), 1u);
    const QORError& error = delegate_->errors[0];
    EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
    // The request id is the ad's impression id and the trace id its bid id. The whole context is
    // compared, so a status code or an underlying error that crept in would fail here too.
    EXPECT_EQ(error.context, (QORErrorContext{.module = QORErrorModule::sdk,
                                              .operation = "showPosterAd",
                                              .statusCode = std::nullopt,
                                              .requestId = "imp-poster",
                                              .traceId = "poster-1",
                                              .underlyingErrorDescription = std::nullopt}));
    EXPECT_EQ(error.userDescription, "响应结构异常");
    EXPECT_EQ(error.debugDescription, "poster image is empty");
    EXPECT_EQ(error.errorDomain, QORErrorDomain::request);
    EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
    EXPECT_EQ(error.errorStage, QORErrorStage::request);

    // The braces make an empty weak pointer. The lookup then finds no one to tell, and the null
    // result is the same as with a delegate.
    EXPECT_EQ(host_.sdk->showPosterAd(model, *container_, {}, QORPosterAdView::initialExposureConfig), nullptr)
        << "without a delegate nothing is told";
}

TEST_F(QORSdkPosterShowTest, AReleasedHostDelegateHearsNothingAndTheAdStillReports) {
    const QORAdDisplayModel model = loadPoster();
    auto view = host_.sdk->showPosterAd(model, *container_, delegate_, QORPosterAdView::initialExposureConfig);
    ASSERT_NE(view, nullptr);
    // The fixture held the owning pointer and the show call took a weak one, so the delegate is
    // destroyed here. The view and the bridge stay, and the tracking below shows that reporting
    // does not depend on the host listening.
    delegate_.reset();
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return view->isMediaReadyForExposure(); }, 20));
    tick(2);
    EXPECT_TRUE(waitForTracking("/track/poster-show"));
}

TEST_F(QORSdkPosterShowTest, ShowingFromAnotherThreadWaitsForTheMainThread) {
    const QORAdDisplayModel model = loadPoster();
    // The caller's thread writes `view`; the main loop sees only the flag until the join.
    std::shared_ptr<QORPosterAdView> view;
    std::atomic<bool> returned = false;
    std::thread caller([&] {
        view = host_.sdk->showPosterAd(model, *container_, delegate_, QORPosterAdView::initialExposureConfig);
        returned = true;
    });
    // This is the main thread that the show waits for, so it keeps turning the loop; a join placed
    // before this wait would leave both threads waiting for each other.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return returned.load(); }, 20));
    caller.join();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->superview(), container_.get());
}

// A self-rendered ad loaded for app rendering, over host-built views, reporting through an SDK object.
TEST_F(QORSdkPosterShowTest, ASelfRenderedAdReportsThroughTheSdkObject) {
    host_.service.setAdAnswer(EmbeddedAdService::kNativeAdType, host_.service.appNativeAnswerHere());
    testkit::Received<QORNativeAdLoadResult> received;
    QORNativeAdLoadRequest request{.mediaSiteId = "ms-native",
                                   .tagId = "tag-n",
                                   .width = 1080,
                                   .height = 607,
                                   .imageCount = 1,
                                   .bidfloor = std::nullopt,
                                   .dplink = 1,
                                   .renderMode = QORNativeAdRenderMode::appNative};
    host_.sdk->loadNativeAd(request, received.callback());
    ASSERT_TRUE(received.waitFor(1));
    const auto result = received.first();
    ASSERT_TRUE(result.isSuccess());
    // The result's own way of making the ad is only checked for giving one. The ad used below is
    // made directly, so that its reporter is certain to be this test's SDK object.
    ASSERT_NE(result.makeSelfRenderedAd(), nullptr);
    auto ad = QORSelfRenderedNativeAd::make(*result.nativeData, host_.sdk);
    EXPECT_EQ(ad->nativeData().advertiserName, "晨光咖啡有限公司");

    auto card = platform::ui::View::make(Rect{0, 0, 375, 300});
    auto label = std::make_shared<platform::ui::Label>(Rect{8, 8, 40, 20});
    // Both labels take their text from the ad's data, because registration looks for the ad label
    // and the advertiser name in the views that are meant to show them and refuses the binding if
    // either is absent.
    label->setText(ad->nativeData().adLabel);
    auto advertiser = std::make_shared<platform::ui::Label>(Rect{8, 40, 200, 20});
    advertiser->setText(ad->nativeData().advertiserName);
    card->addSubview(label);
    card->addSubview(advertiser);
    container_->addSubview(card);
    // The local pointer keeps the delegate alive to the end of the test, since registration takes
    // it weakly.
    auto host = std::make_shared<testkit::RecordingNativeAdViewDelegate>();
    // The card is at once the area measured for exposure and the view that can be clicked. That is
    // allowed because a view counts as lying inside itself.
    ASSERT_TRUE(ad->registerBinding(QORNativeAdViewBinding{.exposureView = card,
                                                           .clickableViews = {card},
                                                           .nonClickableViews = {},
                                                           .adLabelView = label,
                                                           .advertiserInfoView = advertiser},
                                    host, QORPosterAdView::initialExposureConfig));
    // There is no wait for media here: the views belong to the host, and time in view is what
    // counts.
    tick(2);
    ASSERT_TRUE(waitForTracking("/track/native-show"));
    // The point is on the card but below both labels, which end at heights 28 and 60, so the touch
    // is not refused as one on a disclosure view. Card and container start at the window's origin,
    // so the click line repeats the same coordinates.
    platform::ui::EventInjector(*window_).tap({200, 200});
    ASSERT_TRUE(waitForTracking("/track/native-click"));
    EXPECT_EQ(host->lines, (Lines{"render native-app-1", "expose native-app-1", "click native-app-1 (200, 200)"}));
}

}  // namespace
}  // namespace qor
