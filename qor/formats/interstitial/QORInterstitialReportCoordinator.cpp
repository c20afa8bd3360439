#include "qor/formats/interstitial/QORInterstitialReportCoordinator.h"

#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Uuid.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicyResolver.h"

namespace qor {

namespace {

using InterstitialVideoState = QORVideoPlaybackState;

std::int64_t interstitialVideoDuration(const QORInterstitialDisplayModel& model) {
    return model.videoData ? model.videoData->videoAsset.duration.value_or(0) : 0;
}

}  // namespace

QORInterstitialReportCoordinator::QORInterstitialReportCoordinator(
    std::shared_ptr<QORInterstitialEventBridge> bridge, QORExposureConfig exposureConfig,
    std::shared_ptr<QOREventDeduplicator> deduplicator, std::shared_ptr<QORActionThrottle> actionThrottle,
    QORRequestContext context)
    : bridge_(std::move(bridge)),
      deduplicator_(std::move(deduplicator)),
      actionThrottle_(std::move(actionThrottle)),
      exposureConfig_(exposureConfig),
      context_(std::move(context)) {}

void QORInterstitialReportCoordinator::onBind(const QORInterstitialDisplayModel& model) {
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    model_ = model;
    session_ = std::make_shared<QORInterstitialDisplaySession>(platform::Uuid::random().lowerString(),
                                                               model.interstitialData.bidId);
    deduplicator_->reset();
    actionThrottle_->reset();
    auto coordinator = std::make_shared<QORAdEventCoordinator>(bridge_, exposureConfig_, deduplicator_,
                                                               actionThrottle_, context_);
    coordinator->onBind(model.displayModel);
    displayCoordinator_ = std::move(coordinator);
    if (!model.videoData) {
        videoPlaybackSession_.reset();
        return;
    }
    QORVideoPlaybackStateMachine machine(QORVideoPlaybackSession{.sessionId = platform::Uuid::random().uuidString(),
                                                                 .bidId = model.videoData->bidId,
                                                                 .state = InterstitialVideoState::idle,
                                                                 .hasStarted = false,
                                                                 .hasCompleted = false,
                                                                 .hasSkipped = false,
                                                                 .hasClosed = false,
                                                                 .lastError = std::nullopt});
    machine.markPrepared();
    videoPlaybackSession_ = std::move(machine);
}

void QORInterstitialReportCoordinator::attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                                              std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor,
                                              std::function<void(bool)> onPlaybackActiveChanged) {
    if (displayCoordinator_) displayCoordinator_->attach(std::move(exposureTracker), std::move(lifecycleMonitor));
    onPlaybackActiveChanged_ = std::move(onPlaybackActiveChanged);
}

bool QORInterstitialReportCoordinator::attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView) {
    if (!model_) return false;
    if (displayCoordinator_) return displayCoordinator_->attachOpenMeasurement(adView, model_->displayModel);
    return !model_->rawBid->omMeasurement.has_value();
}

void QORInterstitialReportCoordinator::onShown() {
    if (!model_) return;
    if (session_ && session_->markShown()) bridge_->notifyShow(*model_);
}

void QORInterstitialReportCoordinator::onViewAttachmentChanged(bool isAttached) {
    if (displayCoordinator_) displayCoordinator_->onViewAttachmentChanged(isAttached);
}

void QORInterstitialReportCoordinator::onHostVisibilityChanged(bool isVisible) {
    if (displayCoordinator_) displayCoordinator_->onHostVisibilityChanged(isVisible);
}

void QORInterstitialReportCoordinator::onLifecycleActiveChanged(bool exposureActive, bool playbackActive) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(exposureActive);
    if (onPlaybackActiveChanged_) onPlaybackActiveChanged_(playbackActive && shouldResumeVideo_);
}

void QORInterstitialReportCoordinator::requestVideoAutoPlayIfPossible() {
    if (!model_ || !model_->videoData || !model_->videoData->playbackConfig.autoplayEnabled) return;
    shouldResumeVideo_ = true;
    if (onPlaybackActiveChanged_) onPlaybackActiveChanged_(true);
}

