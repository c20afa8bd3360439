#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/base/QORExposureConfig.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORActionThrottle.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORAdEventSink.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QOREventDeduplicator.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/video/QORVideoAdData.h"
#include "qor/video/QORVideoEventBridge.h"
#include "qor/video/QORVideoPlaybackStateMachine.h"

namespace qor {

// Reports one shown video ad: keeps its playback state machine and a display-level event coordinator, reports
// the video start, end and skip once per playback session when the placement's report policy allows, and tells
// the host delegate about bind, clicks, close and failures. A close of an unfinished video counts as a skip
// first. Main thread.
class QORVideoReportCoordinator final : public QORAdEventSink,
                                        public QORActionTrackingEventSink,
                                        public QORVideoEventSink {
public:
    using ExposureGate = std::function<bool(const std::string& bidId)>;

    QORVideoReportCoordinator(std::shared_ptr<QORVideoEventBridge> bridge, QORExposureConfig exposureConfig,
                              std::shared_ptr<QOREventDeduplicator> deduplicator,
                              std::shared_ptr<QORActionThrottle> actionThrottle, ExposureGate exposureGate,
                              QORRequestContext context);

    void onBind(const QORVideoAdData& model);
    bool attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView);
    void attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor,
                std::function<void(bool)> onPlaybackActiveChanged);
    void onViewAttachmentChanged(bool isAttached);
    void onHostVisibilityChanged(bool isVisible);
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
    // Quartiles, mute, unmute, pause, resume and error; start, end and skip have their own paths.
    void onVideoTrackingEvent(QORVideoEvent event);

    bool onVideoStart(const QORVideoAdData& ad) override;
    bool onVideoEnd(const QORVideoAdData& ad) override;
    bool onVideoSkip(const QORVideoAdData& ad) override;

    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    bool onClose(const QORAdDisplayModel& model) override;
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override;
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override;

    // Ends everything for view reuse.
    void onRecycle();

    const std::optional<QORVideoPlaybackStateMachine>& playbackSession() const { return playbackSession_; }
    const std::optional<QORVideoAdData>& model() const { return model_; }
    bool shouldResumePlaybackOnActive() const { return shouldResumePlaybackOnActive_; }
    const std::shared_ptr<QORAdEventCoordinator>& displayCoordinator() const { return displayCoordinator_; }

private:
    struct VideoRow;
    bool reportOnce(const QORVideoAdData& ad, const VideoRow& row);
    bool closeStep();
    void forwardToOpenMeasurement(QORVideoEvent event);
    void log(QORLogLevel level, QORErrorModule module, const char* operation, std::string message) const;

    const std::shared_ptr<QORVideoEventBridge> bridge_;
    const std::shared_ptr<QOREventDeduplicator> deduplicator_;
    const std::shared_ptr<QORActionThrottle> actionThrottle_;
    const QORRequestContext context_;
    const QORExposureConfig exposureConfig_;
    const ExposureGate exposureGate_;
    std::optional<QORVideoPlaybackStateMachine> playbackSession_;
    std::shared_ptr<QORAdEventCoordinator> displayCoordinator_;
    std::optional<QORVideoAdData> model_;
    bool shouldResumePlaybackOnActive_ = false;
    std::function<void(bool)> onPlaybackActiveChanged_;
};

}  // namespace qor
