/*
 * Passes each display event on to the reporter through the base class and then to the host's
 * delegate through tell. The calls for display, click and close answer true whatever the base
 * class returns, because the event was accepted before it got here. Video events go to the
 * reporter alone.
 */
#include "qor/display/QORAdEventBridge.h"

#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/QORVideoReporter.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor {

namespace {

using Delegate = QORNativeAdViewDelegate;

}  // namespace

void QORAdEventBridge::onRenderSucceeded(const QORAdDisplayModel& model) {
    tell("nativeAdViewDidRender", model.bidId, [&](Delegate& d) { d.nativeAdViewDidRender(model); });
}

bool QORAdEventBridge::onDisplay(const QORAdDisplayModel& model) {
    (void)QORFormatEventBridge::onDisplay(model);
    tell("nativeAdViewDidExpose", model.bidId, [&](Delegate& d) { d.nativeAdViewDidExpose(model); });
    return true;
}

bool QORAdEventBridge::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    (void)QORFormatEventBridge::onClick(model, point);
    tell("nativeAdViewDidClick", model.bidId, [&](Delegate& d) { d.nativeAdViewDidClick(model, point); });
    return true;
}

bool QORAdEventBridge::onClose(const QORAdDisplayModel& model, bool shouldReport) {
    if (shouldReport) (void)QORFormatEventBridge::onClose(model);
    tell("nativeAdViewDidClose", model.bidId, [&](Delegate& d) { d.nativeAdViewDidClose(model); });
    return true;
}

// The failure is logged before the delegate is told, so the warning is written even when there is
// no delegate.
void QORAdEventBridge::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    QORLogger::shared().log(QORLogLevel::warning,
                            "display action failed bid=" + model.bidId + " err=" + std::string(toString(error.code)),
                            QORErrorModule::sdk, "displayBridge", requestContext_);
    tell("nativeAdViewDidFailAction", model.bidId, [&](Delegate& d) { d.nativeAdView(model, error); });
}

bool QORAdEventBridge::reportVideoEvent(const QORAdDisplayModel& model, QORVideoEvent event) {
    // Video reporting is an extra ability of the reporter, found by its run-time type. A reporter
    // without it gives a null pointer here, and the caller learns from false that nothing was
    // reported.
    auto* const video = dynamic_cast<QORVideoReporter*>(reporter_.get());
    if (video == nullptr) return false;
    // The reporter gets the raw bid, not the mapped model.
    video->reportVideoEvent(model.rawBid, reportContext(model), event);
    return true;
}

}  // namespace qor