void QORInterstitialReportCoordinator::setPlaybackActive(bool active) {
    shouldResumeVideo_ = active;
    if (onPlaybackActiveChanged_) onPlaybackActiveChanged_(active);
}

bool QORInterstitialReportCoordinator::onDisplay(const QORAdDisplayModel& model) {
    if (!model_ || !displayCoordinator_ || !displayCoordinator_->onDisplay(model)) return false;
    if (session_ && session_->markExposed()) bridge_->notifyExpose(*model_);
    return true;
}

bool QORInterstitialReportCoordinator::onClick(const QORAdDisplayModel& model,
                                               std::optional<platform::ui::Point> point) {
    if (!model_ || !displayCoordinator_ || !displayCoordinator_->onClick(model, point)) return false;
    if (session_ && session_->markClicked()) bridge_->notifyClick(*model_, point);
    return true;
}

bool QORInterstitialReportCoordinator::onClose(const QORAdDisplayModel& model) {
    return displayCoordinator_ && displayCoordinator_->onClose(model);
}

void QORInterstitialReportCoordinator::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    if (displayCoordinator_) bridge_->onDeeplinkResult(model, success);
}

void QORInterstitialReportCoordinator::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    if (displayCoordinator_) bridge_->onActionFailed(model, error);
    if (model_) bridge_->notifyActionFailure(*model_, error);
}

bool QORInterstitialReportCoordinator::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    if (!displayCoordinator_) return false;
    return bridge_->onActionTrackingEvent(model, event);
}

bool QORInterstitialReportCoordinator::onVideoStart(const QORVideoAdData& ad) { return bridge_->onVideoStart(ad); }

bool QORInterstitialReportCoordinator::onVideoEnd(const QORVideoAdData& ad) {
    const auto& decision = ad.displayModel->strategyDecision;
    if (decision && decision->reportPolicy.enableVideoEvents == false) return true;
    return bridge_->onVideoEnd(ad);
}

bool QORInterstitialReportCoordinator::onVideoSkip(const QORVideoAdData& ad) {
    const auto& decision = ad.displayModel->strategyDecision;
    if (decision && decision->reportPolicy.enableVideoEvents == false) return true;
    return bridge_->onVideoSkip(ad);
}

bool QORInterstitialReportCoordinator::videoReportAllowed() const {
    const auto& decision = model_->displayModel->strategyDecision;
    return !decision || decision->reportPolicy.enableVideoEvents != false;
}

void QORInterstitialReportCoordinator::forwardToOpenMeasurement(QORVideoEvent event) {
    if (displayCoordinator_ && model_) {
        displayCoordinator_->forwardVideoEventToOpenMeasurement(event, interstitialVideoDuration(*model_));
    }
}

void QORInterstitialReportCoordinator::onVideoReady() {
    if (model_ && videoPlaybackSession_) videoPlaybackSession_->markReady();
}

void QORInterstitialReportCoordinator::onVideoStart() {
    if (!model_ || !model_->videoData || !videoPlaybackSession_) return;
    const QORVideoPlaybackTransitionResult transition = videoPlaybackSession_->markPlaying();
    if (!transition.accepted) return;
    forwardToOpenMeasurement(QORVideoEvent::start);
    if (transition.shouldReportStart &&
        deduplicator_->markIfFirst(videoPlaybackSession_->session().sessionId, QORDisplayEventType::videoStart)) {
        if (videoReportAllowed()) bridge_->onVideoStart(*model_->videoData);
        bridge_->notifyVideoStart(*model_);
    }
    const QORVideoPlaybackConfig& playback = model_->videoData->playbackConfig;
    shouldResumeVideo_ = playback.resumeWhenVisible || playback.autoplayEnabled;
}

void QORInterstitialReportCoordinator::onVideoPaused() {
    if (model_ && videoPlaybackSession_) videoPlaybackSession_->markPaused();
}

