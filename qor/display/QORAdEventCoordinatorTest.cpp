/*
 * Drives the coordinator through binds, displays, clicks, closes, video events and recycles, and
 * compares what comes out with literal lists of lines. A shared fixture puts a real event bridge
 * between the coordinator and recording doubles for the reporter, host delegate and measurement
 * adapter, and replaces time with a manual clock. A table of short step scripts covers the order
 * of the guards, and single cases after it cover traces, metrics, other sinks, video and exposure
 * tracking. The logger, tracker, recorder, metrics and frequency controller are process-wide, so
 * the fixture has to put them into a known state around each case. Time moves when a case advances
 * the clock, and timer work runs when it then drains the main loop.
 */
#include "qor/display/QORAdEventCoordinator.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/platform/app/Application.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Window.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/strategy/QORStrategyDiagnostics.h"
#include "testing/LogCapture.h"
#include "testing/RecordingAdReporter.h"
#include "testing/RecordingOpenMeasurement.h"

namespace qor {
namespace {

using Lines = std::vector<std::string>;
using platform::MainLoop;

// Carries the same "1.4" as the adapter the fixture installs. Both make results are dereferenced
// without a check, so the literals must stay values that make accepts.
QOROpenMeasurementConfig measurement() {
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    return *QOROpenMeasurementConfig::make("1.4", {*resource});
}

// The decision of a load of placement "site-1".
QORAdLoadDecision decision() {
    // The report, frequency and display policies stay at their defaults here; a case changes the
    // one switch or limit it is about before building a model from the result.
    QORAdLoadDecision d;
    d.mediaSiteId = "site-1";
    // Differs from the native that the bridge writes, so a report that took its ad type from the
    // decision would break the expected lines.
    d.adType = QORAdType::banner;
    // These ids are read back by the frequency case: trace-1 is the trace it looks up, and req-1
    // must turn up in the error's context.
    d.requestContext = QORRequestContext{.module = QORErrorModule::ad,
                                         .operation = "loadAd",
                                         .traceId = "trace-1",
                                         .requestId = "req-1",
                                         .startTime = platform::Date{}};
    return d;
}

// The bid id is what tells a bound model from another one, so two calls that differ in id alone
// give a bound and an unbound model. Every model carries a measurement configuration, which lets
// attachOpenMeasurement open a session, and the video asset is added on request.
QORAdDisplayModel model(std::optional<QORAdLoadDecision> strategyDecision, const char* id = "b1", bool video = false) {
    Bid bid{.id = id, .impid = "imp1"};
    bid.omMeasurement = measurement();
    if (video) bid.video = VideoAsset{.url = "https://v.example.com/1.mp4", .duration = 15000};
    return QORDisplayModelMapper::map(bid, strategyDecision);
}

// A coordinator over a real bridge, on the manual clock, with a recording reporter, host delegate and measurement
// adapter; tracing, the event recorder and debug logging on; frequency and diagnostics history cleared.
class CoordinatorFixture : public ::testing::Test {
protected:
    // Members are built before this body runs, so the log capture, manual clock and measurement
    // adapter are already in place when the shared services are configured.
    CoordinatorFixture() {
        QORLogger::shared().configure(true, QORLogLevel::verbose, false, false, false, 50);
        QORAdTracker::shared().configure(false);  // forgets every trace
        QORAdTracker::shared().configure(true);
        QORAdEventRecorder::shared().configure(true);
        // The metrics case compares exact counts of 0 and 1, which shows and clicks left from an
        // earlier case would shift.
        QORMetricsCollector::shared().reset();
        // Cases share the placement site-1, and some allow it a single show. A show counted by an
        // earlier case would make the first display of the next one fail.
        QORFrequencyController::shared()->resetSession();
        QORStrategyDiagnostics::shared().resetForTesting();
    }
    // The body runs before the members are destroyed, so the clock, log capture and adapter still
    // exist while the services are reset and the loop is emptied.
    ~CoordinatorFixture() override {
        QORAdEventRecorder::shared().configure(false);
        QORAdTracker::shared().configure(true);
        QORFrequencyController::shared()->resetSession();
        QORStrategyDiagnostics::shared().resetForTesting();
        // Runs what is still queued on the shared main loop now, so it does not run inside the
        // next case under another clock.
        MainLoop::shared().drain();
    }

    // Gives each coordinator its own deduplicator and throttle, while reporter_ and delegate_ are
    // shared by the fixture, so two coordinators in one case would write into the same lists. The
    // numbers work together: a sample each 0.5 s and 1.0 s of required visibility mean three
    // visible ticks, the first starting the span and the next two adding 0.5 s each.
    std::shared_ptr<QORAdEventCoordinator> makeCoordinator(bool autoStart = true) {
        bridge_ = std::make_shared<QORAdEventBridge>(reporter_, context_, delegate_);
        return std::make_shared<QORAdEventCoordinator>(bridge_,
                                                       QORExposureConfig{.visibleRatioThreshold = 0.5,
                                                                         .minimumVisibleDuration = 1.0,
                                                                         .checkInterval = 0.5,
                                                                         .minimumAlpha = 0.01,
                                                                         .autoStart = autoStart},
                                                       std::make_shared<QOREventDeduplicator>(),
                                                       std::make_shared<QORActionThrottle>(1.0), context_);
    }

