#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "qor/base/QORExposureConfig.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/formats/splash/QORSplashDisplaySession.h"
#include "qor/formats/splash/QORSplashEventBridge.h"
#include "qor/video/QORVideoAdData.h"

namespace qor {

// Between a splash view and its bridge, one binding at a time: a format-neutral event coordinator per bound model
// decides which exposures and clicks are reported, and a splash display session per bound model decides what the
// host hears (exposure and first click once each) and which finish reason stands (the first; a skip is one).
// Video start, completion, quartiles and skip always reach Open Measurement, and the reporter only while the
// placement's report policy tracks video events. The deduplicator and click throttle outlive the bindings and are
// emptied at each bind and recycle. Main thread; no lock of its own.
class QORSplashReportCoordinator final : public QORAdEventSink, public QORActionTrackingEventSink {
public:
    QORSplashReportCoordinator(std::shared_ptr<QORSplashEventBridge> bridge, QORExposureConfig exposureConfig,
                               std::shared_ptr<QOREventDeduplicator> deduplicator,
                               std::shared_ptr<QORActionThrottle> actionThrottle, QORRequestContext context);

    // Replaces the binding (the previous measurement session finishes): a new session, a new event coordinator
    // bound to the model's display model, the model's video form. Nothing is attached or started.
    void onBind(const QORSplashDisplayModel& model);
    // False before a bind; else whether the ad may show as far as measurement goes.
    bool attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView);
    // The tracker and monitor go to the current event coordinator; the callback (kept across recycles, replaced
    // by every call) hears each active change after the event coordinator.
    void attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor, std::function<void(bool)> onActiveChanged);

    void onViewAttachmentChanged(bool isAttached);
    void onHostVisibilityChanged(bool isVisible);
    void onLifecycleActiveChanged(bool active);

    // True when the event fired; the delegate hears the first exposure and the first click of a running display.
    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    bool onClose(const QORAdDisplayModel& model) override;
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override;
    // The bridge logs it, then the delegate hears it while a model is bound.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override;

    // Nothing without a bound video.
    void onVideoStart();
    void onVideoCompleted();
    // Events other than start, end and skip, which arrive through their own calls.
    void onVideoTrackingEvent(QORVideoEvent event);

    // The first skip of a running display finishes it with the reason skipped; reported and told to the
    // delegate only while video events are tracked, sent to Open Measurement always.
    bool onSkip();
    // The first finish of the display wins (and finishes measurement); later ones return false.
    bool onAutoClose();
    bool onTimeout();
    bool onDismissed();

    // Ends the binding: the callback hears false, the event coordinator forgets its session, and model,
    // session, video and event coordinator go.
    void onRecycle();

    const std::optional<QORSplashDisplayModel>& model() const { return model_; }
    const std::optional<QORVideoAdData>& videoData() const { return videoData_; }
    const std::shared_ptr<QORSplashDisplaySession>& session() const { return session_; }
    const std::shared_ptr<QORAdEventCoordinator>& displayCoordinator() const { return displayCoordinator_; }
    const std::shared_ptr<QORSplashEventBridge>& bridge() const { return bridge_; }

private:
    bool videoEventsTracked() const;
    std::int64_t videoDuration() const;
    bool finish(QORSplashFinishReason reason);

    const std::shared_ptr<QORSplashEventBridge> bridge_;
    const std::shared_ptr<QOREventDeduplicator> deduplicator_;
    const std::shared_ptr<QORActionThrottle> actionThrottle_;
    const QORExposureConfig exposureConfig_;
    const QORRequestContext context_;
    std::shared_ptr<QORAdEventCoordinator> displayCoordinator_;
    std::shared_ptr<QORSplashDisplaySession> session_;
    std::optional<QORSplashDisplayModel> model_;
    std::optional<QORVideoAdData> videoData_;
    std::function<void(bool)> onActiveChanged_;
};

}  // namespace qor
