// Internal: between a banner's view and its bridge: which events become reports.
#pragma once

#include <memory>
#include <optional>

#include "qor/base/QORExposureConfig.h"
#include "qor/formats/banner/QORBannerDisplaySession.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/display/QORReportCoordinatorBase.h"

namespace qor {

// Between a banner's view and its bridge: the event coordinator of the bound model decides which events become
// reports, and a banner display session per bound model keeps the banner's own steps (attach, show, detach,
// destroy) and lets the host hear the first click while attached and one close. Main thread; no lock.
class QORBannerReportCoordinator final : public QORReportCoordinatorBase<QORBannerEventBridge, QORBannerDisplayModel> {
public:
    using QORReportCoordinatorBase::QORReportCoordinatorBase;

    // A new session and display coordinator for the model; measurement of the previous one finishes.
    void onBind(const QORBannerDisplayModel& model);
    // Stored for every later display coordinator, and into the current one; nothing is started.
    void attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor);

    void onAttached();
    void onDetached();
    void onDestroyed();
    void onLifecycleActiveChanged(bool active);
    // Ends the display: model and session go, the display coordinator stays.
    void onRecycle();

    // The session's close flag is set before the display coordinator is asked: a refused close is not retried.
    bool onClose(const QORAdDisplayModel& model) override;

    // Binds the new model in place and tells the delegate; attach and show wait for the next onAttached().
    void onRefreshSucceeded(const QORBannerDisplayModel& model);
    // Tells the delegate when a model is bound; the display goes on.
    void onRefreshFailed(const QORError& error);

    const std::shared_ptr<QORBannerDisplaySession>& session() const { return session_; }

private:
    void onExposed(const QORBannerDisplayModel& model) override;
    bool hearsClick() override { return session_ && session_->markClicked(); }

    std::shared_ptr<QORBannerDisplaySession> session_;
    std::shared_ptr<QORExposureTracker> exposureTracker_;
    std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor_;
};

}  // namespace qor