    // The log messages, without the bind lines (they carry a random session id).
    Lines messages() {
        Lines out;
        for (auto& message : log_.messages()) {
            if (!message.starts_with("display bind session=")) out.push_back(std::move(message));
        }
        return out;
    }

    // Details of the trace events recorded for the ad's own trace.
    static Lines traceDetails(const std::string& traceId) {
        // Keeps the order in which events were recorded and writes each as stage, colon, detail;
        // an event without a detail ends after the colon and blank. Events of other trace ids are
        // skipped, so an event filed under another id shows up here as a missing line.
        Lines out;
        for (const auto& trace : QORAdTracker::shared().snapshot(200).recentTraces) {
            if (trace.traceId != traceId) continue;
            for (const auto& event : trace.events) {
                out.push_back(std::string(toString(event.stage)) + ": " + event.detail.value_or(""));
            }
        }
        return out;
    }

    testkit::LogCapture log_;
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    // Takes clock_ in its initializer, so it must stay declared after it; members are initialized
    // in declaration order.
    platform::ScopedClock scoped_{clock_};
    testkit::InstalledOpenMeasurement om_{"1.4"};
    // Its module is sdk while the decision's context says ad, which lets the frequency case tell
    // where an error's module does not come from.
    QORRequestContext context_ = QORRequestContext::make(QORErrorModule::sdk, "show");
    std::shared_ptr<testkit::RecordingVideoReporter> reporter_ = std::make_shared<testkit::RecordingVideoReporter>();
    std::shared_ptr<testkit::RecordingNativeAdViewDelegate> delegate_ =
        std::make_shared<testkit::RecordingNativeAdViewDelegate>();
    std::shared_ptr<QORAdEventBridge> bridge_;
};

// ---- The event table ---------------------------------------------------------------------------------------

struct Scenario {
    // Also becomes the suffix of the generated test name, so it must be unique in the table and
    // hold letters, digits or underscores.
    const char* name;
    // Changes the decision of the bound model; none binds a model without a decision.
    std::optional<std::function<void(QORAdLoadDecision&)>> decide;
    // Steps separated by blanks: D display, C click, X close, d display of another model, B bind anew, each followed
    // by its expected answer (1 or 0); "+N" lets N milliseconds pass.
    const char* steps;
    // The four lists are compared whole and in order, so an extra call fails a case just as a
    // missing one does. They hold what the reporter, the host delegate and the one measurement
    // session received, then the log without its bind lines.
    Lines reports;
    Lines delegateHeard;
    Lines measurementCalls;
    Lines logMessages;
};

// Failures name the case.
void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

// Joins the fixture with the parameter, so each row of the table gets a freshly built fixture and
// its own clock.
class QORAdEventCoordinatorScenarioTest : public CoordinatorFixture, public ::testing::WithParamInterface<Scenario> {};

// Binds one model, opens measurement for it, plays the script and then compares the four
// recordings. The answers are checked step by step, so a failure names the step, while the
// recordings are checked once at the end.
TEST_P(QORAdEventCoordinatorScenarioTest, Runs) {
    const Scenario& s = GetParam();
    std::optional<QORAdLoadDecision> d;
    if (s.decide) {
        d = decision();
        (*s.decide)(*d);
    }
    const QORAdDisplayModel bound = model(d);
    // Built from the same decision and differing in bid id alone, so a refusal of it comes from
    // the bound-model check and not from a policy.
    const QORAdDisplayModel other = model(d, "b2");
    auto coordinator = makeCoordinator();
    coordinator->onBind(bound);
    // Opens the session that gives every row its leading "loaded" call. The view may be null here,
    // because the recording adapter needs none.
    ASSERT_TRUE(coordinator->attachOpenMeasurement(nullptr, bound));

    std::istringstream steps(s.steps);
    std::string step;
    while (steps >> step) {
        if (step[0] == '+') {
            // Converts milliseconds to the clock's seconds: "+400" becomes 0.4. The main loop is
            // not drained and no tracker is attached, so the passing time matters to the click
            // guards and not to exposure sampling.
            clock_->advance(std::stod(step.substr(1)) / 1000.0);
            continue;
        }
        bool answer = false;
        switch (step[0]) {
            case 'D': answer = coordinator->onDisplay(bound); break;
            case 'd': answer = coordinator->onDisplay(other); break;
            case 'C': answer = coordinator->onClick(bound, platform::ui::Point{3, 4}); break;
            case 'X': answer = coordinator->onClose(bound); break;
            case 'B':
                // A rebind has no answer of its own, so it counts as 1 and is written "B1". It
                // finishes the open measurement session and opens no new one, which is why one
                // session is still expected below.
                coordinator->onBind(bound);
                answer = true;
                break;
            // FAIL returns from the test body, so a mistyped letter ends the case instead of being
            // compared as a refusal.
            default: FAIL() << step;
        }
        // Anything but '1' after the letter counts as an expected refusal, including a missing
        // digit, since reading one past the end of a string gives a null character.
        EXPECT_EQ(answer, step[1] == '1') << "step " << step;
    }
    EXPECT_EQ(reporter_->lines, s.reports);
    EXPECT_EQ(delegate_->lines, s.delegateHeard);
    // Must stop the case when the count is wrong, because the next line indexes the first session.
    ASSERT_EQ(om_.adapter->sessions.size(), 1u);
    EXPECT_EQ(om_.adapter->sessions[0]->calls(), s.measurementCalls);
    EXPECT_EQ(messages(), s.logMessages);
}

// Leaves the decide field empty, so the model is mapped without a decision. That differs from a
// callback that changes nothing, which still binds a decision with default policies.
const auto kNoDecision = std::nullopt;

// The throttle row shows how its interval counts: with 500 ms, clicks at 0, 100 and 500 ms give
// yes, no, yes, so the refused click at 100 did not restart the interval and exactly 500 ms is
// enough. In the click frequency row the second click comes after 2000 ms, past the one-second
// throttle, so the limit of one per minute is what refuses it. In the duplicates row the click at
// 2000 ms has also outlasted the throttle and falls to the state machine, because the close came
// first.
INSTANTIATE_TEST_SUITE_P(
    Events, QORAdEventCoordinatorScenarioTest,
    ::testing::Values(
        Scenario{"duplicates",
                 kNoDecision,
                 "D1 D0 C1 +1000 C1 X1 X0 +1000 C0 D0",
                 {"exposure b1 native", "click b1 native (3, 4)", "click b1 native (3, 4)", "close b1 native"},
                 {"expose b1", "click b1 (3, 4)", "click b1 (3, 4)", "close b1"},
                 {"loaded", "impression", "finish"},
                 {"exposure fired bid=b1", "skip duplicate exposure bid=b1", "skip duplicate close bid=b1",
                  "skip duplicate exposure bid=b1"}},
        Scenario{"anotherModelIsNotBound",
                 kNoDecision,
                 "d0 C1",
                 {"click b1 native (3, 4)"},
                 {"click b1 (3, 4)"},
                 {"loaded"},
                 {}},
        // The report is switched off; measurement still records the impression.
        Scenario{"exposureReportSwitchedOff",
                 [](QORAdLoadDecision& d) { d.reportPolicy.enableExposure = false; },
                 "D1 D0",
                 {},
                 {},
                 {"loaded", "impression"},
                 {"track skip reason=report_policy_disabled event=show bid=b1", "exposure fired bid=b1",
                  "skip duplicate exposure bid=b1"}},
        // The bridge writes native into reports (it has no override), whatever the decision's ad type.
        Scenario{"absentSwitchReports",
                 [](QORAdLoadDecision&) {},
                 "D1",
                 {"exposure b1 native"},
                 {"expose b1"},
                 {"loaded", "impression"},
                 {"exposure fired bid=b1"}},
        // 500 ms from the display policy replace the throttle's own second.
        Scenario{"clickThrottleFromTheDisplayPolicy",
                 [](QORAdLoadDecision& d) { d.displayPolicy.clickThrottleMs = 500; },
                 "C1 +100 C0 +400 C1",
                 {"click b1 native (3, 4)", "click b1 native (3, 4)"},
                 {"click b1 (3, 4)", "click b1 (3, 4)"},
                 {"loaded"},
                 {"click throttled bid=b1"}},
        Scenario{"clickReportSwitchedOff",
                 [](QORAdLoadDecision& d) { d.reportPolicy.enableClick = false; },
                 "C1",
                 {},
                 {},
                 {"loaded"},
                 {"track skip reason=report_policy_disabled event=click bid=b1"}},
        // A refused click after the close writes no line.
        Scenario{"clickAfterClose", kNoDecision, "X1 C0", {"close b1 native"}, {"close b1"}, {"loaded", "finish"}, {}},
        // The second session reaches the placement's one show: refused, nothing reported.
        Scenario{"showFrequencyLimited",
                 [](QORAdLoadDecision& d) { d.frequencyPolicy = QORFrequencyPolicy{.maxShowPerSession = 1}; },
                 "D1 B1 D0",
                 {"exposure b1 native"},
                 {"expose b1"},
                 {"loaded", "impression", "finish"},
                 {"exposure fired bid=b1"}},
        // A display of another model is refused before the frequency controller counts it.
        Scenario{"refusedModelIsNotCounted",
                 [](QORAdLoadDecision& d) { d.frequencyPolicy = QORFrequencyPolicy{.maxShowPerSession = 1}; },
                 "d0 D1",
                 {"exposure b1 native"},
                 {"expose b1"},
                 {"loaded", "impression"},
                 {"exposure fired bid=b1"}},
        Scenario{"clickFrequencyLimited",
                 [](QORAdLoadDecision& d) { d.frequencyPolicy = QORFrequencyPolicy{.maxClickPerMinute = 1}; },
                 "C1 +2000 C0",
                 {"click b1 native (3, 4)"},
                 {"click b1 (3, 4)"},
                 {"loaded"},
                 {}},
        // The close report is switched off; the host delegate still hears the close.
        Scenario{"closeReportSwitchedOff",
                 [](QORAdLoadDecision& d) { d.reportPolicy.enableClose = false; },
                 "X1",
                 {},
                 {"close b1"},
                 {"loaded", "finish"},
                 {"track skip reason=report_policy_disabled event=close bid=b1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Frequency limits, traces and metrics -------------------------------------------------------------------

TEST_F(CoordinatorFixture, AFrequencyLimitedShowIsAnErrorInTheRecorderAndTheDiagnostics) {
    // A limit of one show per session, two binds and two displays: the first display uses up the
    // limit and the second is refused by it.
    QORAdLoadDecision d = decision();
    d.frequencyPolicy = QORFrequencyPolicy{.maxShowPerSession = 1};
    const QORAdDisplayModel bound = model(d);
    auto coordinator = makeCoordinator();
    coordinator->onBind(bound);
    ASSERT_TRUE(coordinator->onDisplay(bound));
    // A new display session rules out a duplicate exposure as the reason for the next refusal. The
    // frequency count belongs to the placement and survives the rebind.
    coordinator->onBind(bound);
    ASSERT_FALSE(coordinator->onDisplay(bound));
    EXPECT_EQ(coordinator->session()->state, QORAdDisplayState::bound) << "the state machine was not asked";

    const auto errors = QORAdEventRecorder::shared().snapshot(10).recentErrors;
    // Has to stop the case on an empty list, because the first element is read next. A count of
    // one also shows that the accepted display recorded no error.
    ASSERT_EQ(errors.size(), 1u);
    const QORError& error = errors[0];
    EXPECT_EQ(error.code, QORErrorCode::strategyFrequencyLimited);
    EXPECT_EQ(error.userDescription, "策略频控命中");
    EXPECT_EQ(error.debugDescription, "strategy frequency limited reason=maxShowPerSession mediaSiteId=site-1");
    // The error's context is mixed: the trace and request ids come from the decision, while its
    // loadAd operation and ad module are not carried over.
    EXPECT_EQ(error.context.operation, "displayFrequency");
    EXPECT_EQ(error.context.module, QORErrorModule::sdk);
    EXPECT_EQ(error.context.traceId, "trace-1");
    EXPECT_EQ(error.context.requestId, "req-1");
    EXPECT_EQ(error.errorStage, QORErrorStage::strategyFrequencyLimited);
    EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
    EXPECT_EQ(error.errorDomain, QORErrorDomain::sdk);

    const auto snapshots = QORStrategyDiagnostics::shared().snapshot(10);
    ASSERT_EQ(snapshots.size(), 1u);
    // The diagnostics keep the debug text and not the user text, so the same string is expected in
    // the recorder, here and in the trace below.
    EXPECT_EQ(snapshots[0].lastError, error.debugDescription);
    // The load's own trace holds the error and the refused exposure.
    EXPECT_EQ(traceDetails("trace-1"), (Lines{"error: strategyFrequencyLimited: " + error.debugDescription,
                                              "exposure: frequency_limited reason=maxShowPerSession"}));
}

// Runs the same display and click twice, with tracing off and then on. The reporter hears both
// rounds, but the metrics and the trace hold the second alone.
TEST_F(CoordinatorFixture, TracesFollowTheAdAndMetricsCountOnlyWhileTracingIsOn) {
    const QORAdDisplayModel bound = model(std::nullopt);
    auto coordinator = makeCoordinator();

    QORAdTracker::shared().configure(false);
    coordinator->onBind(bound);
    ASSERT_TRUE(coordinator->onDisplay(bound));
    ASSERT_TRUE(coordinator->onClick(bound, std::nullopt));
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::show), 0);
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::click), 0);
    EXPECT_EQ(reporter_->lines.size(), 2u) << "reported all the same";

    QORAdTracker::shared().configure(true);
    // The clock has not moved since the first round's click, so without the rebind forgetting the
    // throttle's history the click below would be refused.
    coordinator->onBind(bound);
    ASSERT_TRUE(coordinator->onDisplay(bound));
    ASSERT_TRUE(coordinator->onClick(bound, std::nullopt));
    ASSERT_FALSE(coordinator->onClick(bound, std::nullopt));
    ASSERT_TRUE(coordinator->onClose(bound));
    // The clock still stands at the time of the accepted click, so the throttle refuses this one
    // before the state machine is asked. The last trace line therefore names the throttle although
    // the display is closed.
    EXPECT_FALSE(coordinator->onClick(bound, std::nullopt));
    // Counts accepted events alone: of the three clicks in this round, two were refused and add
    // nothing.
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::show), 1);
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::click), 1);
    // Traced under the bid id, with the impression id as request and placement; no decision: native.
    EXPECT_EQ(traceDetails("b1"),
              (Lines{"exposure: exposure fired from coordinator", "click: click fired from coordinator",
                     "click: action throttle blocked click", "close: close fired from coordinator",
                     "click: action throttle blocked click"}));
    const auto traces = QORAdTracker::shared().snapshot(200).recentTraces;
    const auto trace = std::find_if(traces.begin(), traces.end(), [](const auto& t) { return t.traceId == "b1"; });
    // Guards the dereferences below; a trace filed under another id would leave the iterator at
    // the end.
    ASSERT_NE(trace, traces.end());
    EXPECT_EQ(trace->requestId, "imp1");
    EXPECT_EQ(trace->placementId, "imp1");
    EXPECT_EQ(trace->adType, QORAdType::native);
}

