/*
 * Passes a shown video's events outward along two paths. Start, end and skip are sent as tracking
 * events first and then told to the delegate, while the notify methods go to the delegate alone.
 * Each delegate call passes through tell with the callback's name, the bid id and a lambda that
 * makes the call.
 */
#include "qor/video/QORVideoEventBridge.h"

#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor {

namespace {

using Delegate = QORVideoAdViewDelegate;

}  // namespace

// This path ends in the log under the bridge's request context; the delegate hears of a failed
// action through notifyActionFailure, a separate call.
void QORVideoEventBridge::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    QORLogger::shared().log(QORLogLevel::warning,
                            "video action failed bid=" + model.bidId + " err=" + std::string(toString(error.code)),
                            QORErrorModule::sdk, "videoDisplayBridge", requestContext_);
}

// The tracking result is dropped on purpose: the delegate is told and true is returned whatever it
// was. onVideoEnd and onVideoSkip follow the same pattern.
bool QORVideoEventBridge::onVideoStart(const QORVideoAdData& ad) {
    (void)onVideoTrackingEvent(ad, QORVideoEvent::start);
    tell("videoAdViewDidStart", ad.bidId, [&](Delegate& d) { d.videoAdViewDidStart(ad); });
    return true;
}

bool QORVideoEventBridge::onVideoEnd(const QORVideoAdData& ad) {
    (void)onVideoTrackingEvent(ad, QORVideoEvent::end);
    tell("videoAdViewDidComplete", ad.bidId, [&](Delegate& d) { d.videoAdViewDidComplete(ad); });
    return true;
}

bool QORVideoEventBridge::onVideoSkip(const QORVideoAdData& ad) {
    (void)onVideoTrackingEvent(ad, QORVideoEvent::skip);
    tell("videoAdViewDidSkip", ad.bidId, [&](Delegate& d) { d.videoAdViewDidSkip(ad); });
    return true;
}

void QORVideoEventBridge::notifyVideoCached(const QORVideoAdData& ad) {
    tell("videoAdViewDidCache", ad.bidId, [&](Delegate& d) { d.videoAdViewDidCache(ad); });
}

void QORVideoEventBridge::notifyRender(const QORVideoAdData& ad) {
    tell("videoAdViewDidRender", ad.bidId, [&](Delegate& d) { d.videoAdViewDidRender(ad); });
}

// The lambda captures the by-value point by reference, so it is valid only until this method
// returns and must not be stored for later.
void QORVideoEventBridge::notifyClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point) {
    tell("videoAdViewDidClick", ad.bidId, [&](Delegate& d) { d.videoAdViewDidClick(ad, point); });
}

void QORVideoEventBridge::notifyClose(const QORVideoAdData& ad) {
    tell("videoAdViewDidClose", ad.bidId, [&](Delegate& d) { d.videoAdViewDidClose(ad); });
}

void QORVideoEventBridge::notifyPlaybackFailure(const QORVideoAdData& ad, const QORError& error) {
    tell("videoAdViewDidFailPlayback", ad.bidId, [&](Delegate& d) { d.videoAdViewDidFailPlayback(ad, error); });
}

void QORVideoEventBridge::notifyActionFailure(const QORVideoAdData& ad, const QORError& error) {
    tell("videoAdViewDidFailAction", ad.bidId, [&](Delegate& d) { d.videoAdViewDidFailAction(ad, error); });
}

}  // namespace qor
