#pragma once

#include <memory>
#include <optional>

#include "qor/diagnostics/QORAdTraceStage.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/display/QORAdEventSink.h"
#include "qor/display/QORSplashReporter.h"
#include "qor/formats/splash/QORSplashAdDelegate.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/video/QORVideoAdViewDelegate.h"

namespace qor {

// The splash-only events a splash view hands on.
class QORSplashEventSink {
public:
    virtual ~QORSplashEventSink() = default;
    virtual bool onSkip(const QORSplashDisplayModel& model) = 0;
    virtual bool onFinish(const QORSplashDisplayModel& model, QORSplashFinishReason reason) = 0;
};

// One shown splash ad's glue to the outside: events the report coordinator lets through become reports with a
// splash report context (always before the host hears of them), and the host delegate hears skip and finish here,
// exposure, first click and action failures through the notify calls. Decides nothing. Main thread; no lock.
class QORSplashEventBridge final : public QORAdEventSink,
                                   public QORActionTrackingEventSink,
                                   public QORVideoEventSink,
                                   public QORSplashEventSink {
public:
    QORSplashEventBridge(std::shared_ptr<QORSplashReporter> reporter, QORRequestContext requestContext,
                         QORWeakDelegate<QORSplashAdDelegate> delegate = {});

    std::shared_ptr<QORSplashAdDelegate> delegate() const { return delegate_.peek(); }
    void setDelegate(QORWeakDelegate<QORSplashAdDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<QORSplashReporter>& reporter() const { return reporter_; }
    const QORRequestContext& requestContext() const { return requestContext_; }

    // Report only; always true.
    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    // A splash ad's close is never reported.
    bool onClose(const QORAdDisplayModel& model) override;
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override;
    // Traced, recorded and logged as a warning; the report coordinator tells the delegate.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;
    // Passed on when the reporter takes action-tracking events; false otherwise.
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override;

    // Traced (the end also counts videoCompleted, only while tracing is on), then reported; always true.
    bool onVideoStart(const QORVideoAdData& ad) override;
    bool onVideoEnd(const QORVideoAdData& ad) override;
    bool onVideoSkip(const QORVideoAdData& ad) override;
    // Reported only; always true.
    bool onVideoTrackingEvent(const QORVideoAdData& ad, QORVideoEvent event);

    // Traced, reported as a splash skip, then told to the delegate; always true.
    bool onSkip(const QORSplashDisplayModel& model) override;
    // Delegate only; always true.
    bool onFinish(const QORSplashDisplayModel& model, QORSplashFinishReason reason) override;

    void notifyExpose(const QORSplashDisplayModel& model);
    void notifyClick(const QORSplashDisplayModel& model, std::optional<platform::ui::Point> point);
    void notifyActionFailure(const QORSplashDisplayModel& model, const QORError& error);

    static QORAdReportContext reportContext(const QORAdDisplayModel& model) {
        return model.reportContext(QORAdType::splash);
    }

private:
    // Records one trace event when tracing is on; true when it did.
    bool trace(const std::string& bidId, QORAdTraceStage stage, const std::string& detail) const;

    const std::shared_ptr<QORSplashReporter> reporter_;
    const QORRequestContext requestContext_;
    QORWeakDelegate<QORSplashAdDelegate> delegate_;
};

}  // namespace qor