TEST_F(CoordinatorFixture, AClickAfterTheCloseIsTracedAsRefusedByTheStateMachineAndStillStartsAThrottleInterval) {
    const QORAdDisplayModel bound = model(std::nullopt);
    auto coordinator = makeCoordinator();
    coordinator->onBind(bound);
    ASSERT_TRUE(coordinator->onClose(bound));
    // The throttle is asked before the state machine. It lets this first click through and starts
    // its interval at 0 s, and then the state machine refuses the click because the display is
    // closed.
    ASSERT_FALSE(coordinator->onClick(bound, std::nullopt));
    // Half of the throttle's 1.0 s, so the next click falls inside the interval that the refused
    // one started, and the trace names the throttle this time.
    clock_->advance(0.5);
    ASSERT_FALSE(coordinator->onClick(bound, std::nullopt));
    EXPECT_EQ(traceDetails("b1"),
              (Lines{"close: close fired from coordinator", "click: state machine blocked duplicate click",
                     "click: action throttle blocked click"}));
}

// ---- Sinks other than the bridge --------------------------------------------------------------------------

// A sink that is not a QORAdEventBridge and writes down what reaches it.
class PlainSink final : public QORAdEventSink {
public:
    // Holds one line per call in arrival order. The class does not implement the action-tracking
    // interface, so the coordinator finds no taker for those events here.
    Lines lines;
    bool onDisplay(const QORAdDisplayModel& m) override { return note("display " + m.bidId); }
    bool onClick(const QORAdDisplayModel& m, std::optional<platform::ui::Point>) override {
        return note("click " + m.bidId);
    }
    bool onClose(const QORAdDisplayModel& m) override { return note("close " + m.bidId); }
    void onDeeplinkResult(const QORAdDisplayModel& m, bool) override { note("deeplink " + m.bidId); }
    void onActionFailed(const QORAdDisplayModel& m, const QORError&) override { note("failed " + m.bidId); }

private:
    // Answers false to displays, clicks and closes alike, so a true from the coordinator in the
    // case below cannot have come from the sink.
    bool note(std::string line) {
        lines.push_back(std::move(line));
        return false;  // the coordinator never looks
    }
};

