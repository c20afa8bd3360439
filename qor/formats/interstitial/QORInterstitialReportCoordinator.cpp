/*
 * Steers one bound interstitial from show to close, deciding which display and video events reach
 * the bridge. Binding creates a fresh display session and, for a video, a playback session; the
 * event methods then need these and the model, and return early when what they need is absent. A
 * video event first has to be accepted by the playback session, then goes to open measurement, and
 * start, end and skip also pass a deduplicator before the report and the host callback.
 * shouldResumeVideo_ carries the wish to play across lifecycle changes. Recycling stops playback
 * and drops both sessions.
 */
#include "qor/formats/interstitial/QORInterstitialReportCoordinator.h"

#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Uuid.h"

namespace qor {

namespace {

using InterstitialVideoState = QORVideoPlaybackState;

// Gives 0 both for a picture interstitial and for a video without a stated duration.
std::int64_t interstitialVideoDuration(const QORInterstitialDisplayModel& model) {
    return model.videoData ? model.videoData->videoAsset.duration.value_or(0) : 0;
}

}  // namespace

void QORInterstitialReportCoordinator::onBind(const QORInterstitialDisplayModel& model) {
    // A new session with a random id on each bind gives the display unused once-flags, even when
    // the same bid is bound again.
    session_ = std::make_shared<QORInterstitialDisplaySession>(platform::Uuid::random().lowerString(),
                                                               model.interstitialData.bidId);
    bindDisplay(model);
    if (!model.videoData) {
        // A playback session left from an earlier video would otherwise still take ready and pause
        // events for this picture.
        videoPlaybackSession_.reset();
        return;
    }
    videoPlaybackSession_ = preparedPlayback(model.videoData->bidId);
}

void QORInterstitialReportCoordinator::onShown() {
    if (!model_) return;
    if (session_ && session_->markShown()) bridge_->notifyShow(*model_);
}

void QORInterstitialReportCoordinator::onLifecycleActiveChanged(bool exposureActive, bool playbackActive) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(exposureActive);
    // The flag is read but not changed here, so a video that was playing resumes after a hide,
    // while one stopped through setPlaybackActive(false) stays stopped when the screen returns.
    tellPlaybackActive(playbackActive && shouldResumeVideo_);
}

void QORInterstitialReportCoordinator::requestVideoAutoPlayIfPossible() {
    if (!model_ || !model_->videoData || !model_->videoData->playbackConfig.autoplayEnabled) return;
    shouldResumeVideo_ = true;
    tellPlaybackActive(true);
}

void QORInterstitialReportCoordinator::setPlaybackActive(bool active) {
    // Remembered as well as passed on, because onLifecycleActiveChanged consults it later.
    shouldResumeVideo_ = active;
    tellPlaybackActive(active);
}

void QORInterstitialReportCoordinator::onExposed(const QORInterstitialDisplayModel& model) {
    // The mark records the fact for readers of the session; it does not gate the host callback
    // below.
    if (session_) (void)session_->markExposed();
    bridge_->notifyExpose(model);
}

bool QORInterstitialReportCoordinator::onVideoStart(const QORVideoAdData& ad) { return bridge_->onVideoStart(ad); }

bool QORInterstitialReportCoordinator::onVideoEnd(const QORVideoAdData& ad) {
    // With video reports disabled for this ad the answer is true and the bridge is not called.
    return !videoReportsEnabled(ad.displayModel) || bridge_->onVideoEnd(ad);
}

bool QORInterstitialReportCoordinator::onVideoSkip(const QORVideoAdData& ad) {
    return !videoReportsEnabled(ad.displayModel) || bridge_->onVideoSkip(ad);
}

void QORInterstitialReportCoordinator::forwardToOpenMeasurement(QORVideoEvent event) {
    // The qualified name reaches the base's two-argument form past this method of the same name.
    if (model_) QORReportCoordinatorBase::forwardToOpenMeasurement(event, interstitialVideoDuration(*model_));
}

void QORInterstitialReportCoordinator::onVideoReady() {
    if (model_ && videoPlaybackSession_) videoPlaybackSession_->markReady();
}

