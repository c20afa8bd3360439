/*
 * Turns display events into calls on the format's reporter, each with a report context built for
 * the bridge's own ad type. Display, click and close answer true once the reporter call returns;
 * action tracking depends on what the reporter implements. Failed actions and video milestones
 * take another path, to the shared ad tracker, under the trace and request ids given at
 * construction.
 */
#include "qor/display/QORFormatEventBridge.h"

#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor {

QORAdReportContext QORFormatEventBridgeBase::reportContext(const QORAdDisplayModel& model) const {
    return model.reportContext(adType_);
}

bool QORFormatEventBridgeBase::onDisplay(const QORAdDisplayModel& model) {
    adReporter_->reportExposure(model.rawBid, reportContext(model));
    return true;
}

bool QORFormatEventBridgeBase::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    adReporter_->reportClick(model.rawBid, reportContext(model), point);
    return true;
}

bool QORFormatEventBridgeBase::onClose(const QORAdDisplayModel& model) {
    adReporter_->reportClose(model.rawBid, reportContext(model));
    return true;
}

void QORFormatEventBridgeBase::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    adReporter_->reportDeeplinkResult(model.rawBid, reportContext(model), success);
}

bool QORFormatEventBridgeBase::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    // Action tracking is a separate interface that a reporter may leave out, so it is looked up at
    // run time; a null result, also for a null reporter, becomes false.
    auto* const tracking = dynamic_cast<QORActionTrackingReporter*>(adReporter_.get());
    if (tracking == nullptr) return false;
    tracking->reportActionTrackingEvent(model.rawBid, reportContext(model), event);
    return true;
}

void QORFormatEventBridgeBase::recordActionFailure(const QORAdDisplayModel& model, const QORError& error,
                                                   const char* what, const char* operation) const {
    // The failure goes to the tracker and the log, not to the reporter. With what "download" and
    // bid b1 the log text starts "download action failed bid=b1 err=", while operation is passed
    // beside the text.
    QORAdTracker::shared().recordError(requestContext_.traceId, requestContext_.requestId, adType_, model.bidId, error);
    QORLogger::shared().log(
        QORLogLevel::warning,
        std::string(what) + " action failed bid=" + model.bidId + " err=" + std::string(toString(error.code)),
        QORErrorModule::sdk, operation, requestContext_);
}

void QORFormatEventBridgeBase::traceVideoMilestone(const std::string& bidId, QORVideoEvent event, QORAdTraceStage stage,
                                                   const char* detail) const {
    // Only the end event carries the completion metric; other milestones pass no metric and leave
    // just their stage and detail.
    const std::optional<QORMetricKey> completion =
        event == QORVideoEvent::end ? std::optional(QORMetricKey::videoCompleted) : std::nullopt;
    QORAdTracker::shared().record(requestContext_.traceId, requestContext_.requestId, adType_, bidId, stage, detail,
                                  completion);
}

}  // namespace qor
