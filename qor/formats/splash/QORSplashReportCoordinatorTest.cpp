// The report coordinator over the splash bridge, a recording reporter, host delegate and measurement adapter.
#include "qor/formats/splash/QORSplashReportCoordinator.h"

#include <gtest/gtest.h>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORFrequencyController.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"
#include "testing/RecordingAdReporter.h"
#include "testing/RecordingOpenMeasurement.h"

namespace qor {
namespace {

using Lines = std::vector<std::string>;

// Writes each host call as one line of text, such as "finish s1 timeout", so a test can compare
// order, count and arguments in a single list.
class RecordingSplashDelegate final : public QORSplashAdDelegate {
public:
    Lines calls;
    void splashAdDidExpose(const QORSplashDisplayModel& m) override { calls.push_back("expose " + m.splashData.bidId); }
    void splashAdDidClick(const QORSplashDisplayModel& m, std::optional<platform::ui::Point> point) override {
        calls.push_back("click " + m.splashData.bidId + " " + testkit::ReportJournal::pointText(point));
    }
    void splashAdDidSkip(const QORSplashDisplayModel& m) override { calls.push_back("skip " + m.splashData.bidId); }
    void splashAdDidFinish(const QORSplashDisplayModel& m, QORSplashFinishReason reason) override {
        calls.push_back("finish " + m.splashData.bidId + " " + std::string(toString(reason)));
    }
    void splashAdDidFailAction(const QORSplashDisplayModel& m, const QORError& error) override {
        calls.push_back("fail " + m.splashData.bidId + " " + std::string(toString(error.code)));
    }
};

// A splash reporter that knows only the context-free skip and no action tracking.
class PlainSplashReporter final : public testkit::RecordingReporterOf<QORSplashReporter> {
public:
    // The missing context is recorded as null, which the journal prints as "-", so a line shows
    // which overload was called.
    void reportVideoEvent(const Bid& bid, QORVideoEvent event) override {
        note("video", bid, nullptr, std::string(toString(event)));
    }
    void reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event) override {
        note("video", bid, &context, std::string(toString(event)));
    }
    using QORSplashReporter::reportSplashSkip;
    // The overload with a context is not overridden; the bridge's call to it ends up here, as the
    // "-" in the plain reporter's test shows.
    void reportSplashSkip(const Bid& bid) override { note("splashSkip", bid, nullptr); }
};

QOROpenMeasurementConfig splashMeasurement() {
    // Both results are dereferenced unchecked, so the arguments have to stay ones that make()
    // accepts.
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    return *QOROpenMeasurementConfig::make("1.4", {*resource});
}

// The argument is optional because an unset policy differs from false: with no value a skip is
// still reported, with false it is not.
QORAdLoadDecision splashDecision(std::optional<bool> videoEvents) {
    QORAdLoadDecision d;
    d.mediaSiteId = "ms-splash";
    d.adType = QORAdType::splash;
    d.requestContext = QORRequestContext{.module = QORErrorModule::ad,
                                         .operation = "loadAd",
                                         .traceId = "trace-1",
                                         .requestId = "req-1",
                                         .startTime = platform::Date{}};
    d.reportPolicy.enableVideoEvents = videoEvents;
    return d;
}

QORSplashDisplayModel splashModel(const char* id, bool video, std::optional<QORAdLoadDecision> decision = {}) {
    Bid bid = Bid::make({.id = id, .impid = "imp1", .images = std::vector<std::string>{"https://c/1.jpg"}});
    bid.omMeasurement = splashMeasurement();
    // A bid without a video leaves the coordinator with no video data; the 15000 comes back in the
    // measurement line "videoStart 15000 1.0".
    if (video) bid.video = VideoAsset{.url = "https://v.example.com/1.mp4", .duration = 15000};
    return *QORSplashDisplayModelMapper::map(bid, "req-1", "trace-1", 5, 5, false, decision);
}

// Runs the real bridge and coordinator against three recording ends: the reporter, the host
// delegate and the measurement adapter. A test then checks which of the three heard an event.
class QORSplashReportCoordinatorTest : public ::testing::Test {
protected:
    // Tracker, metrics and frequency controller are shared by the whole process, so each test
    // resets them to keep counts from an earlier one out. The members, coordinator included, are
    // already built when this body runs.
    QORSplashReportCoordinatorTest() {
        QORAdTracker::shared().configure(false);
        QORMetricsCollector::shared().reset();
        QORFrequencyController::shared()->resetSession();
    }
    ~QORSplashReportCoordinatorTest() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
        QORFrequencyController::shared()->resetSession();
        // Work still queued on the main loop runs here, while the fixture's members are alive;
        // they are destroyed after this body.
        platform::MainLoop::shared().drain();
    }

