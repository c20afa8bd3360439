#include "qor/video/QORVideoReportCoordinator.h"

#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Uuid.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicyResolver.h"

namespace qor {

using VideoState = QORVideoPlaybackState;

struct QORVideoReportCoordinator::VideoRow {
    QORDisplayEventType displayEvent;
    QORVideoEvent measurementEvent;
    bool (QORVideoEventBridge::*bridgeCall)(const QORVideoAdData&);
    const char* duplicateMessage;
    const char* policyMessage;
};

namespace {

// Only an explicit false in the placement's policy switches video events off.
bool videoEventsEnabled(const QORVideoAdData& ad) {
    const auto& decision = ad.displayModel->strategyDecision;
    return !decision || decision->reportPolicy.enableVideoEvents.value_or(true);
}

}  // namespace

QORVideoReportCoordinator::QORVideoReportCoordinator(std::shared_ptr<QORVideoEventBridge> bridge,
                                                     QORExposureConfig exposureConfig,
                                                     std::shared_ptr<QOREventDeduplicator> deduplicator,
                                                     std::shared_ptr<QORActionThrottle> actionThrottle,
                                                     ExposureGate exposureGate, QORRequestContext context)
    : bridge_(std::move(bridge)),
      deduplicator_(std::move(deduplicator)),
      actionThrottle_(std::move(actionThrottle)),
      context_(std::move(context)),
      exposureConfig_(std::move(exposureConfig)),
      exposureGate_(std::move(exposureGate)) {}

void QORVideoReportCoordinator::log(QORLogLevel level, QORErrorModule module, const char* operation,
                                    std::string message) const {
    QORLogger::shared().log(level, std::move(message), module, operation, context_);
}

void QORVideoReportCoordinator::onBind(const QORVideoAdData& model) {
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    model_ = model;
    QORVideoPlaybackStateMachine machine(QORVideoPlaybackSession{.sessionId = platform::Uuid::random().uuidString(),
                                                                 .bidId = model.bidId,
                                                                 .state = VideoState::idle,
                                                                 .hasStarted = false,
                                                                 .hasCompleted = false,
                                                                 .hasSkipped = false,
                                                                 .hasClosed = false,
                                                                 .lastError = std::nullopt});
    machine.markPrepared();
    playbackSession_ = std::move(machine);
    deduplicator_->reset();
    actionThrottle_->reset();
    displayCoordinator_ = std::make_shared<QORAdEventCoordinator>(bridge_, exposureConfig_, deduplicator_,
                                                                  actionThrottle_, context_);
    displayCoordinator_->onBind(model.displayModel);
    bridge_->notifyVideoCached(model);
    bridge_->notifyRender(model);
}

bool QORVideoReportCoordinator::attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView) {
    if (!model_ || !displayCoordinator_) return false;
    return displayCoordinator_->attachOpenMeasurement(adView, model_->displayModel);
}

void QORVideoReportCoordinator::attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                                       std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor,
                                       std::function<void(bool)> onPlaybackActiveChanged) {
    if (displayCoordinator_) displayCoordinator_->attach(std::move(exposureTracker), std::move(lifecycleMonitor));
    onPlaybackActiveChanged_ = std::move(onPlaybackActiveChanged);
}

void QORVideoReportCoordinator::onViewAttachmentChanged(bool isAttached) {
    if (displayCoordinator_) displayCoordinator_->onViewAttachmentChanged(isAttached);
}

void QORVideoReportCoordinator::onHostVisibilityChanged(bool isVisible) {
    if (displayCoordinator_) displayCoordinator_->onHostVisibilityChanged(isVisible);
}

void QORVideoReportCoordinator::onLifecycleActiveChanged(bool active) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(active);
    if (onPlaybackActiveChanged_) onPlaybackActiveChanged_(active && shouldResumePlaybackOnActive_);
}

void QORVideoReportCoordinator::requestAutoPlayIfPossible() {
    if (!model_ || !model_->playbackConfig.autoplayEnabled) return;
    shouldResumePlaybackOnActive_ = true;
    if (onPlaybackActiveChanged_) onPlaybackActiveChanged_(true);
}

void QORVideoReportCoordinator::onPlaybackReady() {
    if (playbackSession_) playbackSession_->markReady();
}

void QORVideoReportCoordinator::onPlaybackStart() {
    if (!model_ || !playbackSession_) return;
    if (playbackSession_->markPlaying().shouldReportStart) onVideoStart(*model_);
}

void QORVideoReportCoordinator::onPlaybackPaused() {
    if (playbackSession_) playbackSession_->markPaused();
}

void QORVideoReportCoordinator::onPlaybackCompleted() {
    if (!model_ || !playbackSession_) return;
    if (playbackSession_->markCompleted()) onVideoEnd(*model_);
}

void QORVideoReportCoordinator::onPlaybackSkip() {
    if (!model_ || !playbackSession_) return;
    if (playbackSession_->markSkipped()) onVideoSkip(*model_);
}

void QORVideoReportCoordinator::onPlaybackFailed(const QORError& error) {
    if (!model_ || !playbackSession_) return;
    if (!playbackSession_->markFailed(error)) return;
    forwardToOpenMeasurement(QORVideoEvent::error);
    bridge_->notifyPlaybackFailure(*model_, error);
    log(QORLogLevel::warning, QORErrorModule::sdk, "videoPlayback",
        "video playback failed bid=" + model_->bidId + " code=" + std::string(toString(error.code)));
}

void QORVideoReportCoordinator::onPlaybackCloseByUser() {
    if (model_) closeStep();
}

