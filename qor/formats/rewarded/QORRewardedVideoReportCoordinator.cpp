#include "qor/formats/rewarded/QORRewardedVideoReportCoordinator.h"

#include <string>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Uuid.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicyResolver.h"

namespace qor {

namespace {

// Only an explicit false in the placement's report policy switches a report off; the host hears the event anyway.
bool rewardedVideoEventsEnabled(const QORRewardedVideoDisplayModel& model) {
    const auto& decision = model.displayModel->strategyDecision;
    return !decision || decision->reportPolicy.enableVideoEvents.value_or(true);
}

bool rewardedRewardReportEnabled(const QORRewardedVideoDisplayModel& model) {
    const auto& decision = model.displayModel->strategyDecision;
    return !decision || decision->reportPolicy.enableReward.value_or(true);
}

}  // namespace

QORRewardedVideoReportCoordinator::QORRewardedVideoReportCoordinator(
    std::shared_ptr<QORRewardedVideoEventBridge> bridge, QORExposureConfig exposureConfig,
    std::shared_ptr<QOREventDeduplicator> deduplicator, std::shared_ptr<QORActionThrottle> actionThrottle,
    std::shared_ptr<QORRewardedVideoRewardController> rewardController, QORRequestContext context)
    : bridge_(std::move(bridge)),
      deduplicator_(std::move(deduplicator)),
      actionThrottle_(std::move(actionThrottle)),
      exposureConfig_(std::move(exposureConfig)),
      context_(std::move(context)),
      rewardController_(std::move(rewardController)) {}

void QORRewardedVideoReportCoordinator::setPlaybackActive(bool active) {
    if (onPlaybackActiveChanged_) onPlaybackActiveChanged_(active);
}

void QORRewardedVideoReportCoordinator::forwardToOpenMeasurement(QORVideoEvent event) {
    if (!displayCoordinator_ || !model_) return;
    displayCoordinator_->forwardVideoEventToOpenMeasurement(event,
                                                            model_->videoData.videoAsset.duration.value_or(0));
}

void QORRewardedVideoReportCoordinator::onBind(const QORRewardedVideoDisplayModel& model) {
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    model_ = model;
    QORRewardedVideoStateMachine machine(QORRewardedVideoSession{platform::Uuid::random().lowerString(),
                                                                 model.rewardedData.bidId,
                                                                 QORRewardedVideoState::idle,
                                                                 false, false, false, false, false, false,
                                                                 std::nullopt});
    machine.markLoaded();
    stateMachine_ = std::move(machine);
    deduplicator_->reset();
    actionThrottle_->reset();
    displayCoordinator_ = std::make_shared<QORAdEventCoordinator>(bridge_, exposureConfig_, deduplicator_,
                                                                  actionThrottle_, context_);
    displayCoordinator_->onBind(model.displayModel);
    QORVideoPlaybackStateMachine playback(QORVideoPlaybackSession{platform::Uuid::random().uuidString(),
                                                                  model.videoData.bidId,
                                                                  QORVideoPlaybackState::idle,
                                                                  false, false, false, false, std::nullopt});
    playback.markPrepared();
    playbackSession_ = std::move(playback);
    bridge_->notifyVideoCached(model);
}

bool QORRewardedVideoReportCoordinator::attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView) {
    if (!model_) return false;
    if (displayCoordinator_) return displayCoordinator_->attachOpenMeasurement(adView, model_->displayModel);
    return !model_->rawBid->omMeasurement.has_value();
}

void QORRewardedVideoReportCoordinator::attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                                               std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor,
                                               std::function<void(bool)> onPlaybackActiveChanged) {
    if (displayCoordinator_) displayCoordinator_->attach(std::move(exposureTracker), std::move(lifecycleMonitor));
    onPlaybackActiveChanged_ = std::move(onPlaybackActiveChanged);
}

void QORRewardedVideoReportCoordinator::onShown() {
    if (!model_ || !stateMachine_) return;
    if (stateMachine_->markShowing()) bridge_->notifyShow(*model_);
}