TEST_F(CoordinatorFixture, AnotherSinkHearsASwitchedOffCloseNotAtAllAndPassThroughsUnchecked) {
    QORAdLoadDecision d = decision();
    d.reportPolicy.enableClose = false;
    const QORAdDisplayModel bound = model(d);
    auto sink = std::make_shared<PlainSink>();
    // The default configuration and a zero throttle do not matter here: no tracker is attached and
    // no click is sent.
    QORAdEventCoordinator coordinator(sink, QORExposureConfig{}, std::make_shared<QOREventDeduplicator>(),
                                      std::make_shared<QORActionThrottle>(0), context_);
    EXPECT_FALSE(coordinator.onActionTrackingEvent(bound, QORTrackingEvent::open)) << "the sink takes none";
    coordinator.onDeeplinkResult(bound, true);  // unchecked: nothing is bound yet
    coordinator.onBind(bound);
    EXPECT_TRUE(coordinator.onDisplay(bound));
    // The close counts, so the answer is true, yet the sink gets no line for it: with the report
    // switched off, the host delegate is told through a bridge, and this sink is not one.
    EXPECT_TRUE(coordinator.onClose(bound));
    // Sends a model other than the bound one, to show that failures pass through without the check
    // that displays and closes go through.
    coordinator.onActionFailed(model(d, "b2"), QORError(QORErrorCode::unknown, QORErrorContext{}));
    EXPECT_EQ(sink->lines, (Lines{"deeplink b1", "display b1", "failed b2"}));
}