void QORVideoReportCoordinator::forwardToOpenMeasurement(QORVideoEvent event) {
    if (!displayCoordinator_ || !model_) return;
    displayCoordinator_->forwardVideoEventToOpenMeasurement(event, model_->videoAsset.duration.value_or(0));
}

void QORVideoReportCoordinator::onVideoTrackingEvent(QORVideoEvent event) {
    if (!model_ || event == QORVideoEvent::start || event == QORVideoEvent::end || event == QORVideoEvent::skip) return;
    forwardToOpenMeasurement(event);
    const auto& decision = model_->displayModel->strategyDecision;
    if (QORReportPolicyResolver::shouldTrack(trackingEvent(event), decision ? &*decision : nullptr)) {
        bridge_->onVideoTrackingEvent(*model_, event);
    }
}

bool QORVideoReportCoordinator::reportOnce(const QORVideoAdData& ad, const VideoRow& row) {
    if (!playbackSession_) return false;
    if (!deduplicator_->markIfFirst(playbackSession_->session().sessionId, row.displayEvent)) {
        log(QORLogLevel::debug, QORErrorModule::sdk, "videoEvent", row.duplicateMessage + ad.bidId);
        return false;
    }
    if (displayCoordinator_) {
        displayCoordinator_->forwardVideoEventToOpenMeasurement(row.measurementEvent, ad.videoAsset.duration.value_or(0));
    }
    if (!videoEventsEnabled(ad)) {
        log(QORLogLevel::info, QORErrorModule::report, "videoEvent", row.policyMessage + ad.bidId);
        return true;
    }
    return (bridge_.get()->*row.bridgeCall)(ad);
}

bool QORVideoReportCoordinator::onVideoStart(const QORVideoAdData& ad) {
    static const VideoRow row{QORDisplayEventType::videoStart, QORVideoEvent::start, &QORVideoEventBridge::onVideoStart,
                              "skip duplicate video start bid=",
                              "track skip reason=report_policy_disabled event=videoStart bid="};
    return reportOnce(ad, row);
}

bool QORVideoReportCoordinator::onVideoEnd(const QORVideoAdData& ad) {
    static const VideoRow row{QORDisplayEventType::videoEnd, QORVideoEvent::end, &QORVideoEventBridge::onVideoEnd,
                              "skip duplicate video end bid=",
                              "track skip reason=report_policy_disabled event=videoEnd bid="};
    return reportOnce(ad, row);
}

bool QORVideoReportCoordinator::onVideoSkip(const QORVideoAdData& ad) {
    static const VideoRow row{QORDisplayEventType::videoSkip, QORVideoEvent::skip, &QORVideoEventBridge::onVideoSkip,
                              "skip duplicate video skip bid=",
                              "track skip reason=report_policy_disabled event=videoSkip bid="};
    return reportOnce(ad, row);
}

bool QORVideoReportCoordinator::closeStep() {
    if (!playbackSession_ || !model_) return false;
    const auto& session = playbackSession_->session();
    const VideoState s = session.state;
    const bool unfinished = !session.hasCompleted && !session.hasSkipped && !session.hasClosed &&
                            (s == VideoState::prepared || s == VideoState::ready || s == VideoState::playing ||
                             s == VideoState::paused);
    if (unfinished && playbackSession_->markSkipped()) onVideoSkip(*model_);
    if (!playbackSession_->markClosed()) return false;
    if (displayCoordinator_) displayCoordinator_->onClose(model_->displayModel);
    shouldResumePlaybackOnActive_ = false;
    if (onPlaybackActiveChanged_) onPlaybackActiveChanged_(false);
    bridge_->notifyClose(*model_);
    return true;
}

bool QORVideoReportCoordinator::onDisplay(const QORAdDisplayModel& displayModel) {
    if (exposureGate_ && !exposureGate_(displayModel.bidId)) return false;
    return displayCoordinator_ && displayCoordinator_->onDisplay(displayModel);
}

bool QORVideoReportCoordinator::onClick(const QORAdDisplayModel& displayModel, std::optional<platform::ui::Point> point) {
    if (!model_ || !displayCoordinator_) return false;
    if (!displayCoordinator_->onClick(displayModel, point)) return false;
    bridge_->notifyClick(*model_, point);
    return true;
}

bool QORVideoReportCoordinator::onClose(const QORAdDisplayModel&) {
    if (!model_) return false;
    closeStep();
    return true;
}

void QORVideoReportCoordinator::onDeeplinkResult(const QORAdDisplayModel& displayModel, bool success) {
    if (displayCoordinator_) displayCoordinator_->onDeeplinkResult(displayModel, success);
}

void QORVideoReportCoordinator::onActionFailed(const QORAdDisplayModel& displayModel, const QORError& error) {
    if (displayCoordinator_) displayCoordinator_->onActionFailed(displayModel, error);
    if (model_) bridge_->notifyActionFailure(*model_, error);
}

bool QORVideoReportCoordinator::onActionTrackingEvent(const QORAdDisplayModel& displayModel, QORTrackingEvent event) {
    return displayCoordinator_ && displayCoordinator_->onActionTrackingEvent(displayModel, event);
}

void QORVideoReportCoordinator::onRecycle() {
    shouldResumePlaybackOnActive_ = false;
    if (onPlaybackActiveChanged_) onPlaybackActiveChanged_(false);
    if (displayCoordinator_) displayCoordinator_->onRecycle(std::nullopt);
    displayCoordinator_.reset();
    playbackSession_.reset();
    model_.reset();
    deduplicator_->reset();
    actionThrottle_->reset();
}

}  // namespace qor
