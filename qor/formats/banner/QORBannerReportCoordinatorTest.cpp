// The report coordinator over a recording reporter and delegate, with the session and bridge behind it.
#include "qor/formats/banner/QORBannerReportCoordinator.h"

#include <gtest/gtest.h>

#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"
#include "testing/RecordingAdReporter.h"

namespace qor {
namespace {

// Writes one word per callback, so a test can compare both which calls came and their order. A
// refresh also records the bid id, which shows that the new model was passed and not the old one.
class RecordingBannerDelegate final : public QORBannerAdDelegate {
public:
    std::vector<std::string> calls;
    void bannerAdDidShow(const QORBannerDisplayModel&) override { calls.push_back("show"); }
    void bannerAdDidAttach(const QORBannerDisplayModel&) override { calls.push_back("attach"); }
    void bannerAdDidExpose(const QORBannerDisplayModel&) override { calls.push_back("expose"); }
    void bannerAdDidClick(const QORBannerDisplayModel&, std::optional<platform::ui::Point>) override {
        calls.push_back("click");
    }
    void bannerAdDidClose(const QORBannerDisplayModel&) override { calls.push_back("close"); }
    void bannerAdDidRefresh(const QORBannerDisplayModel& m) override {
        calls.push_back("refresh " + m.bannerData.bidId);
    }
    void bannerAdDidDetach(const QORBannerDisplayModel&) override { calls.push_back("detach"); }
    void bannerAdDidDestroy(const QORBannerDisplayModel&) override { calls.push_back("destroy"); }
    void bannerAdDidFailAction(const QORBannerDisplayModel&, const QORError&) override { calls.push_back("action"); }
    void bannerAdDidFailRefresh(const QORBannerDisplayModel&, const QORError&) override {
        calls.push_back("refreshFail");
    }
};

// Goes through the real mapper with a fixed request, so models differ only in their bid id. The
// result is dereferenced at once, so the bid needs content the mapper accepts, here a single
// image.
QORBannerDisplayModel bannerModel(const std::string& id) {
    const QORBannerAdLoadRequest request{.mediaSiteId = "ms",
                                         .tagId = "tag",
                                         .bannerSize = QORBannerSize{320, 50},
                                         .layoutMode = QORBannerLayoutMode::fill,
                                         .imageCount = 1,
                                         .bidfloor = std::nullopt,
                                         .dplink = 0,
                                         .timeout = 3,
                                         .showCloseButton = true,
                                         .refreshPolicy = std::nullopt};
    return *QORBannerDisplayModelMapper::map(
        Bid::make({.id = id, .images = std::vector<std::string>{"https://c/1.jpg"}}), "r", "t", request,
        QORBannerRefreshPolicy(), std::nullopt);
}

// Wires a real bridge and coordinator between a recording reporter and a recording delegate. The
// fixture keeps the delegate alive, since the bridge holds it weakly. No exposure tracker is
// attached: the tests call onDisplay() themselves, so the visibility settings play no part in the
// results.
class QORBannerReportCoordinatorTest : public ::testing::Test {
protected:
    // Declared first, so the manual clock is in place before the throttle and the coordinator are
    // built, and outlives them.
    testkit::ManualClockAt clock;
    std::shared_ptr<testkit::RecordingAdReporter> reporter = std::make_shared<testkit::RecordingAdReporter>();
    std::shared_ptr<RecordingBannerDelegate> delegate = std::make_shared<RecordingBannerDelegate>();
    std::shared_ptr<QORBannerEventBridge> bridge = std::make_shared<QORBannerEventBridge>(
        reporter, QORRequestContext::make(QORErrorModule::sdk, "attachBannerAd"), delegate);
    QORBannerReportCoordinator coordinator{bridge,
                                           QORExposureConfig{.visibleRatioThreshold = 0.5,
                                                             .minimumVisibleDuration = 1,
                                                             .checkInterval = 0.2,
                                                             .minimumAlpha = 0.1,
                                                             .autoStart = false},
                                           std::make_shared<QOREventDeduplicator>(),
                                           std::make_shared<QORActionThrottle>(0.5),
                                           QORRequestContext::make(QORErrorModule::sdk, "bannerView")};
    QORBannerDisplayModel model = bannerModel("b1");
};

// Without a model there is no display coordinator to ask, so each request is refused and the
// failed refresh and the detach have nothing to tell.
TEST_F(QORBannerReportCoordinatorTest, NothingPassesBeforeABind) {
    EXPECT_FALSE(coordinator.onDisplay(model.displayModel));
    EXPECT_FALSE(coordinator.onClick(model.displayModel, std::nullopt));
    EXPECT_FALSE(coordinator.onClose(model.displayModel));
    EXPECT_FALSE(coordinator.attachOpenMeasurement(nullptr));
    coordinator.onRefreshFailed(QORError(QORErrorCode::unknown, {}));
    coordinator.onDetached();
    EXPECT_TRUE(reporter->lines.empty());
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(QORBannerReportCoordinatorTest, ExposureOncePerSessionAgainAfterARefresh) {
    coordinator.onBind(model);
    EXPECT_TRUE(coordinator.onDisplay(model.displayModel));
    EXPECT_FALSE(coordinator.onDisplay(model.displayModel));
    // A second bid arrives without a recycle in between. The deduplicator is still the same
    // object, yet the exposure of b2 must pass, because the refresh has bound a new display.
    const QORBannerDisplayModel next = bannerModel("b2");
    coordinator.onRefreshSucceeded(next);
    EXPECT_TRUE(coordinator.onDisplay(next.displayModel));
    EXPECT_EQ(reporter->lines, (std::vector<std::string>{"exposure b1 banner", "exposure b2 banner"}));
    // The refresh itself goes to the delegate and not to the reporter. No attach follows it,
    // because that waits for the next onAttached().
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"expose", "refresh b2", "expose"}));
}

