#include "qor/formats/interstitial/QORInterstitialEventBridge.h"

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor {

namespace {

QORAdReportContext interstitialReportContext(const QORAdDisplayModel& model) {
    return model.reportContext(QORAdType::interstitial);
}

}  // namespace

QORInterstitialEventBridge::QORInterstitialEventBridge(std::shared_ptr<QORInterstitialReporter> reporter,
                                                       QORRequestContext requestContext,
                                                       QORWeakDelegate<QORInterstitialAdDelegate> delegate)
    : reporter_(std::move(reporter)), requestContext_(std::move(requestContext)), delegate_(std::move(delegate)) {}

void QORInterstitialEventBridge::notifyShow(const QORInterstitialDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidShow", model.interstitialData.bidId)) {
        delegate->interstitialAdDidShow(model);
    }
}

void QORInterstitialEventBridge::notifyExpose(const QORInterstitialDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidExpose", model.interstitialData.bidId)) {
        delegate->interstitialAdDidExpose(model);
    }
}

void QORInterstitialEventBridge::notifyClick(const QORInterstitialDisplayModel& model,
                                             std::optional<platform::ui::Point> point) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidClick", model.interstitialData.bidId)) {
        delegate->interstitialAdDidClick(model, point);
    }
}

void QORInterstitialEventBridge::notifyVideoStart(const QORInterstitialDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidVideoStart", model.interstitialData.bidId)) {
        delegate->interstitialAdDidVideoStart(model);
    }
}

void QORInterstitialEventBridge::notifyVideoComplete(const QORInterstitialDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidVideoComplete", model.interstitialData.bidId)) {
        delegate->interstitialAdDidVideoComplete(model);
    }
}

void QORInterstitialEventBridge::notifyVideoSkip(const QORInterstitialDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidVideoSkip", model.interstitialData.bidId)) {
        delegate->interstitialAdDidVideoSkip(model);
    }
}

void QORInterstitialEventBridge::notifyActionFailure(const QORInterstitialDisplayModel& model, const QORError& error) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidFailAction", model.interstitialData.bidId)) {
        delegate->interstitialAdDidFailAction(model, error);
    }
}

void QORInterstitialEventBridge::notifyPlaybackFailure(const QORInterstitialDisplayModel& model,
                                                       const QORError& error) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidFailPlayback", model.interstitialData.bidId)) {
        delegate->interstitialAdDidFailPlayback(model, error);
    }
}

bool QORInterstitialEventBridge::onUserClose(const QORInterstitialDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidClose", model.interstitialData.bidId)) {
        delegate->interstitialAdDidClose(model);
    }
    return true;
}

bool QORInterstitialEventBridge::onAutoClose(const QORInterstitialDisplayModel&) { return true; }

bool QORInterstitialEventBridge::onFinish(const QORInterstitialDisplayModel& model,
                                          QORInterstitialFinishReason reason) {
    if (auto delegate = delegate_.forEvent("interstitialAdDidFinish", model.interstitialData.bidId)) {
        delegate->interstitialAdDidFinish(model, reason);
    }
    return true;
}

bool QORInterstitialEventBridge::onDisplay(const QORAdDisplayModel& model) {
    reporter_->reportExposure(model.rawBid, interstitialReportContext(model));
    return true;
}

bool QORInterstitialEventBridge::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    reporter_->reportClick(model.rawBid, interstitialReportContext(model), point);
    return true;
}

bool QORInterstitialEventBridge::onClose(const QORAdDisplayModel& model) {
    reporter_->reportClose(model.rawBid, interstitialReportContext(model));
    return true;
}

void QORInterstitialEventBridge::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    reporter_->reportDeeplinkResult(model.rawBid, interstitialReportContext(model), success);
}

void QORInterstitialEventBridge::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    const std::string code(toString(error.code));
    QORAdTracker& tracker = QORAdTracker::shared();
    if (tracker.isEnabled()) {
        auto trace = tracker.ensureTrace(requestContext_.traceId, requestContext_.requestId,
                                         QORAdType::interstitial, model.bidId);
        if (trace) {
            QORAdEventRecorder::shared().record(trace->record(QORAdTraceStage::error,
                                                              code + ": " + error.debugDescription,
                                                              platform::Clock::current()->now()));
        }
    }
    QORAdEventRecorder::shared().record(error);
    QORLogger::shared().log(QORLogLevel::warning, "interstitial action failed bid=" + model.bidId + " err=" + code,
                            QORErrorModule::sdk, "interstitialBridge", requestContext_);
}

bool QORInterstitialEventBridge::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    auto* const tracking = dynamic_cast<QORActionTrackingReporter*>(reporter_.get());
    if (tracking == nullptr) return false;
    tracking->reportActionTrackingEvent(model.rawBid, interstitialReportContext(model), event);
    return true;
}

void QORInterstitialEventBridge::reportVideo(const QORVideoAdData& ad, QORVideoEvent event) {
    const auto trace = [&](QORAdTraceStage stage, const char* detail) {
        QORAdTracker& tracker = QORAdTracker::shared();
        if (!tracker.isEnabled()) return;
        if (auto entry = tracker.ensureTrace(requestContext_.traceId, requestContext_.requestId,
                                             QORAdType::interstitial, ad.bidId)) {
            QORAdEventRecorder::shared().record(entry->record(stage, detail, platform::Clock::current()->now()));
        }
        // Counted only while tracing, as the trace itself.
        if (event == QORVideoEvent::end) QORMetricsCollector::shared().increment(QORMetricKey::videoCompleted, 1);
    };
    switch (event) {
        case QORVideoEvent::start:
            trace(QORAdTraceStage::videoStart, "interstitial video start");
            break;
        case QORVideoEvent::end:
            trace(QORAdTraceStage::videoEnd, "interstitial video end");
            break;
        case QORVideoEvent::skip:
            trace(QORAdTraceStage::videoSkip, "interstitial video skip");
            break;
        default:
            break;
    }
    reporter_->reportVideoEvent(ad.rawBid, interstitialReportContext(ad.displayModel), event);
}

bool QORInterstitialEventBridge::onVideoStart(const QORVideoAdData& ad) {
    reportVideo(ad, QORVideoEvent::start);
    return true;
}

bool QORInterstitialEventBridge::onVideoEnd(const QORVideoAdData& ad) {
    reportVideo(ad, QORVideoEvent::end);
    return true;
}

bool QORInterstitialEventBridge::onVideoSkip(const QORVideoAdData& ad) {
    reportVideo(ad, QORVideoEvent::skip);
    return true;
}

bool QORInterstitialEventBridge::onVideoTrackingEvent(const QORVideoAdData& ad, QORVideoEvent event) {
    reportVideo(ad, event);
    return true;
}

}  // namespace qor
