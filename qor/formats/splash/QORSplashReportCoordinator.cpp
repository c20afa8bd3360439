#include "qor/formats/splash/QORSplashReportCoordinator.h"

#include "qor/platform/text/Uuid.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicyResolver.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor {

QORSplashReportCoordinator::QORSplashReportCoordinator(std::shared_ptr<QORSplashEventBridge> bridge,
                                                       QORExposureConfig exposureConfig,
                                                       std::shared_ptr<QOREventDeduplicator> deduplicator,
                                                       std::shared_ptr<QORActionThrottle> actionThrottle,
                                                       QORRequestContext context)
    : bridge_(std::move(bridge)),
      deduplicator_(std::move(deduplicator)),
      actionThrottle_(std::move(actionThrottle)),
      exposureConfig_(exposureConfig),
      context_(std::move(context)) {}

bool QORSplashReportCoordinator::videoEventsTracked() const {
    if (!model_) return false;
    const auto& decision = model_->displayModel.strategyDecision;
    // Only an explicit false switches them off.
    return !decision || decision->reportPolicy.enableVideoEvents.value_or(true);
}

std::int64_t QORSplashReportCoordinator::videoDuration() const {
    if (!videoData_) return 0;
    return videoData_->videoAsset.duration.value_or(0);
}

void QORSplashReportCoordinator::onBind(const QORSplashDisplayModel& model) {
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    model_ = model;
    videoData_ = QORVideoDisplayModelMapper::map(model.displayModel, QORVideoPlaybackConfig{});
    session_ = std::make_shared<QORSplashDisplaySession>(platform::Uuid::random().lowerString(),
                                                         model.splashData.bidId);
    deduplicator_->reset();
    actionThrottle_->reset();
    auto coordinator = std::make_shared<QORAdEventCoordinator>(bridge_, exposureConfig_, deduplicator_,
                                                               actionThrottle_, context_);
    coordinator->onBind(model.displayModel);
    displayCoordinator_ = std::move(coordinator);
}

bool QORSplashReportCoordinator::attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView) {
    if (!model_) return false;
    if (displayCoordinator_) return displayCoordinator_->attachOpenMeasurement(adView, model_->displayModel);
    return !model_->rawBid->omMeasurement.has_value();
}

void QORSplashReportCoordinator::attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                                        std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor,
                                        std::function<void(bool)> onActiveChanged) {
    if (displayCoordinator_) displayCoordinator_->attach(std::move(exposureTracker), std::move(lifecycleMonitor));
    onActiveChanged_ = std::move(onActiveChanged);
}

void QORSplashReportCoordinator::onViewAttachmentChanged(bool isAttached) {
    if (displayCoordinator_) displayCoordinator_->onViewAttachmentChanged(isAttached);
}

void QORSplashReportCoordinator::onHostVisibilityChanged(bool isVisible) {
    if (displayCoordinator_) displayCoordinator_->onHostVisibilityChanged(isVisible);
}

void QORSplashReportCoordinator::onLifecycleActiveChanged(bool active) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(active);
    if (onActiveChanged_) onActiveChanged_(active);
}

bool QORSplashReportCoordinator::onDisplay(const QORAdDisplayModel& model) {
    if (!model_ || !displayCoordinator_ || !displayCoordinator_->onDisplay(model)) return false;
    if (session_ && session_->markExposed()) bridge_->notifyExpose(*model_);
    return true;
}

bool QORSplashReportCoordinator::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    if (!model_ || !displayCoordinator_ || !displayCoordinator_->onClick(model, point)) return false;
    if (session_ && session_->markClicked()) bridge_->notifyClick(*model_, point);
    return true;
}

bool QORSplashReportCoordinator::onClose(const QORAdDisplayModel& model) {
    return displayCoordinator_ && displayCoordinator_->onClose(model);
}

void QORSplashReportCoordinator::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    if (displayCoordinator_) bridge_->onDeeplinkResult(model, success);
}

void QORSplashReportCoordinator::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    if (displayCoordinator_) bridge_->onActionFailed(model, error);
    if (model_) bridge_->notifyActionFailure(*model_, error);
}

bool QORSplashReportCoordinator::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    if (!displayCoordinator_) return false;
    return bridge_->onActionTrackingEvent(model, event);
}

void QORSplashReportCoordinator::onVideoStart() {
    if (!model_ || !videoData_) return;
    if (displayCoordinator_) displayCoordinator_->forwardVideoEventToOpenMeasurement(QORVideoEvent::start, videoDuration());
    if (videoEventsTracked()) (void)bridge_->onVideoStart(*videoData_);
}

void QORSplashReportCoordinator::onVideoCompleted() {
    if (!model_ || !videoData_) return;
    if (displayCoordinator_) displayCoordinator_->forwardVideoEventToOpenMeasurement(QORVideoEvent::end, videoDuration());
    if (videoEventsTracked()) (void)bridge_->onVideoEnd(*videoData_);
}

void QORSplashReportCoordinator::onVideoTrackingEvent(QORVideoEvent event) {
    if (!model_ || !videoData_) return;
    if (event == QORVideoEvent::start || event == QORVideoEvent::end || event == QORVideoEvent::skip) return;
    if (displayCoordinator_) displayCoordinator_->forwardVideoEventToOpenMeasurement(event, videoDuration());
    const auto& decision = model_->displayModel.strategyDecision;
    if (QORReportPolicyResolver::shouldTrack(trackingEvent(event), decision ? &*decision : nullptr)) {
        bridge_->reporter()->reportVideoEvent(videoData_->rawBid,
                                              QORSplashEventBridge::reportContext(videoData_->displayModel), event);
    }
}

bool QORSplashReportCoordinator::onSkip() {
    if (!model_ || !session_ || !session_->markSkipped()) return false;
    // The host hears of the skip only while video events are tracked; the display ends either way.
    if (videoEventsTracked()) (void)bridge_->onSkip(*model_);
    if (displayCoordinator_) displayCoordinator_->forwardVideoEventToOpenMeasurement(QORVideoEvent::skip, videoDuration());
    return true;
}

bool QORSplashReportCoordinator::finish(QORSplashFinishReason reason) {
    if (!session_ || !session_->markFinishedIfNeeded(reason)) return false;
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    return true;
}

bool QORSplashReportCoordinator::onAutoClose() { return finish(QORSplashFinishReason::autoClosed); }
bool QORSplashReportCoordinator::onTimeout() { return finish(QORSplashFinishReason::timeout); }
bool QORSplashReportCoordinator::onDismissed() { return finish(QORSplashFinishReason::dismissed); }

void QORSplashReportCoordinator::onRecycle() {
    if (onActiveChanged_) onActiveChanged_(false);
    if (displayCoordinator_) displayCoordinator_->onRecycle(std::nullopt);
    displayCoordinator_.reset();
    session_.reset();
    model_.reset();
    videoData_.reset();
    deduplicator_->reset();
    actionThrottle_->reset();
}

}  // namespace qor