TEST_F(CoordinatorFixture, ActionTrackingEventsPassToABridgeThatTakesThem) {
    const QORAdDisplayModel bound = model(std::nullopt);
    auto coordinator = makeCoordinator();
    // No bind comes first: action-tracking events are handed on without a bound-model check, and
    // the answer is the one the bridge gives.
    EXPECT_TRUE(coordinator->onActionTrackingEvent(bound, QORTrackingEvent::installed));
    EXPECT_EQ(reporter_->lines, Lines{"action b1 native installed"});
}

// ---- Video events -----------------------------------------------------------------------------------------

TEST_F(CoordinatorFixture, VideoEventsReachMeasurementEvenWhenTheirReportIsSwitchedOff) {
    // Two models are bound in turn. The first has video reports switched off and the second has no
    // decision, so the two measurement sessions and the one reporter list show which path each
    // event took.
    QORAdLoadDecision d = decision();
    d.reportPolicy.enableVideoEvents = false;
    const QORAdDisplayModel silent = model(d, "b1", true);
    auto coordinator = makeCoordinator();
    coordinator->onBind(silent);
    ASSERT_TRUE(coordinator->attachOpenMeasurement(nullptr, silent));
    EXPECT_EQ(om_.adapter->lastVideo, true);
    // False means not reported; the event still reached measurement, as the first session's list
    // shows at the end.
    EXPECT_FALSE(coordinator->handleVideoEvent(silent, QORVideoEvent::firstQuartile));
    EXPECT_FALSE(coordinator->handleVideoEvent(silent, QORVideoEvent::mute));
    EXPECT_TRUE(reporter_->lines.empty());

    // Tracked when the policy allows: reported through the bridge; start, end and skip are the views' own.
    const QORAdDisplayModel tracked = model(std::nullopt, "b2", true);
    // Binding the second model finishes the first one's measurement session, which puts "finish"
    // at the end of that list. A new session exists once attachOpenMeasurement is called again.
    coordinator->onBind(tracked);
    ASSERT_TRUE(coordinator->attachOpenMeasurement(nullptr, tracked));
    // These three are turned away before measurement too: the second session's list holds no
    // start, complete or skipped call.
    for (QORVideoEvent event : {QORVideoEvent::start, QORVideoEvent::end, QORVideoEvent::skip}) {
        EXPECT_FALSE(coordinator->handleVideoEvent(tracked, event)) << toString(event);
    }
    EXPECT_TRUE(coordinator->handleVideoEvent(tracked, QORVideoEvent::midpoint));
    EXPECT_TRUE(coordinator->handleVideoEvent(tracked, QORVideoEvent::unmute));
    // Refused before forwarding, so no thirdQuartile call appears in either session.
    EXPECT_FALSE(coordinator->handleVideoEvent(silent, QORVideoEvent::thirdQuartile)) << "not the bound model";
    EXPECT_EQ(reporter_->lines, (Lines{"video b2 native midpoint", "video b2 native unmute"}));

    ASSERT_EQ(om_.adapter->sessions.size(), 2u);
    // Mute reaches measurement as a volume of 0.0, and unmute as 1.0 in the list below.
    EXPECT_EQ(om_.adapter->sessions[0]->calls(), (Lines{"loaded", "firstQuartile", "volumeChange 0.0", "finish"}));
    EXPECT_EQ(om_.adapter->sessions[1]->calls(), (Lines{"loaded", "midpoint", "volumeChange 1.0"}));
}