void QORInterstitialReportCoordinator::onVideoCompleted() {
    if (!model_ || !model_->videoData || !videoPlaybackSession_) return;
    if (!videoPlaybackSession_->markCompleted()) return;
    forwardToOpenMeasurement(QORVideoEvent::end);
    if (deduplicator_->markIfFirst(videoPlaybackSession_->session().sessionId, QORDisplayEventType::videoEnd)) {
        if (videoReportAllowed()) bridge_->onVideoEnd(*model_->videoData);
        bridge_->notifyVideoComplete(*model_);
    }
}

void QORInterstitialReportCoordinator::onVideoFailed(const QORError& error) {
    if (!model_ || !videoPlaybackSession_) return;
    if (!videoPlaybackSession_->markFailed(error)) return;
    forwardToOpenMeasurement(QORVideoEvent::error);
    bridge_->notifyPlaybackFailure(*model_, error);
    QORLogger::shared().log(QORLogLevel::warning,
                            "interstitial video failed bid=" + model_->interstitialData.bidId +
                                " code=" + std::string(toString(error.code)),
                            QORErrorModule::sdk, "interstitialVideo", context_);
}

void QORInterstitialReportCoordinator::onVideoTrackingEvent(QORVideoEvent event) {
    if (event == QORVideoEvent::start || event == QORVideoEvent::end || event == QORVideoEvent::skip) return;
    if (!model_ || !model_->videoData) return;
    forwardToOpenMeasurement(event);
    const auto& decision = model_->displayModel->strategyDecision;
    if (QORReportPolicyResolver::shouldTrack(trackingEvent(event), decision ? &*decision : nullptr)) {
        const QORVideoAdData& video = *model_->videoData;
        bridge_->reporter()->reportVideoEvent(video.rawBid,
                                              video.displayModel->reportContext(QORAdType::interstitial), event);
    }
}

bool QORInterstitialReportCoordinator::onUserClose() {
    if (!model_ || !session_) return false;
    if (!session_->markCloseReported()) return false;
    if (model_->videoData && videoPlaybackSession_) {
        const QORVideoPlaybackSession& playback = videoPlaybackSession_->session();
        const InterstitialVideoState s = playback.state;
        const bool running = playback.hasStarted && !playback.hasCompleted && !playback.hasClosed &&
                             !playback.hasSkipped &&
                             (s == InterstitialVideoState::prepared || s == InterstitialVideoState::ready ||
                              s == InterstitialVideoState::playing || s == InterstitialVideoState::paused);
        if (running && videoPlaybackSession_->markSkipped() &&
            deduplicator_->markIfFirst(playback.sessionId, QORDisplayEventType::videoSkip)) {
            forwardToOpenMeasurement(QORVideoEvent::skip);
            if (videoReportAllowed()) bridge_->onVideoSkip(*model_->videoData);
            bridge_->notifyVideoSkip(*model_);
        }
    }
    if (displayCoordinator_) (void)displayCoordinator_->onClose(model_->displayModel);
    (void)bridge_->onUserClose(*model_);
    setPlaybackActive(false);
    return session_->markFinished(QORInterstitialFinishReason::closedByUser);
}

bool QORInterstitialReportCoordinator::endDisplay(QORInterstitialFinishReason reason) {
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    setPlaybackActive(false);
    return session_->markFinished(reason);
}

bool QORInterstitialReportCoordinator::onAutoClose() {
    if (!model_ || !session_) return false;
    return endDisplay(QORInterstitialFinishReason::autoClosed);
}

bool QORInterstitialReportCoordinator::onDismissed() {
    if (!session_) return false;
    return endDisplay(QORInterstitialFinishReason::dismissed);
}

void QORInterstitialReportCoordinator::onRecycle() {
    setPlaybackActive(false);
    if (displayCoordinator_) displayCoordinator_->onRecycle(std::nullopt);
    displayCoordinator_.reset();
    session_.reset();
    model_.reset();
    videoPlaybackSession_.reset();
    deduplicator_->reset();
    actionThrottle_->reset();
}

}  // namespace qor