void QORRewardedVideoReportCoordinator::onViewAttachmentChanged(bool isAttached) {
    if (displayCoordinator_) displayCoordinator_->onViewAttachmentChanged(isAttached);
}

void QORRewardedVideoReportCoordinator::onHostVisibilityChanged(bool isVisible) {
    if (displayCoordinator_) displayCoordinator_->onHostVisibilityChanged(isVisible);
}

void QORRewardedVideoReportCoordinator::onLifecycleActiveChanged(bool active) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(active);
    setPlaybackActive(active && shouldResumeVideo_);
}

void QORRewardedVideoReportCoordinator::requestVideoAutoPlayIfPossible() {
    if (!model_ || !model_->videoData.playbackConfig.autoplayEnabled) return;
    shouldResumeVideo_ = true;
    setPlaybackActive(true);
}

bool QORRewardedVideoReportCoordinator::onDisplay(const QORAdDisplayModel& displayModel) {
    if (!model_ || !displayCoordinator_) return false;
    if (!displayCoordinator_->onDisplay(displayModel)) return false;
    bridge_->notifyExpose(*model_);
    return true;
}

bool QORRewardedVideoReportCoordinator::onClick(const QORAdDisplayModel& displayModel,
                                                std::optional<platform::ui::Point> point) {
    if (!model_ || !displayCoordinator_) return false;
    if (!displayCoordinator_->onClick(displayModel, point)) return false;
    bridge_->notifyClick(*model_, point);
    return true;
}

bool QORRewardedVideoReportCoordinator::onClose(const QORAdDisplayModel& displayModel) {
    return displayCoordinator_ && displayCoordinator_->onClose(displayModel);
}

void QORRewardedVideoReportCoordinator::onDeeplinkResult(const QORAdDisplayModel& displayModel, bool success) {
    if (displayCoordinator_) displayCoordinator_->onDeeplinkResult(displayModel, success);
}

void QORRewardedVideoReportCoordinator::onActionFailed(const QORAdDisplayModel& displayModel, const QORError& error) {
    if (displayCoordinator_) displayCoordinator_->onActionFailed(displayModel, error);
    if (model_) bridge_->notifyActionFailure(*model_, error);
}

bool QORRewardedVideoReportCoordinator::onActionTrackingEvent(const QORAdDisplayModel& displayModel,
                                                              QORTrackingEvent event) {
    return displayCoordinator_ && displayCoordinator_->onActionTrackingEvent(displayModel, event);
}

void QORRewardedVideoReportCoordinator::onVideoReady() {
    if (playbackSession_) playbackSession_->markReady();
}

void QORRewardedVideoReportCoordinator::onVideoPaused() {
    if (playbackSession_) playbackSession_->markPaused();
}

void QORRewardedVideoReportCoordinator::onVideoStart() {
    if (!model_ || !playbackSession_) return;
    const QORVideoPlaybackTransitionResult step = playbackSession_->markPlaying();
    if (!step.accepted) return;
    forwardToOpenMeasurement(QORVideoEvent::start);
    if (stateMachine_) stateMachine_->markPlaying();
    if (step.shouldReportStart &&
        deduplicator_->markIfFirst(playbackSession_->session().sessionId, QORDisplayEventType::videoStart)) {
        if (rewardedVideoEventsEnabled(*model_)) bridge_->onVideoStart(model_->videoData);
        bridge_->notifyVideoStart(*model_);
    }
    const QORVideoPlaybackConfig& config = model_->videoData.playbackConfig;
    shouldResumeVideo_ = config.resumeWhenVisible || config.autoplayEnabled;
}

void QORRewardedVideoReportCoordinator::onVideoCompleted() {
    if (!model_ || !playbackSession_) return;
    if (!playbackSession_->markCompleted()) return;
    forwardToOpenMeasurement(QORVideoEvent::end);
    if (stateMachine_) stateMachine_->markCompleted();
    if (deduplicator_->markIfFirst(playbackSession_->session().sessionId, QORDisplayEventType::videoEnd)) {
        if (rewardedVideoEventsEnabled(*model_)) bridge_->onVideoEnd(model_->videoData);
        bridge_->notifyVideoComplete(*model_);
    }
    grantRewardIfNeeded();
}