TEST_F(CoordinatorFixture, VideoEventsMapToMeasurementCallsAndStopAfterTheSessionFinished) {
    const QORAdDisplayModel bound = model(std::nullopt, "b1", true);
    auto coordinator = makeCoordinator();
    coordinator->onBind(bound);
    ASSERT_TRUE(coordinator->attachOpenMeasurement(nullptr, bound));
    // Walks the enum in declaration order, and the expected calls follow that order. The duration
    // of 15000 appears in the start call alone, so a new or moved enum value may change the list
    // below.
    for (QORVideoEvent event : allCases<QORVideoEvent>()) coordinator->forwardVideoEventToOpenMeasurement(event, 15000);
    // Already sent by the loop, so this second first quartile is dropped, while the second pause
    // on the next line is recorded again after the resume.
    coordinator->forwardVideoEventToOpenMeasurement(QORVideoEvent::firstQuartile, 0);  // once per session
    coordinator->forwardVideoEventToOpenMeasurement(QORVideoEvent::pause, 0);          // every time
    ASSERT_TRUE(coordinator->onClose(bound));
    // The close has finished the session, so this mute adds nothing after "finish" in the expected
    // calls.
    coordinator->forwardVideoEventToOpenMeasurement(QORVideoEvent::mute, 0);
    EXPECT_EQ(
        om_.adapter->sessions[0]->calls(),
        (Lines{"loaded", "videoStart 15000 1.0", "firstQuartile", "midpoint", "thirdQuartile", "complete", "skipped",
               "error", "volumeChange 0.0", "volumeChange 1.0", "pause", "resume", "pause", "finish"}));
}

// ---- Binding, lifecycle and recycling ---------------------------------------------------------------------------

// A tracker whose samples the test sets, on its real main-queue timer.
struct TrackedCoordinator {
    // Fully visible by default, so in the cases below progress towards an exposure depends on
    // time, pauses and resets alone.
    QORVisibilitySnapshot sample{true, 1};
    // Counts how often the tracker fires, whatever the coordinator then answers; the reporter's
    // lines show what was accepted.
    int exposures = 0;
    std::shared_ptr<QORAdEventCoordinator> coordinator;
    std::shared_ptr<QORExposureTracker> tracker;

    // Must run before onBind, because the bind is what starts sampling on the attached tracker.
    // The callbacks keep a raw pointer to this struct, so it must not be moved or copied
    // afterwards and must outlive any sampling.
    void attachTracker(const QORAdDisplayModel& bound) {
        tracker = std::make_shared<QORExposureTracker>(
            coordinator->exposureConfig(), std::make_shared<QORExposureObserver>(), [this] { return sample; },
            [this, bound] {
                ++exposures;
                coordinator->onDisplay(bound);
            });
        // No lifecycle monitor is attached, so the cases that use this struct report active and
        // inactive themselves.
        coordinator->attach(tracker, nullptr);
    }
};

TEST_F(CoordinatorFixture, WithoutAutoStartBindingAndBecomingActiveOnlyResume) {
    const QORAdDisplayModel bound = model(std::nullopt);
    TrackedCoordinator t{.coordinator = makeCoordinator(false)};
    t.attachTracker(bound);
    t.coordinator->onBind(bound);
    EXPECT_FALSE(t.tracker->isRunning());
    // Pausing works on a tracker that was never started. The later resume clears the pause but
    // does not start sampling, because starting there depends on auto start.
    t.coordinator->onLifecycleActiveChanged(false);
    EXPECT_TRUE(t.tracker->isPaused());
    t.coordinator->onLifecycleActiveChanged(true);
    EXPECT_FALSE(t.tracker->isPaused());
    EXPECT_FALSE(t.tracker->isRunning());
}