    std::unique_ptr<QORSplashReportCoordinator> makeCoordinator(std::shared_ptr<QORSplashReporter> reporter) {
        // The bridge takes the delegate as a QORWeakDelegate, so the fixture's own pointer is what
        // keeps it alive.
        bridge = std::make_shared<QORSplashEventBridge>(
            std::move(reporter), QORRequestContext::make(QORErrorModule::sdk, "showSplashAd"), delegate);
        // The deduplicator and throttle are new for each coordinator, so no test inherits
        // another's exposures or clicks. The throttle of 0.5 s is the one the click test steps
        // over with 600 ms.
        return std::make_unique<QORSplashReportCoordinator>(bridge,
                                                            QORExposureConfig{.visibleRatioThreshold = 0.5,
                                                                              .minimumVisibleDuration = 1,
                                                                              .checkInterval = 0.2,
                                                                              .minimumAlpha = 0.1,
                                                                              .autoStart = false},
                                                            std::make_shared<QOREventDeduplicator>(),
                                                            std::make_shared<QORActionThrottle>(0.5),
                                                            QORRequestContext::make(QORErrorModule::sdk, "splashView"));
    }
    // Binds the model and starts its measurement session.
    void bind(const QORSplashDisplayModel& model) {
        coordinator->onBind(model);
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(coordinator->attachOpenMeasurement(nullptr));
    }
    Lines measurementCalls(std::size_t session = 0) const {
        // A session that was never opened gives an empty list instead of reading past the end.
        return session < om.adapter->sessions.size() ? om.adapter->sessions[session]->calls() : Lines{};
    }
    std::int64_t completedVideos() const {
        const auto counters = QORMetricsCollector::shared().snapshot().counters;
        // A counter that was never raised is missing from the map, which counts as 0.
        const auto it = counters.find(QORMetricKey::videoCompleted);
        return it == counters.end() ? 0 : it->second;
    }

    testkit::ManualClockAt clock;
    testkit::InstalledOpenMeasurement om{"1.4"};
    std::shared_ptr<testkit::RecordingVideoReporter> reporter = std::make_shared<testkit::RecordingVideoReporter>();
    std::shared_ptr<RecordingSplashDelegate> delegate = std::make_shared<RecordingSplashDelegate>();
    std::shared_ptr<QORSplashEventBridge> bridge;
    // Declared last because makeCoordinator() uses the members above it: it reads delegate and
    // assigns bridge, and a bridge declared later would be initialised afterwards and lose that
    // value.
    std::unique_ptr<QORSplashReportCoordinator> coordinator = makeCoordinator(reporter);
};

