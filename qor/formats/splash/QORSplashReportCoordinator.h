// Internal: between a splash view and its bridge: which events become reports.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "qor/base/QORExposureConfig.h"
#include "qor/formats/splash/QORSplashDisplaySession.h"
#include "qor/formats/splash/QORSplashEventBridge.h"
#include "qor/display/QORReportCoordinatorBase.h"
#include "qor/video/QORVideoAdData.h"

namespace qor {

// Between a splash view and its bridge, one binding at a time: the event coordinator of the bound model decides
// which exposures and clicks are reported (the host hears the exposure it takes), and a splash display session per
// bound model lets the host hear the first click of a running display and keeps which finish reason stands (the
// first; a skip is one). Video start, completion, quartiles and skip always reach Open Measurement, and the
// reporter only while the placement's report policy tracks video events. Main thread; no lock of its own.
class QORSplashReportCoordinator final : public QORReportCoordinatorBase<QORSplashEventBridge, QORSplashDisplayModel> {
public:
    using QORReportCoordinatorBase::QORReportCoordinatorBase;

    // Replaces the binding (the previous measurement session finishes): a new session, a new event coordinator
    // bound to the model's display model, the model's video form. Nothing is attached or started.
    void onBind(const QORSplashDisplayModel& model);

    void onLifecycleActiveChanged(bool active);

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

    const std::optional<QORVideoAdData>& videoData() const { return videoData_; }
    const std::shared_ptr<QORSplashDisplaySession>& session() const { return session_; }

private:
    void onExposed(const QORSplashDisplayModel& model) override;
    bool hearsClick() override { return session_ && session_->markClicked(); }
    bool videoEventsTracked() const { return model_ && videoReportsEnabled(model_->displayModel); }
    std::int64_t videoDuration() const;
    bool finish(QORSplashFinishReason reason);

    std::shared_ptr<QORSplashDisplaySession> session_;
    std::optional<QORVideoAdData> videoData_;
};

}  // namespace qor