TEST_F(CoordinatorFixture, PausingKeepsTheTimerAndAClosedDisplayRestartsSamplingWithoutFiringAgain) {
    const QORAdDisplayModel bound = model(std::nullopt);
    TrackedCoordinator t{.coordinator = makeCoordinator(true)};
    t.attachTracker(bound);
    t.coordinator->onBind(bound);
    ASSERT_TRUE(t.tracker->isRunning());
    // Advances one check interval and then drains, so the timer's callback runs at the new time.
    // Advancing by several intervals at once would not stand for several samples.
    const auto tick = [&] {
        clock_->advance(0.5);
        MainLoop::shared().drain();
    };
    // Two ticks gather 0.5 s, since the first sample has nothing before it to count from. The
    // pause comes before the third tick that would complete 1.0 s.
    tick();
    tick();
    t.coordinator->onLifecycleActiveChanged(false);  // the time gathered is lost, the timer runs on
    EXPECT_TRUE(t.tracker->isRunning());
    tick();
    t.coordinator->onLifecycleActiveChanged(true);
    // Counting starts again from zero: this tick opens the span and the next brings it to 0.5 s,
    // so no exposure is expected yet. The third tick after the resume reaches 1.0 s and fires, and
    // the fourth shows that it does not fire twice.
    tick();
    tick();
    EXPECT_EQ(t.exposures, 0);
    tick();
    tick();
    EXPECT_EQ(t.exposures, 1) << "1 s of visible samples after the pause";
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});

    ASSERT_TRUE(t.coordinator->onClose(bound));
    EXPECT_FALSE(t.tracker->isRunning());
    // The close stopped the tracker, and becoming active starts it again because the configuration
    // auto-starts, even though the display is closed.
    t.coordinator->onLifecycleActiveChanged(true);
    EXPECT_TRUE(t.tracker->isRunning()) << "auto start";
    // Six ticks are 3 s of visible samples, twice the three ticks that a fresh tracker needs.
    for (int i = 0; i < 6; ++i) tick();
    EXPECT_EQ(t.exposures, 1) << "an exposure that fired stays fired";
}

TEST_F(CoordinatorFixture, ExtraVisibilityChecksSampleBetweenTicks) {
    const QORAdDisplayModel bound = model(std::nullopt);
    TrackedCoordinator t{.coordinator = makeCoordinator(true)};
    t.coordinator->onVisibilityCheck();  // nothing attached: nothing happens
    t.attachTracker(bound);
    t.coordinator->onBind(bound);
    // Opens the visible span at 0 s; the checks at 0.3 s and 1.0 s extend it to the required
    // second. The main loop is not drained in between, so no timer tick contributes a sample.
    t.coordinator->onVisibilityCheck();
    clock_->advance(0.3);
    t.coordinator->onVisibilityCheck();
    clock_->advance(0.7);
    t.coordinator->onVisibilityCheck();
    EXPECT_EQ(t.exposures, 1);
}

TEST_F(CoordinatorFixture, RecyclingWithoutAModelRefusesEverythingUntilTheNextBind) {
    const QORAdDisplayModel bound = model(std::nullopt);
    auto coordinator = makeCoordinator();
    EXPECT_FALSE(coordinator->attachOpenMeasurement(nullptr, bound)) << "before a bind";
    coordinator->onBind(bound);
    EXPECT_FALSE(coordinator->attachOpenMeasurement(nullptr, model(std::nullopt, "b2"))) << "another bid";
    // Neither refusal above opened a session, so the index 0 used below belongs to the accepted
    // attach.
    EXPECT_TRUE(om_.adapter->sessions.empty());
    ASSERT_TRUE(coordinator->attachOpenMeasurement(nullptr, bound));

    // Finishes measurement and drops the session, after which there is no bound model to compare
    // with and the same bid is refused everywhere.
    coordinator->onRecycle(std::nullopt);
    EXPECT_EQ(coordinator->session(), nullptr);
    EXPECT_EQ(om_.adapter->sessions[0]->calls(), (Lines{"loaded", "finish"}));
    EXPECT_FALSE(coordinator->onDisplay(bound));
    EXPECT_FALSE(coordinator->onClick(bound, std::nullopt));
    EXPECT_FALSE(coordinator->onClose(bound));
    EXPECT_FALSE(coordinator->handleVideoEvent(bound, QORVideoEvent::midpoint));
    EXPECT_FALSE(coordinator->attachOpenMeasurement(nullptr, bound));
    // attach was never called here, so these calls must cope with an absent monitor and tracker.
    coordinator->onViewAttachmentChanged(true);  // no monitor: nothing happens
    coordinator->onHostVisibilityChanged(false);
    EXPECT_TRUE(reporter_->lines.empty());

    // A plain bind is enough to recover: the recycle leaves nothing behind that would refuse the
    // same bid.
    coordinator->onBind(bound);
    EXPECT_TRUE(coordinator->onDisplay(bound));
}

