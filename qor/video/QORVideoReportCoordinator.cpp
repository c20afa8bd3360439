/*
 * Turns playback callbacks for one bound video ad into start, end, skip, failure and close reports
 * on the bridge and to open measurement. Binding creates a playback session; later callbacks first
 * ask that session whether the transition counts, and start, end and skip then go through
 * reportOnce, which drops repeats. Closing, dismissal and failure end the show, while recycling
 * drops the session and releases the display. A resume flag, shared by autoplay, lifecycle changes
 * and the ending paths, decides whether returning to the foreground plays the video again.
 */
#include "qor/video/QORVideoReportCoordinator.h"

#include <string>

#include "qor/diagnostics/QORLogger.h"

namespace qor {

using VideoState = QORVideoPlaybackState;

// What differs between start, end and skip, so that reportOnce can hold their common steps. Both
// messages are prefixes: the bid id is appended directly, so the text has to end where the id
// belongs.
struct QORVideoReportCoordinator::VideoRow {
    QORDisplayEventType displayEvent;
    QORVideoEvent measurementEvent;
    bool (QORVideoEventBridge::*bridgeCall)(const QORVideoAdData&);
    const char* duplicateMessage;
    const char* policyMessage;
};

QORVideoReportCoordinator::QORVideoReportCoordinator(std::shared_ptr<QORVideoEventBridge> bridge,
                                                     QORExposureConfig exposureConfig,
                                                     std::shared_ptr<QOREventDeduplicator> deduplicator,
                                                     std::shared_ptr<QORActionThrottle> actionThrottle,
                                                     ExposureGate exposureGate, QORRequestContext context)
    : QORReportCoordinatorBase(std::move(bridge), exposureConfig, std::move(deduplicator), std::move(actionThrottle),
                               std::move(context)),
      exposureGate_(std::move(exposureGate)) {}

void QORVideoReportCoordinator::log(QORLogLevel level, QORErrorModule module, const char* operation,
                                    std::string message) const {
    QORLogger::shared().log(level, std::move(message), module, operation, context_);
}

void QORVideoReportCoordinator::onBind(const QORVideoAdData& model) {
    playbackSession_ = QORVideoPlaybackStateMachine::prepared(model.bidId);
    bindDisplay(model);
    bridge_->notifyVideoCached(model);
    bridge_->notifyRender(model);
}

void QORVideoReportCoordinator::onLifecycleActiveChanged(bool active) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(active);
    // Going inactive always passes false, but the flag survives it. With the flag set, false then
    // true pauses and resumes; with it cleared by a close, true still passes false.
    tellPlaybackActive(active && shouldResumePlaybackOnActive_);
}

void QORVideoReportCoordinator::requestAutoPlayIfPossible() {
    if (!model_ || !model_->playbackConfig.autoplayEnabled) return;
    shouldResumePlaybackOnActive_ = true;
    tellPlaybackActive(true);
}

void QORVideoReportCoordinator::onPlaybackReady() {
    if (playbackSession_) playbackSession_->markReady();
}

void QORVideoReportCoordinator::onPlaybackStart() {
    if (!model_ || !playbackSession_) return;
    // The session decides whether this play is a reportable start; reportOnce applies its own
    // duplicate check afterwards.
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
    // markFailed comes last in the chain, so a failure outside a running show leaves the session
    // unchanged.
    if (!showRunning() || !playbackSession_ || !playbackSession_->markFailed(error)) return;
    endShowOnFailure();
    // Nothing plays again for a failed show.
    shouldResumePlaybackOnActive_ = false;
    forwardToOpenMeasurement(QORVideoEvent::error, model_->videoAsset.duration.value_or(0));
    bridge_->notifyPlaybackFailure(*model_, error);
    log(QORLogLevel::warning, QORErrorModule::sdk, "videoPlayback",
        "video playback failed bid=" + model_->bidId + " code=" + std::string(toString(error.code)));
}

void QORVideoReportCoordinator::onPlaybackCloseByUser() {
    if (model_) closeStep();
}

void QORVideoReportCoordinator::onVideoTrackingEvent(QORVideoEvent event) {
    if (!model_) return;
    // Bypasses reportOnce, so its session and duplicate checks do not apply to events arriving
    // here.
    reportVideoTrackingEvent(*model_, model_->displayModel, event);
}