// Two separate limits apply: the throttle of 0.5 s decides what is reported, and the session's
// click mark decides what the delegate hears.
TEST_F(QORBannerReportCoordinatorTest, ClicksAreThrottledAndTheDelegateHearsTheFirstOnly) {
    coordinator.onBind(model);
    // The click mark is only given while attached, so without this step the delegate would hear no
    // click at all.
    coordinator.onAttached();
    EXPECT_TRUE(coordinator.onClick(model.displayModel, std::nullopt));
    // Clicks come at 0, 1.0, 1.2 and 2.0 s. The one at 1.2 s is only 0.2 s after an accepted click
    // and is refused, while the one at 2.0 s is well clear of it, which leaves three reports.
    clock.advanceMillis(1000);
    EXPECT_TRUE(coordinator.onClick(model.displayModel, std::nullopt));
    clock.advanceMillis(200);
    EXPECT_FALSE(coordinator.onClick(model.displayModel, std::nullopt)) << "0.2 s after the last";
    clock.advanceMillis(800);
    EXPECT_TRUE(coordinator.onClick(model.displayModel, std::nullopt));
    EXPECT_EQ(std::count(reporter->lines.begin(), reporter->lines.end(), "click b1 banner nopoint"), 3);
    // A single onAttached() yields both "show" and "attach", in that order.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"show", "attach", "click"}));
}

// Walks one session through its steps, some out of order or repeated. The delegate list at the end
// shows which of them passed, so each call that is absent there matters as much as those present.
TEST_F(QORBannerReportCoordinatorTest, MarksOfTheSessionDecideTheDelegateCalls) {
    coordinator.onBind(model);
    coordinator.onDetached();  // never attached
    // The reporter gets this click, but the session refuses the mark before an attach, so "click"
    // is missing from the delegate's list.
    EXPECT_TRUE(coordinator.onClick(model.displayModel, std::nullopt)) << "reported though not attached";
    coordinator.onAttached();
    coordinator.onDetached();
    coordinator.onAttached();  // shown once only
    EXPECT_TRUE(coordinator.onClose(model.displayModel));
    // The close flag was used up by the first call, so the second is refused before the display
    // coordinator is asked, and one report remains.
    EXPECT_FALSE(coordinator.onClose(model.displayModel));
    coordinator.onDestroyed();
    coordinator.onDestroyed();
    // An attach after the destroy must not bring the banner back for the host.
    coordinator.onAttached();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"show", "attach", "detach", "close", "destroy"}));
    EXPECT_EQ(std::count(reporter->lines.begin(), reporter->lines.end(), "close b1 banner"), 1);
}

