// Internal: decides which events of one rewarded view happened, and reports them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"
#include "qor/formats/rewarded/QORRewardedVideoSession.h"
#include "qor/display/QORReportCoordinatorBase.h"
#include "qor/video/QORVideoPlaybackStateMachine.h"

namespace qor {

// Decides, for one rewarded ad view, which events really happened and in which order, then reports them through
// the bridge and tells the host. Joins the display coordinator (exposure, click and the close report, Open
// Measurement), the rewarded state machine, the video playback state machine and the reward controller. Of the
// show's once-only events it decides the video's completion, the reward (at that completion), the close and (in
// its base) the failure; the exposure and click are its display coordinator's, the finish is the view's, which
// tells it (`endShow`). The bridge decides nothing. Main thread; no lock of its own. Before a bind and after a
// recycle every operation that needs a model does nothing (or answers false).
class QORRewardedVideoReportCoordinator final
    : public QORReportCoordinatorBase<QORRewardedVideoEventBridge, QORRewardedVideoDisplayModel> {
public:
    QORRewardedVideoReportCoordinator(std::shared_ptr<QORRewardedVideoEventBridge> bridge,
                                      QORExposureConfig exposureConfig,
                                      std::shared_ptr<QOREventDeduplicator> deduplicator,
                                      std::shared_ptr<QORActionThrottle> actionThrottle,
                                      std::shared_ptr<QORRewardedVideoRewardController> rewardController,
                                      QORRequestContext context);

    // Fresh sessions, display coordinator and guards for the model; tells the host the ad is cached.
    void onBind(const QORRewardedVideoDisplayModel& model);
    // Only the first show after a bind counts.
    void onShown();
    void onLifecycleActiveChanged(bool active);
    // Finishes measurement; false without a model. The finish itself is the view's to tell.
    bool onDismissed();
    void onRecycle();

    // onClose is the close report only; the host hears the close from onUserClose.

    void onVideoReady();
    void onVideoStart();
    void onVideoPaused();
    void onVideoCompleted();
    void onVideoFailed(const QORError& error);
    // Quartiles, mute, unmute, pause, resume and error; start, end and skip have their own paths.
    void onVideoTrackingEvent(QORVideoEvent event);
    void requestVideoAutoPlayIfPossible();

    // The reward's one decision, taken as the completion is accepted: the show runs, the video completed, the model
    // qualifies (local contract, or reward on completion with no cap or a cap of at least 1), the reward controller
    // lets the session through (the one guard: decided once, granted or not) and the placement's reward frequency
    // allows it; then the session records it and the bridge delivers it. True only for that one grant; asked again
    // it answers false. Nothing else grants: the countdown reads rewardGranted().
    bool grantRewardIfNeeded();
    // Whether this session's reward was granted.
    bool rewardGranted() const;
    // Whether the placement's reward frequency refused this session's reward (its host heard a playback failure).
    bool rewardRefused() const { return rewardRefused_; }
    // Whether the session still allows a skip (not completed); the timing is the playback controller's.
    bool canSkip() const;
    // Nothing once the show has failed or ended.
    bool onSkip();
    // Reports the close, tells the host it closed and ends the show (its stopped video reports no pause); true when
    // the session accepted it. Nothing once the show has ended. The view then finishes, with its own reason.
    bool onUserClose(bool skipIfNeeded);

    const std::optional<QORRewardedVideoStateMachine>& stateMachine() const { return stateMachine_; }
    const std::optional<QORVideoPlaybackStateMachine>& playbackSession() const { return playbackSession_; }
    bool shouldResumeVideo() const { return shouldResumeVideo_; }

private:
    void onExposed(const QORRewardedVideoDisplayModel& model) override { bridge_->notifyExpose(model); }
    void forwardToOpenMeasurement(QORVideoEvent event);
    // Counts the reward against a first-generation placement's frequency policy; a limit reaches the host as a
    // playback failure.
    bool rewardFrequencyLimited();

    const std::shared_ptr<QORRewardedVideoRewardController> rewardController_;
    std::optional<QORRewardedVideoStateMachine> stateMachine_;
    std::optional<QORVideoPlaybackStateMachine> playbackSession_;
    bool shouldResumeVideo_ = false;
    bool rewardRefused_ = false;
};

}  // namespace qor
