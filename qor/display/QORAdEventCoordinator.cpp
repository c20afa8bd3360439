/*
 * Decides which events of one display count and hands the accepted ones to the bridge. Display,
 * click, close and video events are refused until onBind or onRecycle has set up a session for
 * their bid. A display passes the frequency limit and then the state machine; a click passes the
 * throttle before both; a close passes the state machine and the deduplicator. The report policy
 * then settles whether an accepted event is reported. Binding starts the attached trackers, and
 * closing or recycling ends the measurement.
 */
#include "qor/display/QORAdEventCoordinator.h"

#include <string>
#include <utility>

#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/strategy/QORReportPolicyResolver.h"
#include "qor/strategy/QORStrategyDiagnostics.h"

namespace qor {

namespace {

// Only an explicit false in the decision's report policy keeps an event from being reported.
bool reportWanted(const QORAdDisplayModel& model, std::optional<bool> QORReportPolicy::*flag) {
    // With no decision, or with a flag left unset, the answer is yes. The member pointer lets
    // exposure, click and close share this one rule.
    return !model.strategyDecision || (model.strategyDecision->reportPolicy.*flag).value_or(true);
}

}  // namespace

// The bridge, the deduplicator and the throttle must not be null, since they are used without a
// check. The exposure tracker and the lifecycle monitor are optional: they arrive through attach
// and are tested before use.
QORAdEventCoordinator::QORAdEventCoordinator(std::shared_ptr<QORAdEventSink> bridge, QORExposureConfig exposureConfig,
                                             std::shared_ptr<QOREventDeduplicator> deduplicator,
                                             std::shared_ptr<QORActionThrottle> actionThrottle,
                                             QORRequestContext context, std::optional<QORAdType> adTypeOverride)
    : bridge_(std::move(bridge)),
      exposureConfig_(exposureConfig),
      deduplicator_(std::move(deduplicator)),
      actionThrottle_(std::move(actionThrottle)),
      context_(std::move(context)),
      adTypeOverride_(adTypeOverride) {}

void QORAdEventCoordinator::attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                                   std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor) {
    // Attach before onBind, because that is where the lifecycle monitor is started; one attached
    // later waits for the next bind.
    exposureTracker_ = std::move(exposureTracker);
    lifecycleMonitor_ = std::move(lifecycleMonitor);
}

// ---- Binding, lifecycle and measurement ---------------------------------------------------------------------

void QORAdEventCoordinator::onBind(const QORAdDisplayModel& model) {
    // Ends the measurement of the previous display before its session is replaced.
    openMeasurementController_.finish();
    stateMachine_.emplace(QORAdDisplaySession::make(model));
    stateMachine_->markBound();
    const std::string sessionId = stateMachine_->session().sessionId;
    // Clears what the previous display left in both helpers, so the new session starts with no
    // remembered close or click.
    deduplicator_->reset();
    actionThrottle_->reset();
    // Without autoStart, binding leaves the exposure tracker alone.
    if (exposureConfig_.autoStart && exposureTracker_) exposureTracker_->start();
    // Publishes its first flag at once.
    if (lifecycleMonitor_) lifecycleMonitor_->start();
    log(QORLogLevel::debug, QORErrorModule::sdk, "displayBind",
        "display bind session=" + sessionId + " bid=" + model.bidId);
}

bool QORAdEventCoordinator::attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView,
                                                  const QORAdDisplayModel& model) {
    // Measurement can start only once the model is bound; a model with a different bid id is
    // turned away.
    if (!isBound(model)) return false;
    return openMeasurementController_.start(adView, model.rawBid->omMeasurement, model.videoAsset.has_value());
}

void QORAdEventCoordinator::onViewAttachmentChanged(bool isAttached) {
    if (lifecycleMonitor_) lifecycleMonitor_->setAttachedToWindow(isAttached);
}

void QORAdEventCoordinator::onHostVisibilityChanged(bool isVisible) {
    if (lifecycleMonitor_) lifecycleMonitor_->setHostVisible(isVisible);
}

void QORAdEventCoordinator::onLifecycleActiveChanged(bool active) {
    if (!exposureTracker_) return;
    if (!active) {
        // Paused, not stopped, so that resume can pick it up when the display becomes active
        // again.
        exposureTracker_->pause();
        return;
    }
    exposureTracker_->resume();
    // Covers a tracker that resume did not set running. Without autoStart it stays as it is.
    if (exposureConfig_.autoStart && !exposureTracker_->isRunning()) exposureTracker_->start();
}

