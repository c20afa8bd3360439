#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/base/QORExposureConfig.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORActionThrottle.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QOREventDeduplicator.h"
#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"
#include "qor/formats/rewarded/QORRewardedVideoSession.h"
#include "qor/video/QORVideoPlaybackStateMachine.h"

namespace qor {

// Decides, for one rewarded ad view, which events really happened and in which order, then reports them through
// the bridge and tells the host. Joins the display coordinator (exposure, click, close, Open Measurement), the
// rewarded state machine, the video playback state machine and the reward controller. Main thread; no lock of its
// own. Before a bind and after a recycle every operation that needs a model does nothing (or answers false).
class QORRewardedVideoReportCoordinator final : public QORAdEventSink,
                                                public QORActionTrackingEventSink,
                                                public QORVideoEventSink {
public:
    QORRewardedVideoReportCoordinator(std::shared_ptr<QORRewardedVideoEventBridge> bridge,
                                      QORExposureConfig exposureConfig,
                                      std::shared_ptr<QOREventDeduplicator> deduplicator,
                                      std::shared_ptr<QORActionThrottle> actionThrottle,
                                      std::shared_ptr<QORRewardedVideoRewardController> rewardController,
                                      QORRequestContext context);

    // Fresh sessions, display coordinator and guards for the model; tells the host the ad is cached.
    void onBind(const QORRewardedVideoDisplayModel& model);
    bool attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView);
    void attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor,
                std::function<void(bool)> onPlaybackActiveChanged);
    // Only the first show after a bind counts.
    void onShown();
    void onViewAttachmentChanged(bool isAttached);
    void onHostVisibilityChanged(bool isVisible);
    void onLifecycleActiveChanged(bool active);
    // Finishes measurement and tells the host the presentation was dismissed; false without a model.
    bool onDismissed();
    void onRecycle();

    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    // The close report only; the host hears the close from onUserClose.
    bool onClose(const QORAdDisplayModel& model) override;
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override;
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override;

    void onVideoReady();
    void onVideoStart();
    void onVideoPaused();
    void onVideoCompleted();
    void onVideoFailed(const QORError& error);
    // Quartiles, mute, unmute, pause, resume and error; start, end and skip have their own paths.
    void onVideoTrackingEvent(QORVideoEvent event);
    void requestVideoAutoPlayIfPossible();

    // Once per session, only after completion, only when the model qualifies (local contract, or reward on
    // completion with no cap or a cap of at least 1).
    bool grantRewardIfNeeded();
    // Whether the session still allows a skip (not completed); the timing is the playback controller's.
    bool canSkip() const;
    bool onSkip();
    bool onUserClose(bool skipIfNeeded);

    bool onVideoStart(const QORVideoAdData& data) override { return bridge_->onVideoStart(data); }
    bool onVideoEnd(const QORVideoAdData& data) override { return bridge_->onVideoEnd(data); }
    bool onVideoSkip(const QORVideoAdData& data) override { return bridge_->onVideoSkip(data); }

    const std::optional<QORRewardedVideoStateMachine>& stateMachine() const { return stateMachine_; }
    const std::optional<QORVideoPlaybackStateMachine>& playbackSession() const { return playbackSession_; }
    const std::optional<QORRewardedVideoDisplayModel>& model() const { return model_; }
    const std::shared_ptr<QORAdEventCoordinator>& displayCoordinator() const { return displayCoordinator_; }
    const std::shared_ptr<QORRewardedVideoEventBridge>& bridge() const { return bridge_; }
    bool shouldResumeVideo() const { return shouldResumeVideo_; }

private:
    void forwardToOpenMeasurement(QORVideoEvent event);
    void setPlaybackActive(bool active);

    const std::shared_ptr<QORRewardedVideoEventBridge> bridge_;
    const std::shared_ptr<QOREventDeduplicator> deduplicator_;
    const std::shared_ptr<QORActionThrottle> actionThrottle_;
    const QORExposureConfig exposureConfig_;
    const QORRequestContext context_;
    const std::shared_ptr<QORRewardedVideoRewardController> rewardController_;
    std::shared_ptr<QORAdEventCoordinator> displayCoordinator_;
    std::optional<QORRewardedVideoStateMachine> stateMachine_;
    std::optional<QORRewardedVideoDisplayModel> model_;
    std::optional<QORVideoPlaybackStateMachine> playbackSession_;
    std::function<void(bool)> onPlaybackActiveChanged_;
    bool shouldResumeVideo_ = false;
};

}  // namespace qor
