/*
 * Sends a splash ad's events outward in a fixed order of trace, report and delegate, with each
 * method using the steps that apply to it. The three video events are traced and reported by one
 * helper; finish, exposure, click and action failure go straight to the delegate. The methods hold
 * no once-flags, so a repeated call is passed on again and the caller has to filter.
 */
#include "qor/formats/splash/QORSplashEventBridge.h"

#include "qor/reporting/QORAdReportContext.h"

namespace qor {

bool QORSplashEventBridge::onVideoStart(const QORVideoAdData& ad) {
    reportVideoMilestone(ad, QORVideoEvent::start, QORAdTraceStage::videoStart, "splash video start");
    return true;
}

bool QORSplashEventBridge::onVideoEnd(const QORVideoAdData& ad) {
    reportVideoMilestone(ad, QORVideoEvent::end, QORAdTraceStage::videoEnd, "splash video end");
    return true;
}

bool QORSplashEventBridge::onVideoSkip(const QORVideoAdData& ad) {
    reportVideoMilestone(ad, QORVideoEvent::skip, QORAdTraceStage::videoSkip, "splash video skip");
    return true;
}

bool QORSplashEventBridge::onSkip(const QORSplashDisplayModel& model) {
    // Filed under the same videoSkip stage as a video's skip; the detail "splash skip" tells the
    // two apart.
    traceVideoMilestone(model.splashData.bidId, QORVideoEvent::skip, QORAdTraceStage::videoSkip, "splash skip");
    reporter_->reportSplashSkip(model.rawBid, reportContext(model.displayModel));
    tell("splashAdDidSkip", model.splashData.bidId, [&](QORSplashAdDelegate& d) { d.splashAdDidSkip(model); });
    return true;
}

bool QORSplashEventBridge::onFinish(const QORSplashDisplayModel& model, QORSplashFinishReason reason) {
    tell("splashAdDidFinish", model.splashData.bidId,
         [&](QORSplashAdDelegate& d) { d.splashAdDidFinish(model, reason); });
    return true;
}

void QORSplashEventBridge::notifyExpose(const QORSplashDisplayModel& model) {
    tell("splashAdDidExpose", model.splashData.bidId, [&](QORSplashAdDelegate& d) { d.splashAdDidExpose(model); });
}

void QORSplashEventBridge::notifyClick(const QORSplashDisplayModel& model, std::optional<platform::ui::Point> point) {
    tell("splashAdDidClick", model.splashData.bidId, [&](QORSplashAdDelegate& d) { d.splashAdDidClick(model, point); });
}

// Only tells the delegate; the trace and log of the same failure come from onActionFailed().
void QORSplashEventBridge::notifyActionFailure(const QORSplashDisplayModel& model, const QORError& error) {
    tell("splashAdDidFailAction", model.splashData.bidId,
         [&](QORSplashAdDelegate& d) { d.splashAdDidFailAction(model, error); });
}

}  // namespace qor
