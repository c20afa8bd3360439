// Internal: reports one shown video ad's display and playback events.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORReportCoordinatorBase.h"
#include "qor/video/QORVideoAdData.h"
#include "qor/video/QORVideoEventBridge.h"
#include "qor/video/QORVideoPlaybackStateMachine.h"

namespace qor {

// Reports one shown video ad: keeps its playback state machine and a display-level event coordinator, reports
// the video start, end and skip once per playback session when the placement's report policy allows, and tells
// the host delegate about bind, clicks, close and failures. A close of an unfinished video counts as a skip
// first. The first failure ends the show's reports: it is told once, and no exposure, click or tracking event of
// the show is reported after it. The close (the user's, or the host's dismissal) ends the show: after it nothing
// of the show is reported or told. Main thread.
class QORVideoReportCoordinator final : public QORReportCoordinatorBase<QORVideoEventBridge, QORVideoAdData>,
                                        public QORVideoEventSink {
public:
    using ExposureGate = std::function<bool(const std::string& bidId)>;

    QORVideoReportCoordinator(std::shared_ptr<QORVideoEventBridge> bridge, QORExposureConfig exposureConfig,
                              std::shared_ptr<QOREventDeduplicator> deduplicator,
                              std::shared_ptr<QORActionThrottle> actionThrottle, ExposureGate exposureGate,
                              QORRequestContext context);

    void onBind(const QORVideoAdData& model);
    void onLifecycleActiveChanged(bool active);
    void requestAutoPlayIfPossible();
    void setResumeEnabled(bool enabled) { shouldResumePlaybackOnActive_ = enabled; }

    void onPlaybackReady();
    void onPlaybackStart();
    void onPlaybackPaused();
    void onPlaybackCompleted();
    void onPlaybackSkip();
    void onPlaybackFailed(const QORError& error);
    void onPlaybackCloseByUser();
    // The host took the show away before it ended: measurement finishes and the host hears the close, its one end,
    // but no close is reported (nobody closed the ad). False when the show was over already.
    bool onDismissed();
    // Quartiles, mute, unmute, pause, resume and error; start, end and skip have their own paths.
    void onVideoTrackingEvent(QORVideoEvent event);

    bool onVideoStart(const QORVideoAdData& ad) override;
    bool onVideoEnd(const QORVideoAdData& ad) override;
    bool onVideoSkip(const QORVideoAdData& ad) override;

    // Refused when the exposure gate says no; else the event coordinator decides.
    bool onDisplay(const QORAdDisplayModel& model) override;
    // The user's close (an unfinished video counts as skipped first); true while a model is bound.
    bool onClose(const QORAdDisplayModel& model) override;

    // Ends everything for view reuse.
    void onRecycle();

    const std::optional<QORVideoPlaybackStateMachine>& playbackSession() const { return playbackSession_; }
    bool shouldResumePlaybackOnActive() const { return shouldResumePlaybackOnActive_; }

private:
    struct VideoRow;
    // A video ad's delegate has no exposure call.
    void onExposed(const QORVideoAdData&) override {}
    bool reportOnce(const QORVideoAdData& ad, const VideoRow& row);
    bool closeStep();
    void log(QORLogLevel level, QORErrorModule module, const char* operation, std::string message) const;

    const ExposureGate exposureGate_;
    std::optional<QORVideoPlaybackStateMachine> playbackSession_;
    bool shouldResumePlaybackOnActive_ = false;
};

}  // namespace qor