// Returns false without a running show or session and for a repeat, true when policy withholds the
// report, and otherwise whatever the bridge call returns. True therefore does not prove that a
// report was sent.
bool QORVideoReportCoordinator::reportOnce(const QORVideoAdData& ad, const VideoRow& row) {
    if (!showRunning() || !playbackSession_) return false;
    // The key pairs session id with event type, so a start does not block an end in the same
    // session. The mark is set before the policy check, so a withheld event still counts as used.
    if (!deduplicator_->markIfFirst(playbackSession_->session().sessionId, row.displayEvent)) {
        log(QORLogLevel::debug, QORErrorModule::sdk, "videoEvent", row.duplicateMessage + ad.bidId);
        return false;
    }
    // Runs ahead of the policy check: disabling video reports does not silence open measurement. A
    // missing duration is passed as 0.
    forwardToOpenMeasurement(row.measurementEvent, ad.videoAsset.duration.value_or(0));
    if (!videoReportsEnabled(ad.displayModel)) {
        log(QORLogLevel::info, QORErrorModule::report, "videoEvent", row.policyMessage + ad.bidId);
        return true;
    }
    return (bridge_.get()->*row.bridgeCall)(ad);
}

bool QORVideoReportCoordinator::onVideoStart(const QORVideoAdData& ad) {
    static const VideoRow row{
        QORDisplayEventType::videoStart, QORVideoEvent::start, &QORVideoEventBridge::onVideoStart,
        "skip duplicate video start bid=", "track skip reason=report_policy_disabled event=videoStart bid="};
    return reportOnce(ad, row);
}

bool QORVideoReportCoordinator::onVideoEnd(const QORVideoAdData& ad) {
    static const VideoRow row{
        QORDisplayEventType::videoEnd, QORVideoEvent::end, &QORVideoEventBridge::onVideoEnd,
        "skip duplicate video end bid=", "track skip reason=report_policy_disabled event=videoEnd bid="};
    return reportOnce(ad, row);
}

bool QORVideoReportCoordinator::onVideoSkip(const QORVideoAdData& ad) {
    static const VideoRow row{
        QORDisplayEventType::videoSkip, QORVideoEvent::skip, &QORVideoEventBridge::onVideoSkip,
        "skip duplicate video skip bid=", "track skip reason=report_policy_disabled event=videoSkip bid="};
    return reportOnce(ad, row);
}

// Closes the session at most as far as markClosed allows, reporting a skip first if the video was
// cut short. Closing while playing with no flags set gives skip, then close; closing after
// completion gives only the close.
bool QORVideoReportCoordinator::closeStep() {
    if (!playbackSession_ || !model_) return false;
    const auto& session = playbackSession_->session();
    const VideoState s = session.state;
    const bool unfinished =
        !session.hasCompleted && !session.hasSkipped && !session.hasClosed &&
        (s == VideoState::prepared || s == VideoState::ready || s == VideoState::playing || s == VideoState::paused);
    // Has to precede endShow, because reportOnce rejects events once no show is running.
    if (unfinished && playbackSession_->markSkipped()) onVideoSkip(*model_);
    if (!playbackSession_->markClosed()) return false;
    if (displayCoordinator_) displayCoordinator_->onClose(model_->displayModel);
    // The close ends the show: stopping its video below reports no pause.
    endShow();
    // Cleared so that a later return to the foreground cannot restart the closed video.
    shouldResumePlaybackOnActive_ = false;
    tellPlaybackActive(false);
    bridge_->notifyClose(*model_);
    return true;
}

// Unlike closeStep, needs a running show and reports no skip for an unfinished video. It finishes
// open measurement directly instead of going through the display coordinator's onClose.
bool QORVideoReportCoordinator::onDismissed() {
    if (!showRunning() || !playbackSession_ || !playbackSession_->markClosed()) return false;
    endShow();
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    shouldResumePlaybackOnActive_ = false;
    tellPlaybackActive(false);
    bridge_->notifyClose(*model_);
    return true;
}

// An empty gate lets the display through; a gate that refuses the bid id stops it before the base
// class sees it.
bool QORVideoReportCoordinator::onDisplay(const QORAdDisplayModel& displayModel) {
    if (exposureGate_ && !exposureGate_(displayModel.bidId)) return false;
    return QORReportCoordinatorBase::onDisplay(displayModel);
}

// True means a model was bound, even if closeStep found the session already closed.
bool QORVideoReportCoordinator::onClose(const QORAdDisplayModel&) {
    if (!model_) return false;
    closeStep();
    return true;
}

void QORVideoReportCoordinator::onRecycle() {
    shouldResumePlaybackOnActive_ = false;
    // Playback is stopped while the session still exists; the reset then makes later playback
    // callbacks return early. No close is notified here.
    tellPlaybackActive(false);
    playbackSession_.reset();
    releaseDisplay();
}

}  // namespace qor
