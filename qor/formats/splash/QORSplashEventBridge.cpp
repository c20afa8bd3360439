#include "qor/formats/splash/QORSplashEventBridge.h"

#include <string>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor {

QORSplashEventBridge::QORSplashEventBridge(std::shared_ptr<QORSplashReporter> reporter,
                                           QORRequestContext requestContext,
                                           QORWeakDelegate<QORSplashAdDelegate> delegate)
    : reporter_(std::move(reporter)), requestContext_(std::move(requestContext)), delegate_(std::move(delegate)) {}

bool QORSplashEventBridge::trace(const std::string& bidId, QORAdTraceStage stage, const std::string& detail) const {
    QORAdTracker& tracker = QORAdTracker::shared();
    if (!tracker.isEnabled()) return false;
    auto trace = tracker.ensureTrace(requestContext_.traceId, requestContext_.requestId, QORAdType::splash, bidId);
    if (trace) {
        QORAdEventRecorder::shared().record(trace->record(stage, detail, platform::Clock::current()->now()));
    }
    return true;
}

bool QORSplashEventBridge::onDisplay(const QORAdDisplayModel& model) {
    reporter_->reportExposure(model.rawBid, reportContext(model));
    return true;
}

bool QORSplashEventBridge::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    reporter_->reportClick(model.rawBid, reportContext(model), point);
    return true;
}

bool QORSplashEventBridge::onClose(const QORAdDisplayModel&) { return true; }

void QORSplashEventBridge::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    reporter_->reportDeeplinkResult(model.rawBid, reportContext(model), success);
}

void QORSplashEventBridge::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    const std::string code(toString(error.code));
    (void)trace(model.bidId, QORAdTraceStage::error, code + ": " + error.debugDescription);
    QORAdEventRecorder::shared().record(error);
    QORLogger::shared().log(QORLogLevel::warning, "splash action failed bid=" + model.bidId + " err=" + code,
                            QORErrorModule::sdk, "splashBridge", requestContext_);
}

bool QORSplashEventBridge::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    auto* const tracking = dynamic_cast<QORActionTrackingReporter*>(reporter_.get());
    if (tracking == nullptr) return false;
    tracking->reportActionTrackingEvent(model.rawBid, reportContext(model), event);
    return true;
}

bool QORSplashEventBridge::onVideoStart(const QORVideoAdData& ad) {
    (void)trace(ad.bidId, QORAdTraceStage::videoStart, "splash video start");
    reporter_->reportVideoEvent(ad.rawBid, reportContext(ad.displayModel), QORVideoEvent::start);
    return true;
}

bool QORSplashEventBridge::onVideoEnd(const QORVideoAdData& ad) {
    // Completions are counted only while tracing is on.
    if (trace(ad.bidId, QORAdTraceStage::videoEnd, "splash video end")) {
        QORMetricsCollector::shared().increment(QORMetricKey::videoCompleted, 1);
    }
    reporter_->reportVideoEvent(ad.rawBid, reportContext(ad.displayModel), QORVideoEvent::end);
    return true;
}

bool QORSplashEventBridge::onVideoSkip(const QORVideoAdData& ad) {
    (void)trace(ad.bidId, QORAdTraceStage::videoSkip, "splash video skip");
    reporter_->reportVideoEvent(ad.rawBid, reportContext(ad.displayModel), QORVideoEvent::skip);
    return true;
}

bool QORSplashEventBridge::onVideoTrackingEvent(const QORVideoAdData& ad, QORVideoEvent event) {
    reporter_->reportVideoEvent(ad.rawBid, reportContext(ad.displayModel), event);
    return true;
}

bool QORSplashEventBridge::onSkip(const QORSplashDisplayModel& model) {
    (void)trace(model.splashData.bidId, QORAdTraceStage::videoSkip, "splash skip");
    reporter_->reportSplashSkip(model.rawBid, reportContext(model.displayModel));
    if (auto delegate = delegate_.forEvent("splashAdDidSkip", model.splashData.bidId)) delegate->splashAdDidSkip(model);
    return true;
}

bool QORSplashEventBridge::onFinish(const QORSplashDisplayModel& model, QORSplashFinishReason reason) {
    if (auto delegate = delegate_.forEvent("splashAdDidFinish", model.splashData.bidId)) {
        delegate->splashAdDidFinish(model, reason);
    }
    return true;
}

void QORSplashEventBridge::notifyExpose(const QORSplashDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("splashAdDidExpose", model.splashData.bidId)) {
        delegate->splashAdDidExpose(model);
    }
}

void QORSplashEventBridge::notifyClick(const QORSplashDisplayModel& model, std::optional<platform::ui::Point> point) {
    if (auto delegate = delegate_.forEvent("splashAdDidClick", model.splashData.bidId)) {
        delegate->splashAdDidClick(model, point);
    }
}

void QORSplashEventBridge::notifyActionFailure(const QORSplashDisplayModel& model, const QORError& error) {
    if (auto delegate = delegate_.forEvent("splashAdDidFailAction", model.splashData.bidId)) {
        delegate->splashAdDidFailAction(model, error);
    }
}

}  // namespace qor
