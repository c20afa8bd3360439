#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "qor/base/QORExposureConfig.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORActionThrottle.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QOREventDeduplicator.h"
#include "qor/platform/text/Uuid.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicyResolver.h"
#include "qor/video/QORVideoPlaybackStateMachine.h"

namespace qor {

// What every format's report coordinator does alike. One event coordinator per bound model owns the display's
// once-decisions: it alone says whether this exposure, click or close happened (its display session is where
// that is kept), and the format coordinator only tells its host what it let through. `Bridge` turns the events
// into reports and calls the format's delegate; `Model` is the format's display model (`displayModel` inside).
// The deduplicator and click throttle outlive the bindings and are emptied at each. Whether the bound show is over
// is kept here too: its failure, decided once (`endShowOnFailure`), or its end, told by whoever decides the
// format's finish or close (`endShow`). After either the show reports nothing and its host hears nothing more of
// it than its format's own end. One thing of the show may still come in: the outcome of a click it took while it
// ran (the deep link's result, the action's own tracking event), which the system's opener tells later. That
// outcome belongs to the click, which was billed: it is still reported, but its host hears nothing of it, an
// action failure included. Main thread; no lock.
template <class Bridge, class Model>
class QORReportCoordinatorBase : public QORAdEventSink, public QORActionTrackingEventSink {
public:
    QORReportCoordinatorBase(std::shared_ptr<Bridge> bridge, QORExposureConfig exposureConfig,
                             std::shared_ptr<QOREventDeduplicator> deduplicator,
                             std::shared_ptr<QORActionThrottle> actionThrottle, QORRequestContext context)
        : bridge_(std::move(bridge)),
          deduplicator_(std::move(deduplicator)),
          actionThrottle_(std::move(actionThrottle)),
          exposureConfig_(exposureConfig),
          context_(std::move(context)) {}
    QORReportCoordinatorBase(const QORReportCoordinatorBase&) = delete;
    QORReportCoordinatorBase& operator=(const QORReportCoordinatorBase&) = delete;

    // The tracker and monitor go to the current event coordinator (dropped without one); the callback, kept across
    // bindings and replaced by every call, hears whether the video should play.
    void attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor,
                std::function<void(bool)> onPlaybackActiveChanged) {
        if (displayCoordinator_) displayCoordinator_->attach(std::move(exposureTracker), std::move(lifecycleMonitor));
        onPlaybackActiveChanged_ = std::move(onPlaybackActiveChanged);
    }
    // False before a bind; else whether the ad may show as far as measurement goes.
    bool attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView) {
        if (!model_ || !displayCoordinator_) return false;
        return displayCoordinator_->attachOpenMeasurement(adView, model_->displayModel);
    }
    void onViewAttachmentChanged(bool isAttached) {
        if (displayCoordinator_) displayCoordinator_->onViewAttachmentChanged(isAttached);
    }
    void onHostVisibilityChanged(bool isVisible) {
        if (displayCoordinator_) displayCoordinator_->onHostVisibilityChanged(isVisible);
    }

    // True when the event coordinator took the exposure: the host hears it then, and only then.
    bool onDisplay(const QORAdDisplayModel& model) override {
        if (!showRunning() || !displayCoordinator_ || !displayCoordinator_->onDisplay(model)) return false;
        onExposed(*model_);
        return true;
    }
    // True when the click was reported; the host hears the clicks its format lets through.
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override {
        if (!showRunning() || !displayCoordinator_ || !displayCoordinator_->onClick(model, point)) return false;
        if (hearsClick()) bridge_->notifyClick(*model_, point);
        return true;
    }
    // The close report alone; a failed show may still be closed, an ended one not.
    bool onClose(const QORAdDisplayModel& model) override {
        return !showEnded_ && displayCoordinator_ && displayCoordinator_->onClose(model);
    }
    // A click's outcome: reported after the show's end too, as part of the click.
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override {
        if (displayCoordinator_) displayCoordinator_->onDeeplinkResult(model, success);
    }
    // The bridge's diagnostics, then the delegate while the show runs.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override {
        if (displayCoordinator_) displayCoordinator_->onActionFailed(model, error);
        if (showRunning()) bridge_->notifyActionFailure(*model_, error);
    }
    // A click's outcome, like the deep link's result.
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override {
        return displayCoordinator_ && displayCoordinator_->onActionTrackingEvent(model, event);
    }

    const std::optional<Model>& model() const { return model_; }
    // The bound show failed: its one failure was told, and nothing of the show is reported any more.
    bool showFailed() const { return showFailed_; }
    // The bound show ended (finished, closed or taken away): nothing of it is reported any more, its close included.
    bool showEnded() const { return showEnded_; }
    // Bound, and neither failed nor ended.
    bool showRunning() const { return model_ && !showFailed_ && !showEnded_; }
    // Told by the one that decides the format's finish or close, as it decides it. Until the next bind no
    // exposure, click, close or video event of the show is reported, and no failure of it is told.
    void endShow() {
        if (model_) showEnded_ = true;
    }
    const std::shared_ptr<QORAdEventCoordinator>& displayCoordinator() const { return displayCoordinator_; }
    const std::shared_ptr<Bridge>& bridge() const { return bridge_; }