void QORAdEventCoordinator::onVisibilityCheck() {
    if (exposureTracker_) exposureTracker_->evaluate(platform::Date::now());
}

void QORAdEventCoordinator::onRecycle(std::optional<QORAdDisplayModel> newModel) {
    openMeasurementController_.finish();
    if (exposureTracker_) {
        // Recycling needs both calls, while a close just stops the tracker: the view is about to
        // show something else, so its progress has to go too.
        exposureTracker_->stop();
        exposureTracker_->reset();
    }
    if (lifecycleMonitor_) lifecycleMonitor_->stop();
    deduplicator_->reset();
    actionThrottle_->reset();
    // With no next model the state machine is removed, and isBound answers false for every model
    // until the next bind or a recycling with a model.
    if (!newModel) {
        stateMachine_.reset();
        return;
    }
    // Recycling before any bind has no session to replace, so one is made first. It takes a copy
    // of the model because the next line moves the original away.
    if (!stateMachine_) stateMachine_.emplace(QORAdDisplaySession::make(*newModel));
    stateMachine_->markRecycled(std::move(*newModel));
    // The session has gone from recycled to bound, so the new model can be exposed, clicked and
    // closed without a separate onBind.
    stateMachine_->markBound();
}

void QORAdEventCoordinator::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    // Forwarded without the binding check, so a result that arrives after a close or for an
    // earlier model still gets through.
    bridge_->onDeeplinkResult(model, success);
}

void QORAdEventCoordinator::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    // Like the deep-link result, this needs no bound model.
    bridge_->onActionFailed(model, error);
}

bool QORAdEventCoordinator::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    // The bridge is known here just as an event sink; action tracking is a separate interface that
    // it may or may not have. Without it the answer is false.
    auto* const sink = dynamic_cast<QORActionTrackingEventSink*>(bridge_.get());
    return sink != nullptr && sink->onActionTrackingEvent(model, event);
}

bool QORAdEventCoordinator::handleVideoEvent(const QORAdDisplayModel& model, QORVideoEvent event) {
    if (!isBound(model)) return false;
    // Start, end and skip are turned away before anything is measured or reported.
    if (event == QORVideoEvent::start || event == QORVideoEvent::end || event == QORVideoEvent::skip) return false;
    // In milliseconds; 0 when there is no video asset or its duration is unknown.
    const std::int64_t duration = model.videoAsset ? model.videoAsset->duration.value_or(0) : 0;
    // Comes before the policy check, so measurement hears of the event even if its report is
    // refused below.
    forwardVideoEventToOpenMeasurement(event, duration);
    const QORAdLoadDecision* decision = model.strategyDecision ? &*model.strategyDecision : nullptr;
    if (!QORReportPolicyResolver::shouldTrack(trackingEvent(event), decision)) return false;
    auto* const bridge = dynamic_cast<QORAdEventBridge*>(bridge_.get());
    // Video reports exist only on the concrete bridge; any other sink gives false. That means "not
    // reported" and not "ignored", since measurement has already been told.
    return bridge != nullptr && bridge->reportVideoEvent(model, event);
}

void QORAdEventCoordinator::forwardVideoEventToOpenMeasurement(QORVideoEvent event, std::int64_t durationMilliseconds) {
    QOROpenMeasurementController& om = openMeasurementController_;
    switch (event) {
        case QORVideoEvent::start: om.videoStart(durationMilliseconds); break;
        case QORVideoEvent::firstQuartile: om.firstQuartile(); break;
        case QORVideoEvent::midpoint: om.midpoint(); break;
        case QORVideoEvent::thirdQuartile: om.thirdQuartile(); break;
        case QORVideoEvent::end: om.complete(); break;
        case QORVideoEvent::skip: om.skipped(); break;
        case QORVideoEvent::error: om.error(); break;
        // Mute and unmute are passed on as volume changes, to 0 and to 1.
        case QORVideoEvent::mute: om.volumeChange(0.0F); break;
        case QORVideoEvent::unmute: om.volumeChange(1.0F); break;
        case QORVideoEvent::pause: om.pause(); break;
        case QORVideoEvent::resume: om.resume(); break;
    }
}

// ---- Exposure, click and close ----------------------------------------------------------------------------------

