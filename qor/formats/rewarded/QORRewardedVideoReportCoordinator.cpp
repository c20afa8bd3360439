/*
 * Turns the raw calls of a rewarded view, its player and its buttons into reports and host
 * notices. A bind creates two sessions, one for the rewarded show and one for playback, and they
 * decide whether a start, completion, skip or close is accepted. The deduplicator then keeps a
 * repeated video event from being reported twice in a session. The strategy can switch off
 * reports, but the host is still told. An accepted completion leads straight into the reward
 * decision, and a recycle drops both sessions, so later calls find nothing to act on.
 */
#include "qor/formats/rewarded/QORRewardedVideoReportCoordinator.h"

#include <string>
#include <utility>

#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Uuid.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/strategy/QORStrategyDiagnostics.h"

namespace qor {

namespace {

// Reward reports are on by default: a missing decision or an unset switch counts as true, and only
// an explicit false turns them off. This affects the report, not whether the reward is granted.
bool rewardedRewardReportEnabled(const QORRewardedVideoDisplayModel& model) {
    const auto& decision = model.displayModel->strategyDecision;
    return !decision || decision->reportPolicy.enableReward.value_or(true);
}

}  // namespace

QORRewardedVideoReportCoordinator::QORRewardedVideoReportCoordinator(
    std::shared_ptr<QORRewardedVideoEventBridge> bridge, QORExposureConfig exposureConfig,
    std::shared_ptr<QOREventDeduplicator> deduplicator, std::shared_ptr<QORActionThrottle> actionThrottle,
    std::shared_ptr<QORRewardedVideoRewardController> rewardController, QORRequestContext context)
    : QORReportCoordinatorBase(std::move(bridge), exposureConfig, std::move(deduplicator), std::move(actionThrottle),
                               std::move(context)),
      rewardController_(std::move(rewardController)) {}

// Passes the asset's duration along with the event, or 0 when the asset does not state one.
void QORRewardedVideoReportCoordinator::forwardToOpenMeasurement(QORVideoEvent event) {
    if (!model_) return;
    QORReportCoordinatorBase::forwardToOpenMeasurement(event, model_->videoData.videoAsset.duration.value_or(0));
}

void QORRewardedVideoReportCoordinator::onBind(const QORRewardedVideoDisplayModel& model) {
    // The session id is random for each bind, so showing the same bid again starts with its own
    // reward decision and its own deduplication.
    QORRewardedVideoStateMachine machine(QORRewardedVideoSession{.sessionId = platform::Uuid::random().lowerString(),
                                                                 .bidId = model.rewardedData.bidId});
    machine.markLoaded();
    stateMachine_ = std::move(machine);
    rewardRefused_ = false;
    bindDisplay(model);
    playbackSession_ = QORVideoPlaybackStateMachine::prepared(model.videoData.bidId);
    // Comes last, so a host that reacts inside this callback finds both sessions already in place.
    bridge_->notifyVideoCached(model);
}

void QORRewardedVideoReportCoordinator::onShown() {
    if (!model_ || !stateMachine_) return;
    if (stateMachine_->markShowing()) bridge_->notifyShow(*model_);
}

void QORRewardedVideoReportCoordinator::onLifecycleActiveChanged(bool active) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(active);
    // Going inactive stops playback but leaves the flag alone, so coming back resumes a video that
    // was meant to play and leaves any other stopped.
    tellPlaybackActive(active && shouldResumeVideo_);
}

void QORRewardedVideoReportCoordinator::requestVideoAutoPlayIfPossible() {
    if (!model_ || !model_->videoData.playbackConfig.autoplayEnabled) return;
    // Set before playback is told, so the wish to play survives the view going inactive before the
    // video has started.
    shouldResumeVideo_ = true;
    tellPlaybackActive(true);
}

void QORRewardedVideoReportCoordinator::onVideoReady() {
    if (playbackSession_) playbackSession_->markReady();
}

void QORRewardedVideoReportCoordinator::onVideoPaused() {
    if (playbackSession_) playbackSession_->markPaused();
}