protected:
    ~QORReportCoordinatorBase() override = default;

    // An accepted exposure of the bound model.
    virtual void onExposed(const Model& model) = 0;
    // Whether the host hears an accepted click.
    virtual bool hearsClick() { return true; }

    // The show's failure, decided once: the format tells its host only when this answers true. From then on no
    // exposure, click or video tracking event of the show is reported.
    bool endShowOnFailure() { return showRunning() && !std::exchange(showFailed_, true); }

    // The previous measurement session finishes, the guards forget, and a new event coordinator is bound to the
    // model's display model. Nothing is attached or started.
    void bindDisplay(const Model& model) {
        if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
        model_ = model;
        showFailed_ = false;
        showEnded_ = false;
        deduplicator_->reset();
        actionThrottle_->reset();
        auto coordinator =
            std::make_shared<QORAdEventCoordinator>(bridge_, exposureConfig_, deduplicator_, actionThrottle_, context_);
        coordinator->onBind(model_->displayModel);
        displayCoordinator_ = std::move(coordinator);
    }
    // Back to unbound: the event coordinator forgets its session and goes, with the model; the guards forget.
    void releaseDisplay() {
        if (displayCoordinator_) displayCoordinator_->onRecycle(std::nullopt);
        displayCoordinator_.reset();
        model_.reset();
        showFailed_ = false;
        showEnded_ = false;
        deduplicator_->reset();
        actionThrottle_->reset();
    }
    // A new playback session for the bid, prepared.
    static QORVideoPlaybackStateMachine preparedPlayback(const std::string& bidId) {
        QORVideoPlaybackStateMachine machine(QORVideoPlaybackSession{.sessionId = platform::Uuid::random().uuidString(),
                                                                     .bidId = bidId,
                                                                     .state = QORVideoPlaybackState::idle,
                                                                     .hasStarted = false,
                                                                     .hasCompleted = false,
                                                                     .hasSkipped = false,
                                                                     .hasClosed = false,
                                                                     .lastError = std::nullopt});
        machine.markPrepared();
        return machine;
    }
    void tellPlaybackActive(bool active) {
        if (onPlaybackActiveChanged_) onPlaybackActiveChanged_(active);
    }
    void forwardToOpenMeasurement(QORVideoEvent event, std::int64_t durationMilliseconds) {
        if (displayCoordinator_) displayCoordinator_->forwardVideoEventToOpenMeasurement(event, durationMilliseconds);
    }
    // A playback event other than start, end and skip (those have their own paths): always measured, reported as
    // the placement's report policy says.
    template <class Video>
    void reportVideoTrackingEvent(const Video& video, const QORAdDisplayModel& policyModel, QORVideoEvent event) {
        if (!showRunning()) return;
        if (event == QORVideoEvent::start || event == QORVideoEvent::end || event == QORVideoEvent::skip) return;
        forwardToOpenMeasurement(event, video.videoAsset.duration.value_or(0));
        const auto& decision = policyModel.strategyDecision;
        if (QORReportPolicyResolver::shouldTrack(trackingEvent(event), decision ? &*decision : nullptr)) {
            (void)bridge_->onVideoTrackingEvent(video, event);
        }
    }

    const std::shared_ptr<Bridge> bridge_;
    const std::shared_ptr<QOREventDeduplicator> deduplicator_;
    const std::shared_ptr<QORActionThrottle> actionThrottle_;
    const QORExposureConfig exposureConfig_;
    const QORRequestContext context_;
    std::shared_ptr<QORAdEventCoordinator> displayCoordinator_;
    std::optional<Model> model_;

private:
    std::function<void(bool)> onPlaybackActiveChanged_;
    bool showFailed_ = false;
    bool showEnded_ = false;
};

// Only an explicit false in the placement's report policy switches video reports off.
inline bool videoReportsEnabled(const QORAdDisplayModel& model) {
    const auto& decision = model.strategyDecision;
    return !decision || decision->reportPolicy.enableVideoEvents.value_or(true);
}

}  // namespace qor