bool QORAdEventCoordinator::onDisplay(const QORAdDisplayModel& model) {
    if (!isBound(model)) return false;
    // Frequency comes first: a show the state machine then refuses as a duplicate has still been counted.
    if (const auto& decision = model.strategyDecision) {
        const QORFrequencyResult frequency = QORFrequencyController::shared()->checkAndRecordShow(
            decision->mediaSiteId, decision->frequencyPolicy, platform::Date::now());
        // Returns before the state machine is touched: the session stays as it was, and a later
        // display can still be exposed.
        if (frequency.limited) {
            frequencyLimited(*decision, frequency.reason, QORAdTraceStage::exposure);
            return false;
        }
    }
    // The answer can be ignored: where this step is refused, after a click or a close, markExposed
    // refuses as well.
    stateMachine_->markVisibleCandidate();
    // The one decision that this display is exposed now; the format coordinators and sessions follow it.
    if (!stateMachine_->markExposed()) {
        // Also reached by a first exposure that comes after a click or a close, not just by a
        // repeated one.
        log(QORLogLevel::debug, QORErrorModule::sdk, "displayExposure", "skip duplicate exposure bid=" + model.bidId);
        return false;
    }
    // The session already counts as exposed; the policy affects just the bridge call. With the
    // flag off the bridge is not called at all, so a delegate behind it does not hear of the
    // exposure either, unlike with a close.
    if (reportWanted(model, &QORReportPolicy::enableExposure)) {
        bridge_->onDisplay(model);
    } else {
        log(QORLogLevel::info, QORErrorModule::report, "displayExposure",
            "track skip reason=report_policy_disabled event=show bid=" + model.bidId);
    }
    // Measurement sees the impression even when its report is switched off.
    openMeasurementController_.impression();
    trace(model, QORAdTraceStage::exposure, "exposure fired from coordinator", QORMetricKey::show);
    log(QORLogLevel::info, QORErrorModule::sdk, "displayExposure", "exposure fired bid=" + model.bidId);
    return true;
}

bool QORAdEventCoordinator::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    if (!isBound(model)) return false;
    // One time for the throttle, the frequency check and the session, so that all three agree on
    // when the click happened.
    const platform::Date now = platform::Date::now();
    const auto& decision = model.strategyDecision;
    std::optional<double> interval;
    if (decision && decision->displayPolicy.clickThrottleMs) {
        // Converts to seconds as a floating-point number: 500 ms becomes 0.5, which a whole-number
        // division would turn into 0. Without a setting the throttle receives no interval.
        interval = static_cast<double>(*decision->displayPolicy.clickThrottleMs) / 1000.0;
    }
    // The throttle records the click before the frequency check: a click the frequency limit refuses still starts
    // a new interval.
    if (!actionThrottle_->shouldAllowClick(stateMachine_->session().sessionId, now, interval)) {
        trace(model, QORAdTraceStage::click, "action throttle blocked click");
        log(QORLogLevel::debug, QORErrorModule::sdk, "displayClick", "click throttled bid=" + model.bidId);
        return false;
    }
    // Counted before the state machine looks: a click after the close is refused below but already counted.
    if (decision) {
        const QORFrequencyResult frequency = QORFrequencyController::shared()->checkAndRecordClick(
            decision->mediaSiteId, decision->frequencyPolicy, now);
        // The session keeps its state and its last click time, because markClicked has not run
        // yet.
        if (frequency.limited) {
            frequencyLimited(*decision, frequency.reason, QORAdTraceStage::click);
            return false;
        }
    }
    // For a bound model this refuses a click after the close; repeated clicks before it are
    // accepted.
    if (!stateMachine_->markClicked(now)) {
        trace(model, QORAdTraceStage::click, "state machine blocked duplicate click");
        return false;
    }
    // As with the exposure, a switched-off report also keeps the click from a delegate behind the
    // bridge.
    if (reportWanted(model, &QORReportPolicy::enableClick)) {
        bridge_->onClick(model, point);
    } else {
        log(QORLogLevel::info, QORErrorModule::report, "displayClick",
            "track skip reason=report_policy_disabled event=click bid=" + model.bidId);
    }
    trace(model, QORAdTraceStage::click, "click fired from coordinator", QORMetricKey::click);
    return true;
}