void QORRewardedVideoReportCoordinator::onVideoStart() {
    if (!showRunning() || !playbackSession_) return;
    const QORVideoPlaybackTransitionResult step = playbackSession_->markPlaying();
    if (!step.accepted) return;
    forwardToOpenMeasurement(QORVideoEvent::start);
    if (stateMachine_) stateMachine_->markPlaying();
    // The order of the two tests matters: markIfFirst uses up the session's one start, so it must
    // run only for a step that should be reported.
    if (step.shouldReportStart &&
        deduplicator_->markIfFirst(playbackSession_->session().sessionId, QORDisplayEventType::videoStart)) {
        if (videoReportsEnabled(model_->displayModel)) bridge_->onVideoStart(model_->videoData);
        bridge_->notifyVideoStart(*model_);
    }
    const QORVideoPlaybackConfig& config = model_->videoData.playbackConfig;
    // Either setting is enough to resume after the view was inactive; the video stays stopped only
    // when both are off.
    shouldResumeVideo_ = config.resumeWhenVisible || config.autoplayEnabled;
}

void QORRewardedVideoReportCoordinator::onVideoCompleted() {
    if (!showRunning() || !playbackSession_) return;
    if (!playbackSession_->markCompleted()) return;
    forwardToOpenMeasurement(QORVideoEvent::end);
    // Must come before the reward decision at the end, which reads hasCompleted from this session
    // and would refuse without it.
    if (stateMachine_) stateMachine_->markCompleted();
    if (deduplicator_->markIfFirst(playbackSession_->session().sessionId, QORDisplayEventType::videoEnd)) {
        if (videoReportsEnabled(model_->displayModel)) bridge_->onVideoEnd(model_->videoData);
        bridge_->notifyVideoComplete(*model_);
    }
    // Runs after the completion notice, so the host hears of the completion first and the reward
    // second.
    grantRewardIfNeeded();
}

bool QORRewardedVideoReportCoordinator::grantRewardIfNeeded() {
    if (!showRunning() || !stateMachine_ || !stateMachine_->session().hasCompleted) return false;
    const QORRewardedVideoAdData& data = model_->rewardedData;
    // The local contract qualifies by itself. Otherwise a reward on completion with no cap or a
    // cap of 1 passes, while a cap of 0 fails. This is tested before the reward controller is
    // asked, so a model that does not qualify leaves the session's single decision unused.
    const bool qualifies =
        model_->usesSDKV2LocalRewardContract() ||
        (data.rewardOnVideoComplete && (!data.maxRewardPerSession || *data.maxRewardPerSession >= 1));
    if (!qualifies) return false;
    // The one guard: the session's reward is decided once, granted or refused.
    if (!rewardController_->grantRewardIfNeeded(stateMachine_->session().sessionId)) return false;
    // A completed session that still runs was neither skipped nor closed: it is eligible.
    (void)stateMachine_->markRewardEligible();
    // Asked only after the controller has let the session through, because the check also counts
    // the reward; a repeated call can then not count it twice. A refusal is final for this
    // session.
    if (rewardFrequencyLimited()) {
        rewardRefused_ = true;
        return false;
    }
    (void)stateMachine_->markRewarded();
    // The session is marked as rewarded first, so a host that asks during delivery already sees
    // the reward as granted.
    bridge_->deliverReward(*model_, rewardedRewardReportEnabled(*model_));
    return true;
}

bool QORRewardedVideoReportCoordinator::rewardGranted() const {
    return stateMachine_ && stateMachine_->session().rewardGranted;
}