void QORInterstitialReportCoordinator::onVideoStart() {
    // model_ is dereferenced right after showRunning(), so that check must come first and must
    // imply a bound model.
    if (!showRunning() || !model_->videoData || !videoPlaybackSession_) return;
    const QORVideoPlaybackTransitionResult transition = videoPlaybackSession_->markPlaying();
    if (!transition.accepted) return;
    forwardToOpenMeasurement(QORVideoEvent::start);
    // The deduplicator is asked last, so a transition that reports no start does not use up the
    // key. The key pairs the playback session id with the event type, which keeps start, end and
    // skip apart.
    if (transition.shouldReportStart &&
        deduplicator_->markIfFirst(videoPlaybackSession_->session().sessionId, QORDisplayEventType::videoStart)) {
        // Permission to report gates the bridge's report alone; the host is told of the start
        // either way.
        if (videoReportAllowed()) bridge_->onVideoStart(*model_->videoData);
        bridge_->notifyVideoStart(*model_);
    }
    const QORVideoPlaybackConfig& playback = model_->videoData->playbackConfig;
    // Either setting is enough: autoplay on with resumeWhenVisible off still gives true. With both
    // off, a later return to the screen does not restart the video.
    shouldResumeVideo_ = playback.resumeWhenVisible || playback.autoplayEnabled;
}

void QORInterstitialReportCoordinator::onVideoPaused() {
    if (model_ && videoPlaybackSession_) videoPlaybackSession_->markPaused();
}

void QORInterstitialReportCoordinator::onVideoCompleted() {
    if (!showRunning() || !model_->videoData || !videoPlaybackSession_) return;
    // A refused completion stops here, before open measurement or the deduplicator hears of it.
    if (!videoPlaybackSession_->markCompleted()) return;
    forwardToOpenMeasurement(QORVideoEvent::end);
    if (deduplicator_->markIfFirst(videoPlaybackSession_->session().sessionId, QORDisplayEventType::videoEnd)) {
        if (videoReportAllowed()) bridge_->onVideoEnd(*model_->videoData);
        bridge_->notifyVideoComplete(*model_);
    }
}

void QORInterstitialReportCoordinator::onVideoFailed(const QORError& error) {
    // markFailed stands last so that the playback state changes only while the show is running; a
    // refused failure ends nothing and logs nothing.
    if (!showRunning() || !videoPlaybackSession_ || !videoPlaybackSession_->markFailed(error)) return;
    endShowOnFailure();
    forwardToOpenMeasurement(QORVideoEvent::error);
    bridge_->notifyPlaybackFailure(*model_, error);
    QORLogger::shared().log(QORLogLevel::warning,
                            "interstitial video failed bid=" + model_->interstitialData.bidId +
                                " code=" + std::string(toString(error.code)),
                            QORErrorModule::sdk, "interstitialVideo", context_);
}

void QORInterstitialReportCoordinator::onVideoTrackingEvent(QORVideoEvent event) {
    if (!model_ || !model_->videoData) return;
    reportVideoTrackingEvent(*model_->videoData, model_->displayModel, event);
}

bool QORInterstitialReportCoordinator::onUserClose() {
    if (!model_ || !session_ || showEnded()) return false;
    // Passed by the first close alone, so a second tap repeats neither the skip nor the close
    // below.
    if (!session_->markCloseReported()) return false;
    if (model_->videoData && videoPlaybackSession_) {
        const QORVideoPlaybackSession& playback = videoPlaybackSession_->session();
        const InterstitialVideoState s = playback.state;
        // Closing counts as a skip only for a video that has started and not ended. Paused
        // halfway, it is skipped; closed before its first start, hasStarted is false and no skip
        // is sent.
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
    // The skip has gone out by now, so the display coordinator and then the host hear of the close
    // after it.
    if (displayCoordinator_) (void)displayCoordinator_->onClose(model_->displayModel);
    (void)bridge_->onUserClose(*model_);
    // The close ends the show: stopping its video below reports no pause.
    endShow();
    setPlaybackActive(false);
    // False when a finish reason was already stored, even though the close itself has been passed
    // on.
    return session_->markFinished(QORInterstitialFinishReason::closedByUser);
}

// Shared end of auto close and dismissal. It uses session_ unchecked, so callers must test it
// first. After a user close the stored reason stays closedByUser and the answer is false.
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
    // Playback is told to stop before the sessions and the display are let go; with session_ gone,
    // later close and dismiss calls answer false.
    setPlaybackActive(false);
    session_.reset();
    videoPlaybackSession_.reset();
    releaseDisplay();
}

}  // namespace qor