TEST_F(CoordinatorFixture, RecyclingWithAModelStartsAFreshBoundSessionAndResetsTheTracker) {
    const QORAdDisplayModel first = model(std::nullopt);
    TrackedCoordinator t{.coordinator = makeCoordinator(true)};
    t.attachTracker(first);
    t.coordinator->onBind(first);
    // Two checks 1.0 s apart fire the exposure without a timer tick. The tracker's callback
    // reports it, and that is the b1 line expected at the end.
    t.coordinator->onVisibilityCheck();
    clock_->advance(1.0);
    t.coordinator->onVisibilityCheck();
    ASSERT_TRUE(t.tracker->didTriggerExposure());
    // Copied as a string, because session() points into the state machine that the recycle below
    // replaces.
    const std::string firstSession = t.coordinator->session()->sessionId;

    const QORAdDisplayModel second = model(std::nullopt, "b2");
    // The tracker's callback still holds the first model, so the display of the second is sent by
    // hand below.
    t.coordinator->onRecycle(second);
    ASSERT_NE(t.coordinator->session(), nullptr);
    EXPECT_NE(t.coordinator->session()->sessionId, firstSession);
    EXPECT_EQ(t.coordinator->session()->model.bidId, "b2");
    EXPECT_EQ(t.coordinator->session()->state, QORAdDisplayState::bound);
    // The reset clears the fired mark, which a rebind alone would keep.
    EXPECT_FALSE(t.tracker->didTriggerExposure());
    EXPECT_FALSE(t.tracker->isRunning()) << "recycling restarts nothing";
    EXPECT_FALSE(t.coordinator->onDisplay(first));
    EXPECT_TRUE(t.coordinator->onDisplay(second));
    EXPECT_EQ(reporter_->lines, (Lines{"exposure b1 native", "exposure b2 native"}));
}

// ---- The whole road, as a view wires it ------------------------------------------------------------------------

// An ad view in a window sampled by a real calculator, tracker and lifecycle monitor on the app's real state.
TEST_F(CoordinatorFixture, AViewInAWindowIsExposedOnceAfterStayingVisibleWhileTheAppIsActive) {
    // The view lies wholly inside the window, so once it is added its visible part is well above
    // the 0.5 threshold.
    auto window = platform::ui::Window::make(platform::ui::Rect{0, 0, 300, 300});
    auto adView = platform::ui::View::make(platform::ui::Rect{0, 0, 100, 100});
    const QORAdDisplayModel bound = model(std::nullopt);
    auto coordinator = makeCoordinator(true);
    // The coordinator owns the tracker and the monitor through attach. Callbacks that held it by
    // shared pointer would close a cycle and none of the three would be released.
    const std::weak_ptr<QORAdEventCoordinator> weak = coordinator;
    auto calculator = std::make_shared<QORVisibilityCalculator>(adView, coordinator->exposureConfig().minimumAlpha);
    auto tracker = std::make_shared<QORExposureTracker>(
        coordinator->exposureConfig(), std::make_shared<QORExposureObserver>(),
        [calculator] { return calculator->snapshot(); },
        [weak, bound] {
            if (const auto c = weak.lock()) c->onDisplay(bound);
        });
    auto monitor =
        std::make_shared<QORDisplayLifecycleMonitor>(std::make_shared<QORAppVisibilityObserver>(), [weak](bool active) {
            if (const auto c = weak.lock()) {
                c->onLifecycleActiveChanged(active);
            }
        });
    // Comes before the bind, because binding starts both the sampling and the lifecycle monitor.
    coordinator->attach(tracker, monitor);
    coordinator->onBind(bound);
    ASSERT_TRUE(coordinator->attachOpenMeasurement(adView, bound));
    EXPECT_EQ(om_.adapter->lastAdView, adView);
    const auto tick = [&] {
        clock_->advance(0.5);
        MainLoop::shared().drain();
    };

    // Three ticks would be enough for an exposure if the view were visible and active, so the
    // empty report below is not a matter of too little time.
    tick();
    tick();
    tick();
    EXPECT_TRUE(reporter_->lines.empty()) << "not in a window, and paused until attached";
    // Two separate steps: entering the window changes what the calculator sees, and the call after
    // it tells the coordinator, and through it the monitor, that the view is attached.
    window->addSubview(adView);
    coordinator->onViewAttachmentChanged(true);
    tick();
    tick();
    // The app resigns active before the second of visibility: the time gathered is lost.
    platform::Application::shared().setState(platform::ApplicationState::inactive);
    // Lets the state change take effect without moving the clock, so no visible time is added
    // before sampling is paused.
    MainLoop::shared().drain();
    tick();
    tick();
    tick();
    EXPECT_TRUE(reporter_->lines.empty());
    platform::Application::shared().setState(platform::ApplicationState::active);
    MainLoop::shared().drain();
    // The 0.5 s gathered before the pause does not count. These two ticks gather 0.5 s anew, and
    // the third reaches 1.0 s; had the earlier time been kept, the second tick would already have
    // fired.
    tick();
    tick();
    EXPECT_TRUE(reporter_->lines.empty());
    tick();
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
    // Another 2 s of visibility on a tracker that has fired adds neither a report nor a second
    // impression.
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"}) << "once";
    EXPECT_EQ(om_.adapter->sessions[0]->calls(), (Lines{"loaded", "impression"}));

    coordinator->onRecycle(std::nullopt);
    // Going inactive and active again would restart an auto-starting tracker through a live
    // monitor, so a tracker that stays stopped shows that the monitor no longer passes changes on.
    platform::Application::shared().setState(platform::ApplicationState::inactive);
    platform::Application::shared().setState(platform::ApplicationState::active);
    MainLoop::shared().drain();
    EXPECT_FALSE(tracker->isRunning()) << "the monitor stopped with the recycle";
}

}  // namespace
}  // namespace qor
