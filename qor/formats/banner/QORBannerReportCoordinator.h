#pragma once

#include <memory>
#include <optional>

#include "qor/base/QORExposureConfig.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/formats/banner/QORBannerDisplaySession.h"
#include "qor/formats/banner/QORBannerEventBridge.h"

namespace qor {

// Between a banner's view and its bridge: a format-neutral event coordinator per bound model decides which
// events become reports, and a banner display session per bound model decides which the host hears, once each.
// The deduplicator and click throttle outlive the binds and are cleared at each. Main thread; no lock.
class QORBannerReportCoordinator final : public QORAdEventSink, public QORActionTrackingEventSink {
public:
    QORBannerReportCoordinator(std::shared_ptr<QORBannerEventBridge> bridge, QORExposureConfig exposureConfig,
                               std::shared_ptr<QOREventDeduplicator> deduplicator,
                               std::shared_ptr<QORActionThrottle> actionThrottle, QORRequestContext context);

    // A new session and display coordinator for the model; measurement of the previous one finishes.
    void onBind(const QORBannerDisplayModel& model);
    // Stored for every later display coordinator, and into the current one; nothing is started.
    void attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor);
    bool attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView);

    void onAttached();
    void onDetached();
    void onDestroyed();
    void onViewAttachmentChanged(bool isAttached);
    void onHostVisibilityChanged(bool isVisible);
    void onLifecycleActiveChanged(bool active);
    // Ends the display: model and session go, the display coordinator stays.
    void onRecycle();

    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    // The session's close flag is set before the display coordinator is asked: a refused close is not retried.
    bool onClose(const QORAdDisplayModel& model) override;
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override;
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override;

    // Binds the new model in place and tells the delegate; attach and show wait for the next onAttached().
    void onRefreshSucceeded(const QORBannerDisplayModel& model);
    // Tells the delegate when a model is bound; the display goes on.
    void onRefreshFailed(const QORError& error);

    const std::optional<QORBannerDisplayModel>& model() const { return model_; }
    const std::shared_ptr<QORBannerDisplaySession>& session() const { return session_; }
    const std::shared_ptr<QORAdEventCoordinator>& displayCoordinator() const { return displayCoordinator_; }

private:
    const std::shared_ptr<QORBannerEventBridge> bridge_;
    const std::shared_ptr<QOREventDeduplicator> deduplicator_;
    const std::shared_ptr<QORActionThrottle> actionThrottle_;
    const QORExposureConfig exposureConfig_;
    const QORRequestContext context_;
    std::shared_ptr<QORAdEventCoordinator> displayCoordinator_;
    std::shared_ptr<QORBannerDisplaySession> session_;
    std::optional<QORBannerDisplayModel> model_;
    std::shared_ptr<QORExposureTracker> exposureTracker_;
    std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor_;
};

}  // namespace qor