bool QORRewardedVideoReportCoordinator::grantRewardIfNeeded() {
    if (!model_ || !stateMachine_ || !stateMachine_->session().hasCompleted) return false;
    const QORRewardedVideoAdData& data = model_->rewardedData;
    const bool qualifies =
        model_->usesSDKV2LocalRewardContract() ||
        (data.rewardOnVideoComplete && (!data.maxRewardPerSession || *data.maxRewardPerSession >= 1));
    if (!qualifies) return false;
    if (!stateMachine_->markRewardEligible()) return false;
    if (!rewardController_->grantRewardIfNeeded(stateMachine_->session().sessionId)) return false;
    if (!stateMachine_->markRewarded()) return false;
    return bridge_->deliverReward(*model_, rewardedRewardReportEnabled(*model_));
}

void QORRewardedVideoReportCoordinator::onVideoFailed(const QORError& error) {
    if (!model_) return;
    if (stateMachine_) stateMachine_->markFailed(error);
    forwardToOpenMeasurement(QORVideoEvent::error);
    bridge_->notifyPlaybackFailure(*model_, error);
    QORLogger::shared().log(QORLogLevel::warning,
                            "rewarded video failed bid=" + model_->rewardedData.bidId +
                                " code=" + std::string(toString(error.code)),
                            QORErrorModule::sdk, "rewardedVideo", context_);
}

void QORRewardedVideoReportCoordinator::onVideoTrackingEvent(QORVideoEvent event) {
    if (!model_ || event == QORVideoEvent::start || event == QORVideoEvent::end || event == QORVideoEvent::skip) {
        return;
    }
    forwardToOpenMeasurement(event);
    const auto& decision = model_->videoData.displayModel->strategyDecision;
    if (QORReportPolicyResolver::shouldTrack(trackingEvent(event), decision ? &*decision : nullptr)) {
        bridge_->reporter()->reportVideoEvent(model_->videoData.rawBid,
                                              model_->videoData.displayModel->reportContext(QORAdType::rewardedVideo),
                                              event);
    }
}

bool QORRewardedVideoReportCoordinator::canSkip() const {
    return stateMachine_ && !stateMachine_->session().hasCompleted;
}

bool QORRewardedVideoReportCoordinator::onSkip() {
    if (!model_ || !playbackSession_ || !stateMachine_) return false;
    if (!stateMachine_->markSkipped()) return false;
    if (!playbackSession_->markSkipped()) return true;
    if (deduplicator_->markIfFirst(playbackSession_->session().sessionId, QORDisplayEventType::videoSkip)) {
        forwardToOpenMeasurement(QORVideoEvent::skip);
        if (rewardedVideoEventsEnabled(*model_)) bridge_->onVideoSkip(model_->videoData);
        bridge_->notifyVideoSkip(*model_);
    }
    return true;
}

bool QORRewardedVideoReportCoordinator::onUserClose(bool skipIfNeeded) {
    if (!model_) return false;
    if (skipIfNeeded) (void)onSkip();
    if (!stateMachine_ || !stateMachine_->markClosed()) return false;
    if (displayCoordinator_) displayCoordinator_->onClose(model_->displayModel);
    bridge_->notifyClose(*model_);
    shouldResumeVideo_ = false;
    setPlaybackActive(false);
    bridge_->onFinish(*model_, QORRewardedVideoFinishReason::closedByUser);
    return true;
}

bool QORRewardedVideoReportCoordinator::onDismissed() {
    if (!model_) return false;
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    bridge_->onFinish(*model_, QORRewardedVideoFinishReason::dismissed);
    return true;
}

void QORRewardedVideoReportCoordinator::onRecycle() {
    shouldResumeVideo_ = false;
    setPlaybackActive(false);
    if (displayCoordinator_) displayCoordinator_->onRecycle(std::nullopt);
    displayCoordinator_.reset();
    model_.reset();
    playbackSession_.reset();
    stateMachine_.reset();
    deduplicator_->reset();
    actionThrottle_->reset();
}

}  // namespace qor
