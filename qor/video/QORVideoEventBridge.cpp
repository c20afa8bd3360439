#include "qor/video/QORVideoEventBridge.h"

#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor {

QORVideoEventBridge::QORVideoEventBridge(std::shared_ptr<QORVideoReporter> reporter, QORRequestContext requestContext,
                                         QORWeakDelegate<QORVideoAdViewDelegate> delegate, QORAdType adType)
    : reporter_(std::move(reporter)),
      requestContext_(std::move(requestContext)),
      adType_(adType),
      delegate_(std::move(delegate)) {}

bool QORVideoEventBridge::onDisplay(const QORAdDisplayModel& model) {
    reporter_->reportExposure(model.rawBid, reportContext(model));
    return true;
}

bool QORVideoEventBridge::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    reporter_->reportClick(model.rawBid, reportContext(model), point);
    return true;
}

bool QORVideoEventBridge::onClose(const QORAdDisplayModel& model) {
    reporter_->reportClose(model.rawBid, reportContext(model));
    return true;
}

void QORVideoEventBridge::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    reporter_->reportDeeplinkResult(model.rawBid, reportContext(model), success);
}

void QORVideoEventBridge::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    QORLogger::shared().log(QORLogLevel::warning,
                            "video action failed bid=" + model.bidId + " err=" + std::string(toString(error.code)),
                            QORErrorModule::sdk, "videoDisplayBridge", requestContext_);
}

bool QORVideoEventBridge::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    auto* const tracking = dynamic_cast<QORActionTrackingReporter*>(reporter_.get());
    if (tracking == nullptr) return false;
    tracking->reportActionTrackingEvent(model.rawBid, reportContext(model), event);
    return true;
}

void QORVideoEventBridge::reportVideo(const QORVideoAdData& ad, QORVideoEvent event) {
    reporter_->reportVideoEvent(ad.rawBid, reportContext(ad.displayModel), event);
}

bool QORVideoEventBridge::onVideoStart(const QORVideoAdData& ad) {
    reportVideo(ad, QORVideoEvent::start);
    if (const auto delegate = delegate_.forEvent("videoAdViewDidStart", ad.bidId)) delegate->videoAdViewDidStart(ad);
    return true;
}

bool QORVideoEventBridge::onVideoEnd(const QORVideoAdData& ad) {
    reportVideo(ad, QORVideoEvent::end);
    if (const auto delegate = delegate_.forEvent("videoAdViewDidComplete", ad.bidId)) {
        delegate->videoAdViewDidComplete(ad);
    }
    return true;
}

bool QORVideoEventBridge::onVideoSkip(const QORVideoAdData& ad) {
    reportVideo(ad, QORVideoEvent::skip);
    if (const auto delegate = delegate_.forEvent("videoAdViewDidSkip", ad.bidId)) delegate->videoAdViewDidSkip(ad);
    return true;
}

bool QORVideoEventBridge::onVideoTrackingEvent(const QORVideoAdData& ad, QORVideoEvent event) {
    reportVideo(ad, event);
    return true;
}

void QORVideoEventBridge::notifyVideoCached(const QORVideoAdData& ad) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidCache", ad.bidId)) delegate->videoAdViewDidCache(ad);
}

void QORVideoEventBridge::notifyRender(const QORVideoAdData& ad) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidRender", ad.bidId)) delegate->videoAdViewDidRender(ad);
}

void QORVideoEventBridge::notifyClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidClick", ad.bidId)) {
        delegate->videoAdViewDidClick(ad, point);
    }
}

void QORVideoEventBridge::notifyClose(const QORVideoAdData& ad) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidClose", ad.bidId)) delegate->videoAdViewDidClose(ad);
}

void QORVideoEventBridge::notifyPlaybackFailure(const QORVideoAdData& ad, const QORError& error) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidFailPlayback", ad.bidId)) {
        delegate->videoAdViewDidFailPlayback(ad, error);
    }
}

void QORVideoEventBridge::notifyActionFailure(const QORVideoAdData& ad, const QORError& error) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidFailAction", ad.bidId)) {
        delegate->videoAdViewDidFailAction(ad, error);
    }
}

}  // namespace qor