TEST_F(QORSplashReportCoordinatorTest, NothingPassesWhileUnbound) {
    const QORSplashDisplayModel model = splashModel("s1", true);
    std::vector<bool> active;
    coordinator->attach(nullptr, nullptr, [&](bool value) { active.push_back(value); });
    // Run twice, once before any binding and once after recycling, so a recycled coordinator has
    // to behave like a new one.
    const auto dropsEverything = [&] {
        EXPECT_FALSE(coordinator->onDisplay(model.displayModel));
        EXPECT_FALSE(coordinator->onClick(model.displayModel, std::nullopt));
        EXPECT_FALSE(coordinator->onClose(model.displayModel));
        EXPECT_FALSE(coordinator->onSkip());
        EXPECT_FALSE(coordinator->onAutoClose());
        EXPECT_FALSE(coordinator->onTimeout());
        EXPECT_FALSE(coordinator->attachOpenMeasurement(nullptr));
        EXPECT_FALSE(coordinator->onActionTrackingEvent(model.displayModel, QORTrackingEvent::open));
        coordinator->onVideoStart();
        coordinator->onVideoCompleted();
        coordinator->onVideoTrackingEvent(QORVideoEvent::midpoint);
    };
    dropsEverything();
    coordinator->onLifecycleActiveChanged(true);
    EXPECT_EQ(active, (std::vector<bool>{true})) << "the callback hears changes even unbound";

    bind(model);
    coordinator->onRecycle();
    // Binding adds nothing to the list; the false comes from onRecycle(), and the callback
    // attached before the bind is still the one that hears it.
    EXPECT_EQ(active, (std::vector<bool>{true, false}));
    dropsEverything();
    EXPECT_TRUE(reporter->lines.empty());
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(QORSplashReportCoordinatorTest, TheDelegateHearsTheExposureOnceAndOnlyTheFirstClick) {
    const QORSplashDisplayModel model = splashModel("s1", false);
    bind(model);
    EXPECT_TRUE(coordinator->onDisplay(model.displayModel));
    EXPECT_FALSE(coordinator->onDisplay(model.displayModel));
    EXPECT_TRUE(coordinator->onClick(model.displayModel, platform::ui::Point{10, 20}));
    EXPECT_FALSE(coordinator->onClick(model.displayModel, std::nullopt)) << "throttled";
    // The second click came at the same instant and was held back; 600 ms exceeds the 0.5 s
    // throttle, so the third passes.
    clock.advanceMillis(600);
    EXPECT_TRUE(coordinator->onClick(model.displayModel, platform::ui::Point{1, 2}));
    // The two filters differ: the throttle let two clicks through to the reporter, but the
    // session's first-click flag let just one on to the delegate.
    EXPECT_EQ(reporter->lines, (Lines{"exposure s1 splash", "click s1 splash (10, 20)", "click s1 splash (1, 2)"}));
    EXPECT_EQ(delegate->calls, (Lines{"expose s1", "click s1 (10, 20)"}));
    EXPECT_EQ(measurementCalls(), (Lines{"loaded", "impression"}));

    // A new binding is a new display: exposure and first click again.
    const QORSplashDisplayModel next = splashModel("s2", false);
    bind(next);
    EXPECT_TRUE(coordinator->onDisplay(next.displayModel));
    // The clock has not moved since the last click on s1, so that click does not throttle this
    // one.
    EXPECT_TRUE(coordinator->onClick(next.displayModel, std::nullopt));
    EXPECT_EQ(delegate->calls, (Lines{"expose s1", "click s1 (10, 20)", "expose s2", "click s2 nopoint"}));
    EXPECT_EQ(measurementCalls(0).back(), "finish") << "the old session finished at the rebind";
}

TEST_F(QORSplashReportCoordinatorTest, ASkipFinishesTheDisplayAndIsToldOnlyWhenVideoEventsAreTracked) {
    struct Case {
        const char* name;
        bool video;
        std::optional<QORAdLoadDecision> decision;
        Lines reports;
        Lines told;
    };
    // The first two rows show that a report follows from the policy and not from the creative: an
    // image and a video with no stated policy give the same lines.
    const std::vector<Case> cases = {
        {"image, no decision", false, std::nullopt, {"splashSkip s1 splash"}, {"skip s1"}},
        {"video, policy silent", true, splashDecision(std::nullopt), {"splashSkip s1 splash"}, {"skip s1"}},
        {"video, video events off", true, splashDecision(false), {}, {}},
    };
    for (const Case& c : cases) {
        reporter->lines.clear();
        delegate->calls.clear();
        // Empties the adapter's list so that index 0, which measurementCalls() reads by default,
        // is this row's session.
        om.adapter->sessions.clear();
        bind(splashModel("s1", c.video, c.decision));
        EXPECT_TRUE(coordinator->onSkip()) << c.name;
        EXPECT_FALSE(coordinator->onSkip()) << c.name;
        EXPECT_FALSE(coordinator->onAutoClose()) << c.name;
        EXPECT_FALSE(coordinator->onTimeout()) << c.name;
        EXPECT_EQ(reporter->lines, c.reports) << c.name;
        EXPECT_EQ(delegate->calls, c.told) << c.name;
        EXPECT_EQ(measurementCalls(), (Lines{"loaded", "skipped"})) << c.name << ": Open Measurement hears it always";
        EXPECT_EQ(coordinator->session()->finishedReason(), QORSplashFinishReason::skipped) << c.name;
    }
}

TEST_F(QORSplashReportCoordinatorTest, TheFirstFinishWinsAndFinishesMeasurementOnce) {
    const QORSplashDisplayModel model = splashModel("s1", false);
    bind(model);
    EXPECT_TRUE(coordinator->onTimeout());
    EXPECT_FALSE(coordinator->onDismissed());
    EXPECT_FALSE(coordinator->onAutoClose());
    EXPECT_FALSE(coordinator->onSkip()) << "a finished display cannot be skipped";
    EXPECT_EQ(coordinator->session()->finishedReason(), QORSplashFinishReason::timeout);
    // There is one finish line despite the later calls: the two losing finishes return before they
    // reach measurement, and the refused skip sends nothing.
    EXPECT_EQ(measurementCalls(), (Lines{"loaded", "finish"}));
    EXPECT_TRUE(reporter->lines.empty()) << "finishes are never reported";
    // The finish ends the session's part only: the event coordinator still takes the click and
    // reports it, while markClicked() refuses it.
    EXPECT_TRUE(coordinator->onClick(model.displayModel, std::nullopt));
    EXPECT_EQ(reporter->lines, (Lines{"click s1 splash nopoint"}));
    EXPECT_TRUE(delegate->calls.empty()) << "a finished display's click is reported, not told";
}

TEST_F(QORSplashReportCoordinatorTest, VideoEventsReachMeasurementAlwaysAndTheReporterWhenTracked) {
    bind(splashModel("v1", true));
    coordinator->onVideoStart();
    // Of these three calls the quartile alone gets through. Start and skip are dropped because
    // they have calls of their own, and passing them here would count them twice.
    coordinator->onVideoTrackingEvent(QORVideoEvent::firstQuartile);
    coordinator->onVideoTrackingEvent(QORVideoEvent::start);
    coordinator->onVideoTrackingEvent(QORVideoEvent::skip);
    coordinator->onVideoCompleted();
    EXPECT_EQ(measurementCalls(), (Lines{"loaded", "videoStart 15000 1.0", "firstQuartile", "complete"}));
    EXPECT_EQ(reporter->lines,
              (Lines{"video v1 splash start", "video v1 splash firstQuartile", "video v1 splash end"}));
    EXPECT_EQ(completedVideos(), 0) << "tracing is off: no completion counted";

    reporter->lines.clear();
    bind(splashModel("v2", true, splashDecision(false)));
    coordinator->onVideoStart();
    coordinator->onVideoTrackingEvent(QORVideoEvent::pause);
    coordinator->onVideoCompleted();
    EXPECT_EQ(measurementCalls(1), (Lines{"loaded", "videoStart 15000 1.0", "pause", "complete"}));
    EXPECT_TRUE(reporter->lines.empty());

    // An image creative has no video events at all, but its skip still reaches measurement, with duration 0.
    bind(splashModel("i1", false));
    coordinator->onVideoStart();
    coordinator->onVideoTrackingEvent(QORVideoEvent::midpoint);
    coordinator->onVideoCompleted();
    EXPECT_FALSE(coordinator->videoData());
    // Needs no video data: onSkip() checks the session, not the video.
    EXPECT_TRUE(coordinator->onSkip());
    EXPECT_EQ(measurementCalls(2), (Lines{"loaded", "skipped"}));
}

TEST_F(QORSplashReportCoordinatorTest, TracingCountsCompletionsAndRecordsTheBridgesStages) {
    // Tracing has to be on before the events occur, since the completion counter moves only while
    // it is on: 1 here, 0 in the test above.
    QORAdTracker::shared().configure(true);
    bind(splashModel("v1", true));
    coordinator->onVideoStart();
    coordinator->onVideoCompleted();
    EXPECT_EQ(completedVideos(), 1);
    // Completing the video does not finish the display, so the skip is still the first finish.
    EXPECT_TRUE(coordinator->onSkip());
    Lines stages;
    // Flattens the recent traces into one list; an event without a detail would show up as an
    // empty entry and fail the comparison.
    for (const auto& trace : QORAdTracker::shared().snapshot(50).recentTraces) {
        for (const auto& event : trace.events) stages.push_back(event.detail.value_or(""));
    }
    EXPECT_EQ(stages, (Lines{"splash video start", "splash video end", "splash skip"}));
}

TEST_F(QORSplashReportCoordinatorTest, ActionsComeBackThroughTheCoordinator) {
    testkit::LogCapture log;
    QORLogger::shared().setEnabled(true);
    const QORSplashDisplayModel model = splashModel("s1", false);
    bind(model);
    coordinator->onDeeplinkResult(model.displayModel, true);
    EXPECT_TRUE(coordinator->onActionTrackingEvent(model.displayModel, QORTrackingEvent::download));
    // Splits in two: the bridge records and logs the failure, the coordinator tells the delegate.
    coordinator->onActionFailed(model.displayModel, QORError(QORErrorCode::unknown, {}));
    EXPECT_TRUE(coordinator->onClose(model.displayModel));
    EXPECT_EQ(reporter->lines, (Lines{"deeplink s1 splash success", "action s1 splash download"}))
        << "a splash close is never reported";
    EXPECT_EQ(delegate->calls, (Lines{"fail s1 unknown"}));
    // The log line is awaited rather than read at once, because it may not have been written when
    // onActionFailed() returns.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return log.anyLineContains("splash action failed bid=s1 err=unknown"); }, 5));
}

TEST_F(QORSplashReportCoordinatorTest, TheBridgeReportsNoCloseAndSkipsWithoutContextToPlainReporters) {
    auto plain = std::make_shared<PlainSplashReporter>();
    coordinator = makeCoordinator(plain);
    const QORSplashDisplayModel model = splashModel("s1", false);
    EXPECT_TRUE(bridge->onClose(model.displayModel));
    EXPECT_FALSE(bridge->onActionTrackingEvent(model.displayModel, QORTrackingEvent::open));
    // Drops the fixture's reference, so the bridge's weak one no longer finds a delegate; the skip
    // is still reported and returns true.
    delegate.reset();
    EXPECT_TRUE(bridge->onSkip(model)) << "a released delegate changes nothing";
    EXPECT_EQ(plain->lines, (Lines{"splashSkip s1 -"}));
    EXPECT_TRUE(bridge->onFinish(model, QORSplashFinishReason::autoClosed));
}

TEST_F(QORSplashReportCoordinatorTest, TheBridgeTellsTheDelegateFinishAndNotifications) {
    const QORSplashDisplayModel model = splashModel("s1", false);
    // Called on the bridge directly, because the coordinator's finish() does not call onFinish().
    EXPECT_TRUE(bridge->onFinish(model, QORSplashFinishReason::timeout));
    bridge->notifyExpose(model);
    bridge->notifyClick(model, std::nullopt);
    bridge->notifyActionFailure(model, QORError(QORErrorCode::unknown, {}));
    EXPECT_EQ(delegate->calls, (Lines{"finish s1 timeout", "expose s1", "click s1 nopoint", "fail s1 unknown"}));
    EXPECT_TRUE(reporter->lines.empty());
}

}  // namespace
}  // namespace qor
