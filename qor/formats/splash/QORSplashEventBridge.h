// Internal: one shown splash ad's reports and delegate calls.
#pragma once

#include <memory>
#include <optional>

#include "qor/display/QORFormatEventBridge.h"
#include "qor/display/QORSplashReporter.h"
#include "qor/formats/splash/QORSplashAdDelegate.h"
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
class QORSplashEventBridge final : public QORFormatEventBridge<QORSplashReporter, QORSplashAdDelegate>,
                                   public QORVideoEventSink,
                                   public QORSplashEventSink {
public:
    QORSplashEventBridge(std::shared_ptr<QORSplashReporter> reporter, QORRequestContext requestContext,
                         QORWeakDelegate<QORSplashAdDelegate> delegate = {})
        : QORFormatEventBridge(std::move(reporter), std::move(requestContext), std::move(delegate), QORAdType::splash) {
    }

    // A splash ad's close is never reported.
    bool onClose(const QORAdDisplayModel&) override { return true; }
    // Traced, recorded and logged as a warning; the report coordinator tells the delegate.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override {
        recordActionFailure(model, error, "splash", "splashBridge");
    }

    // Traced (the end also counts videoCompleted, only while tracing is on), then reported; always true.
    bool onVideoStart(const QORVideoAdData& ad) override;
    bool onVideoEnd(const QORVideoAdData& ad) override;
    bool onVideoSkip(const QORVideoAdData& ad) override;

    // Traced, reported as a splash skip, then told to the delegate; always true.
    bool onSkip(const QORSplashDisplayModel& model) override;
    // Delegate only; always true.
    bool onFinish(const QORSplashDisplayModel& model, QORSplashFinishReason reason) override;

    void notifyExpose(const QORSplashDisplayModel& model);
    void notifyClick(const QORSplashDisplayModel& model, std::optional<platform::ui::Point> point);
    void notifyActionFailure(const QORSplashDisplayModel& model, const QORError& error);
};

}  // namespace qor
