// Internal: stands behind every shown ad view and decides its display events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "qor/base/QORAdType.h"
#include "qor/base/QORExposureConfig.h"
#include "qor/base/QORLogLevel.h"
#include "qor/diagnostics/QORAdTraceStage.h"
#include "qor/diagnostics/QORMetricKey.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORActionThrottle.h"
#include "qor/display/QORAdDisplayStateMachine.h"
#include "qor/display/QORAdEventSink.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QOREventDeduplicator.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/reporting/QOROpenMeasurementController.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

// Stands behind every shown ad view: holds its display session, event guards, exposure tracker, lifecycle
// monitor and Open Measurement session, decides in a fixed order whether an exposure, click or close counts, and
// hands the events that do to its sink (normally a QORAdEventBridge). Main thread only.
//
// Exposure: same bound model, frequency (shows), state machine (the one owner of the decision), report policy,
// Open Measurement impression, trace and metric. Click: same model, throttle, frequency (clicks), state machine,
// report policy, trace and metric. Close: same model, state machine, deduplicator, report policy (the host
// delegate hears the close either way), trace, then tracking stops and measurement finishes.
class QORAdEventCoordinator final : public QORAdEventSink, public QORActionTrackingEventSink {
public:
    // `adTypeOverride`: the ad type written into traces, fixed for the coordinator's life.
    QORAdEventCoordinator(std::shared_ptr<QORAdEventSink> bridge, QORExposureConfig exposureConfig,
                          std::shared_ptr<QOREventDeduplicator> deduplicator,
                          std::shared_ptr<QORActionThrottle> actionThrottle, QORRequestContext context,
                          std::optional<QORAdType> adTypeOverride = std::nullopt);
    QORAdEventCoordinator(const QORAdEventCoordinator&) = delete;
    QORAdEventCoordinator& operator=(const QORAdEventCoordinator&) = delete;

    // Either may be absent.
    void attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor);

    // Starts a display session for the model (replacing any), finishing the measurement session still open,
    // forgetting the guards' history, starting sampling when the configuration auto-starts and the lifecycle
    // monitor. An exposure that already fired on the tracker stays fired until a recycle.
    void onBind(const QORAdDisplayModel& model);
    // Starts measurement for the bound model; false for another model or before a bind, else whether the ad may
    // show as far as measurement goes.
    bool attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView, const QORAdDisplayModel& model);

    void onViewAttachmentChanged(bool isAttached);
    void onHostVisibilityChanged(bool isVisible);
    // Active resumes sampling (and starts it when auto-starting); inactive pauses it, dropping the time gathered.
    void onLifecycleActiveChanged(bool active);
    // One extra sample between timer ticks.
    void onVisibilityCheck();
    // For a view about to be reused: measurement finished, tracker stopped and reset, monitor stopped, guards
    // forgotten; with a new model a fresh bound session, without one no session. Restarts nothing.
    void onRecycle(std::optional<QORAdDisplayModel> newModel);

    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    bool onClose(const QORAdDisplayModel& model) override;
    // Passed to the sink unchecked.
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override;
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;
    // Passed on when the sink takes action-tracking events; false otherwise.
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override;

    // A playback event of the bound model's video other than start, end and skip (the views report those
    // themselves): always forwarded to Open Measurement, then reported through the bridge when the report policy
    // tracks video events. True when reported.
    bool handleVideoEvent(const QORAdDisplayModel& model, QORVideoEvent event);
    // `durationMilliseconds` is handed to Open Measurement's video start unchanged.
    void forwardVideoEventToOpenMeasurement(QORVideoEvent event, std::int64_t durationMilliseconds);

    // The current display session, none before a bind.
    const QORAdDisplaySession* session() const { return stateMachine_ ? &stateMachine_->session() : nullptr; }
    const QORExposureConfig& exposureConfig() const { return exposureConfig_; }
    QOROpenMeasurementController& openMeasurementController() { return openMeasurementController_; }

private:
    // The model is the bound session's (same bid id).
    bool isBound(const QORAdDisplayModel& model) const;
    QORAdType resolvedAdType(const QORAdDisplayModel& model) const;
    void trace(const QORAdDisplayModel& model, QORAdTraceStage stage, const char* detail,
               std::optional<QORMetricKey> metric = std::nullopt) const;
    void frequencyLimited(const QORAdLoadDecision& decision, const std::string& reason, QORAdTraceStage stage) const;
    void log(QORLogLevel level, QORErrorModule module, const char* operation, std::string message) const;

    const std::shared_ptr<QORAdEventSink> bridge_;
    const QORExposureConfig exposureConfig_;
    const std::shared_ptr<QOREventDeduplicator> deduplicator_;
    const std::shared_ptr<QORActionThrottle> actionThrottle_;
    const QORRequestContext context_;
    const std::optional<QORAdType> adTypeOverride_;
    QOROpenMeasurementController openMeasurementController_;
    std::optional<QORAdDisplayStateMachine> stateMachine_;
    std::shared_ptr<QORExposureTracker> exposureTracker_;
    std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor_;
};

}  // namespace qor