// Returns true when the reward must be withheld. Models under the local contract and those without
// a decision are never counted or limited here.
bool QORRewardedVideoReportCoordinator::rewardFrequencyLimited() {
    const auto& decision = model_->displayModel->strategyDecision;
    if (model_->usesSDKV2LocalRewardContract() || !decision) return false;
    const QORFrequencyResult limit =
        QORFrequencyController::shared()->checkAndRecordReward(decision->mediaSiteId, decision->frequencyPolicy);
    if (!limit.limited) return false;
    const std::string& mediaSiteId = decision->mediaSiteId;
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "rewardFrequency";
    // The ids come from the request that brought the decision, so the error can be matched to that
    // load.
    context.requestId = decision->requestContext.requestId;
    context.traceId = decision->requestContext.traceId;
    const QORError error(QORErrorCode::strategyFrequencyLimited, std::move(context), "策略频控命中",
                         "strategy frequency limited reason=" + limit.reason + " mediaSiteId=" + mediaSiteId,
                         QORErrorDomain::sdk, QORErrorLevel::error, QORErrorStage::strategyFrequencyLimited);
    QORAdTracker::shared().recordError(decision->requestContext.traceId, decision->requestContext.requestId,
                                       QORAdType::rewardedVideo, mediaSiteId, error);
    QORStrategyDiagnostics::shared().recordError(mediaSiteId, QORAdType::rewardedVideo, error);
    // The host hears a playback failure, but nothing here ends the show: the video has completed,
    // and the user can still close the view.
    bridge_->notifyPlaybackFailure(*model_, error);
    return true;
}

void QORRewardedVideoReportCoordinator::onVideoFailed(const QORError& error) {
    // Comes first, so that a second failure, or one after the show has ended, changes no state and
    // sends no report.
    if (!endShowOnFailure()) return;
    if (stateMachine_) stateMachine_->markFailed(error);
    forwardToOpenMeasurement(QORVideoEvent::error);
    bridge_->notifyPlaybackFailure(*model_, error);
    QORLogger::shared().log(
        QORLogLevel::warning,
        "rewarded video failed bid=" + model_->rewardedData.bidId + " code=" + std::string(toString(error.code)),
        QORErrorModule::sdk, "rewardedVideo", context_);
}

void QORRewardedVideoReportCoordinator::onVideoTrackingEvent(QORVideoEvent event) {
    if (!model_) return;
    reportVideoTrackingEvent(model_->videoData, model_->videoData.displayModel, event);
}

bool QORRewardedVideoReportCoordinator::canSkip() const {
    return stateMachine_ && !stateMachine_->session().hasCompleted;
}

bool QORRewardedVideoReportCoordinator::onSkip() {
    if (!showRunning() || !playbackSession_ || !stateMachine_) return false;
    if (!stateMachine_->markSkipped()) return false;
    // The rewarded session has already taken the skip, so the answer is true even when playback
    // refuses it; in that case nothing is reported.
    if (!playbackSession_->markSkipped()) return true;
    if (deduplicator_->markIfFirst(playbackSession_->session().sessionId, QORDisplayEventType::videoSkip)) {
        forwardToOpenMeasurement(QORVideoEvent::skip);
        if (videoReportsEnabled(model_->displayModel)) bridge_->onVideoSkip(model_->videoData);
        bridge_->notifyVideoSkip(*model_);
    }
    return true;
}

bool QORRewardedVideoReportCoordinator::onUserClose(bool skipIfNeeded) {
    if (!model_ || showEnded()) return false;
    // The skip goes first because it needs a running show. Its answer is ignored, since the close
    // does not depend on it: a completed video can no longer be skipped but may still be closed.
    if (skipIfNeeded) (void)onSkip();
    if (!stateMachine_ || !stateMachine_->markClosed()) return false;
    if (displayCoordinator_) displayCoordinator_->onClose(model_->displayModel);
    bridge_->notifyClose(*model_);
    // The close ends the show: stopping its video below reports no pause.
    endShow();
    // Cleared so that the view becoming active again does not restart the video of a closed ad.
    shouldResumeVideo_ = false;
    tellPlaybackActive(false);
    return true;
}

bool QORRewardedVideoReportCoordinator::onDismissed() {
    if (!model_) return false;
    // Without a display coordinator there is no measurement to finish, and the answer is still
    // true because a model is bound.
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    return true;
}

void QORRewardedVideoReportCoordinator::onRecycle() {
    shouldResumeVideo_ = false;
    // Playback is stopped while the sessions and the display still exist; they are dropped only
    // afterwards.
    tellPlaybackActive(false);
    playbackSession_.reset();
    stateMachine_.reset();
    releaseDisplay();
}

}  // namespace qor
