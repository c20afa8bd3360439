/*
 * Gates a splash view's events for the model now bound. onBind() must come first: it creates the
 * session and video data that the other calls check, and onRecycle() drops them so that later
 * events fall through. Video start, completion and skip go to Open Measurement whatever the
 * tracking policy says, and to the bridge when the policy allows. Skips and finishes compete for
 * one reason in the session, and the boolean result tells the caller whether its event won.
 */
#include "qor/formats/splash/QORSplashReportCoordinator.h"

#include "qor/platform/text/Uuid.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor {

std::int64_t QORSplashReportCoordinator::videoDuration() const {
    if (!videoData_) return 0;
    return videoData_->videoAsset.duration.value_or(0);
}

void QORSplashReportCoordinator::onBind(const QORSplashDisplayModel& model) {
    videoData_ = QORVideoDisplayModelMapper::map(model.displayModel, QORVideoPlaybackConfig{});
    // A fresh session per binding clears the flags, so the next model can be exposed, clicked and
    // finished again.
    session_ =
        std::make_shared<QORSplashDisplaySession>(platform::Uuid::random().lowerString(), model.splashData.bidId);
    bindDisplay(model);
}

void QORSplashReportCoordinator::onLifecycleActiveChanged(bool active) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(active);
    tellPlaybackActive(active);
}

void QORSplashReportCoordinator::onExposed(const QORSplashDisplayModel& model) {
    // The result is dropped: the flag records the exposure but does not decide whether the
    // delegate hears it.
    if (session_) (void)session_->markExposed();
    bridge_->notifyExpose(model);
}

void QORSplashReportCoordinator::onVideoStart() {
    if (!showRunning() || !videoData_) return;
    forwardToOpenMeasurement(QORVideoEvent::start, videoDuration());
    if (videoEventsTracked()) (void)bridge_->onVideoStart(*videoData_);
}

void QORSplashReportCoordinator::onVideoCompleted() {
    if (!showRunning() || !videoData_) return;
    forwardToOpenMeasurement(QORVideoEvent::end, videoDuration());
    if (videoEventsTracked()) (void)bridge_->onVideoEnd(*videoData_);
}

void QORSplashReportCoordinator::onVideoTrackingEvent(QORVideoEvent event) {
    if (!model_ || !videoData_) return;
    reportVideoTrackingEvent(*videoData_, model_->displayModel, event);
}

bool QORSplashReportCoordinator::onSkip() {
    // markSkipped() stands last because it changes the session; the guards before it must have
    // passed.
    if (!showRunning() || !session_ || !session_->markSkipped()) return false;
    // The host hears of the skip only while video events are tracked; the display ends either way.
    if (videoEventsTracked()) (void)bridge_->onSkip(*model_);
    // An image has no video data, so its skip is sent with duration 0.
    forwardToOpenMeasurement(QORVideoEvent::skip, videoDuration());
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
    tellPlaybackActive(false);
    session_.reset();
    videoData_.reset();
    releaseDisplay();
}

}  // namespace qor
