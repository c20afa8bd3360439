#include "qor/display/QORAdEventBridge.h"

#include <string>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/QORVideoReporter.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor {

QORAdEventBridge::QORAdEventBridge(std::shared_ptr<QORAdReporter> reporter, QORRequestContext requestContext,
                                   QORWeakDelegate<QORNativeAdViewDelegate> delegate,
                                   std::optional<QORAdType> adTypeOverride)
    : reporter_(std::move(reporter)),
      requestContext_(std::move(requestContext)),
      adTypeOverride_(adTypeOverride),
      delegate_(std::move(delegate)) {}

QORAdReportContext QORAdEventBridge::reportContext(const QORAdDisplayModel& model) const {
    return model.reportContext(adTypeOverride_.value_or(QORAdType::native));
}

void QORAdEventBridge::onRenderSucceeded(const QORAdDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("nativeAdViewDidRender", model.bidId)) {
        delegate->nativeAdViewDidRender(model);
    }
}

bool QORAdEventBridge::onDisplay(const QORAdDisplayModel& model) {
    reporter_->reportExposure(model.rawBid, reportContext(model));
    if (const auto delegate = delegate_.forEvent("nativeAdViewDidExpose", model.bidId)) {
        delegate->nativeAdViewDidExpose(model);
    }
    return true;
}

bool QORAdEventBridge::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    reporter_->reportClick(model.rawBid, reportContext(model), point);
    if (const auto delegate = delegate_.forEvent("nativeAdViewDidClick", model.bidId)) {
        delegate->nativeAdViewDidClick(model, point);
    }
    return true;
}

bool QORAdEventBridge::onClose(const QORAdDisplayModel& model) { return onClose(model, true); }

bool QORAdEventBridge::onClose(const QORAdDisplayModel& model, bool shouldReport) {
    if (shouldReport) reporter_->reportClose(model.rawBid, reportContext(model));
    if (const auto delegate = delegate_.forEvent("nativeAdViewDidClose", model.bidId)) {
        delegate->nativeAdViewDidClose(model);
    }
    return true;
}

void QORAdEventBridge::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    reporter_->reportDeeplinkResult(model.rawBid, reportContext(model), success);
}

void QORAdEventBridge::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    QORLogger::shared().log(QORLogLevel::warning,
                            "display action failed bid=" + model.bidId + " err=" + std::string(toString(error.code)),
                            QORErrorModule::sdk, "displayBridge", requestContext_);
    if (const auto delegate = delegate_.forEvent("nativeAdViewDidFailAction", model.bidId)) {
        delegate->nativeAdView(model, error);
    }
}

bool QORAdEventBridge::reportVideoEvent(const QORAdDisplayModel& model, QORVideoEvent event) {
    auto* const video = dynamic_cast<QORVideoReporter*>(reporter_.get());
    if (video == nullptr) return false;
    video->reportVideoEvent(model.rawBid, reportContext(model), event);
    return true;
}

bool QORAdEventBridge::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    auto* const tracking = dynamic_cast<QORActionTrackingReporter*>(reporter_.get());
    if (tracking == nullptr) return false;
    tracking->reportActionTrackingEvent(model.rawBid, reportContext(model), event);
    return true;
}

}  // namespace qor
