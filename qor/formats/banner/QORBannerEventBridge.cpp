#include "qor/formats/banner/QORBannerEventBridge.h"

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor {

QORBannerEventBridge::QORBannerEventBridge(std::shared_ptr<QORBannerReporter> reporter,
                                           QORRequestContext requestContext,
                                           QORWeakDelegate<QORBannerAdDelegate> delegate)
    : reporter_(std::move(reporter)), requestContext_(std::move(requestContext)), delegate_(std::move(delegate)) {}

QORAdReportContext QORBannerEventBridge::reportContext(const QORAdDisplayModel& model) const {
    return model.reportContext(QORAdType::banner);
}

bool QORBannerEventBridge::onDisplay(const QORAdDisplayModel& model) {
    reporter_->reportExposure(model.rawBid, reportContext(model));
    return true;
}

bool QORBannerEventBridge::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    reporter_->reportClick(model.rawBid, reportContext(model), point);
    return true;
}

bool QORBannerEventBridge::onClose(const QORAdDisplayModel& model) {
    reporter_->reportClose(model.rawBid, reportContext(model));
    return true;
}

void QORBannerEventBridge::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    reporter_->reportDeeplinkResult(model.rawBid, reportContext(model), success);
}

void QORBannerEventBridge::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    const std::string code(toString(error.code));
    QORAdTracker& tracker = QORAdTracker::shared();
    if (tracker.isEnabled()) {
        auto trace = tracker.ensureTrace(requestContext_.traceId, requestContext_.requestId, QORAdType::banner,
                                         model.bidId);
        if (trace) {
            QORAdEventRecorder::shared().record(trace->record(QORAdTraceStage::error,
                                                              code + ": " + error.debugDescription,
                                                              platform::Clock::current()->now()));
        }
    }
    QORAdEventRecorder::shared().record(error);
    QORLogger::shared().log(QORLogLevel::warning, "banner action failed bid=" + model.bidId + " err=" + code,
                            QORErrorModule::sdk, "bannerBridge", requestContext_);
}

bool QORBannerEventBridge::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    auto* const tracking = dynamic_cast<QORActionTrackingReporter*>(reporter_.get());
    if (tracking == nullptr) return false;
    tracking->reportActionTrackingEvent(model.rawBid, reportContext(model), event);
    return true;
}

bool QORBannerEventBridge::onAttach(const QORBannerDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("bannerAdDidShow", model.bannerData.bidId)) delegate->bannerAdDidShow(model);
    // Read again: the first call may have released it.
    if (auto delegate = delegate_.forEvent("bannerAdDidAttach", model.bannerData.bidId)) {
        delegate->bannerAdDidAttach(model);
    }
    return true;
}

bool QORBannerEventBridge::onDetach(const QORBannerDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("bannerAdDidDetach", model.bannerData.bidId)) {
        delegate->bannerAdDidDetach(model);
    }
    return true;
}

bool QORBannerEventBridge::onDestroy(const QORBannerDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("bannerAdDidDestroy", model.bannerData.bidId)) {
        delegate->bannerAdDidDestroy(model);
    }
    return true;
}

bool QORBannerEventBridge::onRefresh(const QORBannerDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("bannerAdDidRefresh", model.bannerData.bidId)) {
        delegate->bannerAdDidRefresh(model);
    }
    return true;
}

void QORBannerEventBridge::onRefreshFailed(const QORBannerDisplayModel& model, const QORError& error) {
    if (auto delegate = delegate_.forEvent("bannerAdDidFailRefresh", model.bannerData.bidId)) {
        delegate->bannerAdDidFailRefresh(model, error);
    }
}

void QORBannerEventBridge::notifyExpose(const QORBannerDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("bannerAdDidExpose", model.bannerData.bidId)) {
        delegate->bannerAdDidExpose(model);
    }
}

void QORBannerEventBridge::notifyClick(const QORBannerDisplayModel& model, std::optional<platform::ui::Point> point) {
    if (auto delegate = delegate_.forEvent("bannerAdDidClick", model.bannerData.bidId)) {
        delegate->bannerAdDidClick(model, point);
    }
}

void QORBannerEventBridge::notifyClose(const QORBannerDisplayModel& model) {
    if (auto delegate = delegate_.forEvent("bannerAdDidClose", model.bannerData.bidId)) {
        delegate->bannerAdDidClose(model);
    }
}

void QORBannerEventBridge::notifyActionFailure(const QORBannerDisplayModel& model, const QORError& error) {
    if (auto delegate = delegate_.forEvent("bannerAdDidFailAction", model.bannerData.bidId)) {
        delegate->bannerAdDidFailAction(model, error);
    }
}

}  // namespace qor