bool QORAdEventCoordinator::onClose(const QORAdDisplayModel& model) {
    if (!isBound(model)) return false;
    // Comes first, so from here on the session refuses clicks and exposures, even if the
    // deduplicator stops this close below.
    if (!stateMachine_->markClosed()) {
        log(QORLogLevel::debug, QORErrorModule::sdk, "displayClose", "skip duplicate close bid=" + model.bidId);
        return false;
    }
    // A second guard, keyed by session id and event type; it forgets its marks on each bind and
    // recycling.
    if (!deduplicator_->markIfFirst(stateMachine_->session().sessionId, QORDisplayEventType::close)) {
        trace(model, QORAdTraceStage::close, "deduplicator blocked close");
        return false;
    }
    const bool report = reportWanted(model, &QORReportPolicy::enableClose);
    // Passing the close on without its report needs the two-argument onClose, which the general
    // sink does not offer. Any other sink is therefore called just when the report is wanted.
    if (auto* const bridge = dynamic_cast<QORAdEventBridge*>(bridge_.get())) {
        // The host delegate hears the close even when its report is switched off.
        bridge->onClose(model, report);
    } else if (report) {
        bridge_->onClose(model);
    }
    if (!report) {
        log(QORLogLevel::info, QORErrorModule::report, "displayClose",
            "track skip reason=report_policy_disabled event=close bid=" + model.bidId);
    }
    trace(model, QORAdTraceStage::close, "close fired from coordinator");
    // Reached by an accepted close whether or not it was reported. It follows the bridge call, so
    // tracker and measurement are still in place while the reporter and the delegate run.
    if (exposureTracker_) exposureTracker_->stop();
    openMeasurementController_.finish();
    return true;
}

// ---- Helpers --------------------------------------------------------------------------------------------------

bool QORAdEventCoordinator::isBound(const QORAdDisplayModel& model) const {
    // Compares bid ids alone, so two models with the same bid id count as the same display. Before
    // a bind there is no state machine, and the answer is false.
    return stateMachine_ && stateMachine_->session().model.bidId == model.bidId;
}

QORAdType QORAdEventCoordinator::resolvedAdType(const QORAdDisplayModel& model) const {
    // The most specific source wins: an override of video beats a decision for splash, and the
    // video asset is looked at only when there is neither override nor decision.
    if (adTypeOverride_) return *adTypeOverride_;
    if (model.strategyDecision) return model.strategyDecision->adType;
    return model.videoAsset ? QORAdType::video : QORAdType::native;
}

void QORAdEventCoordinator::trace(const QORAdDisplayModel& model, QORAdTraceStage stage, const char* detail,
                                  std::optional<QORMetricKey> metric) const {
    QORAdTracker& tracker = QORAdTracker::shared();
    // The metric counts only while tracing is on.
    if (!tracker.isEnabled()) return;
    // The bid id and the imp id go where frequencyLimited passes the trace id and the request id,
    // and the imp id also fills the place of the media site id.
    tracker.record(model.bidId, model.impId, resolvedAdType(model), model.impId, stage, detail, metric);
}

void QORAdEventCoordinator::frequencyLimited(const QORAdLoadDecision& decision, const std::string& reason,
                                             QORAdTraceStage stage) const {
    const QORRequestContext& request = decision.requestContext;
    // Carries the request id and trace id of the load decision, so that the error can be matched
    // with the load it came from. The limit's reason and the media site id go into the detail
    // text.
    const QORError error(QORErrorCode::strategyFrequencyLimited,
                         QORErrorContext{.module = QORErrorModule::sdk,
                                         .operation = "displayFrequency",
                                         .statusCode = std::nullopt,
                                         .requestId = request.requestId,
                                         .traceId = request.traceId,
                                         .underlyingErrorDescription = std::nullopt},
                         "策略频控命中",
                         "strategy frequency limited reason=" + reason + " mediaSiteId=" + decision.mediaSiteId,
                         QORErrorDomain::sdk, QORErrorLevel::error, QORErrorStage::strategyFrequencyLimited);
    QORAdTracker& tracker = QORAdTracker::shared();
    // Traced while tracing is on; the event recorder keeps the error by its own switch.
    tracker.recordError(request.traceId, request.requestId, decision.adType, decision.mediaSiteId, error);
    // The stage is that of the refused event, exposure or click, so the trace shows where the
    // display was held back.
    tracker.record(request.traceId, request.requestId, decision.adType, decision.mediaSiteId, stage,
                   "frequency_limited reason=" + reason);
    QORStrategyDiagnostics::shared().recordError(decision.mediaSiteId, decision.adType, error);
}

void QORAdEventCoordinator::log(QORLogLevel level, QORErrorModule module, const char* operation,
                                std::string message) const {
    // Uses the coordinator's own context from the constructor, not the request context of a
    // decision.
    QORLogger::shared().log(level, std::move(message), module, operation, context_);
}

}  // namespace qor