TEST_F(QORBannerReportCoordinatorTest, ReleasedDelegateStillReportsAndActionFailureIsLogged) {
    testkit::LogCapture log;
    coordinator.onBind(model);
    // This was the only strong reference, so from here on the bridge has nobody to tell.
    delegate.reset();
    EXPECT_TRUE(coordinator.onDisplay(model.displayModel));
    // The result does not depend on a listener: true comes back although the delegate is gone.
    EXPECT_TRUE(bridge->onAttach(model));
    coordinator.onDeeplinkResult(model.displayModel, true);
    // Leaves no line with the reporter, which is why only the exposure and the deeplink are
    // expected; the failure shows up in the log.
    coordinator.onActionFailed(model.displayModel, QORError(QORErrorCode::unknown, {}));
    EXPECT_EQ(reporter->lines, (std::vector<std::string>{"exposure b1 banner", "deeplink b1 banner success"}));
    EXPECT_TRUE(log.anyLineContains("banner action failed bid=b1 err=unknown"));
}

// The same event is sent through two kinds of reporter. Both are handed over as the plain reporter
// type, so the difference must be found from the object itself and not from its declared type.
TEST(QORBannerReportCoordinatorActionTrackingTest, PassedOnOnlyToAReporterThatTakesActionTrackingEvents) {
    const QORBannerDisplayModel model = bannerModel("b1");
    const auto plain = std::make_shared<testkit::RecordingAdReporter>();
    const auto tracking = std::make_shared<testkit::RecordingVideoReporter>();
    // The journal pointer looks at the same object as the reporter, only through the interface
    // that exposes its lines. It owns nothing, and the two shared pointers above keep the objects
    // alive for the whole loop.
    struct Case {
        std::shared_ptr<QORBannerReporter> reporter;
        const testkit::ReportJournal* journal;
        bool passed;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {plain, plain.get(), false, {}},
        {tracking, tracking.get(), true, {"action b1 banner download"}},
    };
    for (const Case& c : cases) {
        // No delegate is given, as only the result and the reporter's lines matter here. Each case
        // builds its own bridge, deduplicator and throttle, so the first cannot influence the
        // second.
        const auto bridge = std::make_shared<QORBannerEventBridge>(
            c.reporter, QORRequestContext::make(QORErrorModule::sdk, "attachBannerAd"));
        QORBannerReportCoordinator coordinator(bridge,
                                               QORExposureConfig{.visibleRatioThreshold = 0.5,
                                                                 .minimumVisibleDuration = 1,
                                                                 .checkInterval = 0.2,
                                                                 .minimumAlpha = 0.1,
                                                                 .autoStart = false},
                                               std::make_shared<QOREventDeduplicator>(),
                                               std::make_shared<QORActionThrottle>(0.5),
                                               QORRequestContext::make(QORErrorModule::sdk, "bannerView"));
        // Even the reporter that takes these events gets nothing yet. A line written here would
        // also upset the comparison of the journal below.
        EXPECT_FALSE(coordinator.onActionTrackingEvent(model.displayModel, QORTrackingEvent::download))
            << "before a bind";
        coordinator.onBind(model);
        EXPECT_EQ(coordinator.onActionTrackingEvent(model.displayModel, QORTrackingEvent::download), c.passed);
        EXPECT_EQ(c.journal->lines, c.lines);
    }
}

}  // namespace
}  // namespace qor
