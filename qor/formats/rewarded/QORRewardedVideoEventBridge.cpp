/*
 * Carries a rewarded presentation's events outward by two routes: reports go to a reporter, and
 * the host hears callbacks through `tell`. The reporter defined first hands each report to one SDK
 * object, by the object's own method when only the bid is given and through `QORSdkInternals` when
 * a report context comes with it. In the bridge, the video callbacks produce reports while the
 * notify methods only tell the host, so a moment that both sides should know needs a call to each,
 * such as `onVideoStart` and `notifyVideoStart`. A reward is the exception: `deliverReward` serves
 * both routes in one call.
 */
#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"

#include <string>
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor {

// ---- the SDK object as reporter -----------------------------------------------------------------------------

void QORSdkRewardedVideoReporter::reportExposure(const Bid& bid) { sdk_->reportExposure(bid); }
// Context forms go through `QORSdkInternals`, which takes the SDK object by reference. Every
// method here dereferences `sdk_`, so the reporter must be built with a non-null SDK object.
void QORSdkRewardedVideoReporter::reportExposure(const Bid& bid, const QORAdReportContext& context) {
    QORSdkInternals::reportExposure(*sdk_, bid, context);
}
// An absent point is passed on as absent, not turned into a zero position.
void QORSdkRewardedVideoReporter::reportClick(const Bid& bid, std::optional<platform::ui::Point> point) {
    sdk_->reportClick(bid, point);
}
void QORSdkRewardedVideoReporter::reportClick(const Bid& bid, const QORAdReportContext& context,
                                              std::optional<platform::ui::Point> point) {
    QORSdkInternals::reportClick(*sdk_, bid, context, point);
}
void QORSdkRewardedVideoReporter::reportClose(const Bid& bid) { sdk_->reportClose(bid); }
void QORSdkRewardedVideoReporter::reportClose(const Bid& bid, const QORAdReportContext& context) {
    QORSdkInternals::reportClose(*sdk_, bid, context);
}
// A failed deep link is reported too, with `success` false.
void QORSdkRewardedVideoReporter::reportDeeplinkResult(const Bid& bid, bool success) {
    sdk_->reportDeeplinkResult(bid, success);
}
void QORSdkRewardedVideoReporter::reportDeeplinkResult(const Bid& bid, const QORAdReportContext& context,
                                                       bool success) {
    QORSdkInternals::reportDeeplinkResult(*sdk_, bid, context, success);
}
void QORSdkRewardedVideoReporter::reportVideoEvent(const Bid& bid, QORVideoEvent event) {
    sdk_->reportVideoEvent(bid, event);
}
void QORSdkRewardedVideoReporter::reportVideoEvent(const Bid& bid, const QORAdReportContext& context,
                                                   QORVideoEvent event) {
    QORSdkInternals::reportVideoEvent(*sdk_, bid, context, event);
}
void QORSdkRewardedVideoReporter::reportRewardEarned(const Bid& bid) { sdk_->reportRewardEarned(bid); }
// Without this override the base class would drop the context and fall back to the form that takes
// only the bid.
void QORSdkRewardedVideoReporter::reportRewardEarned(const Bid& bid, const QORAdReportContext& context) {
    QORSdkInternals::reportRewardEarned(*sdk_, bid, context);
}
// Comes from the second base class and has no form without a context.
void QORSdkRewardedVideoReporter::reportActionTrackingEvent(const Bid& bid, const QORAdReportContext& context,
                                                            QORTrackingEvent event) {
    QORSdkInternals::reportActionTrackingEvent(*sdk_, bid, context, event);
}

// ---- the bridge ----------------------------------------------------------------------------------------------

namespace {

using Delegate = QORRewardedVideoAdDelegate;

}  // namespace

// One moment is named twice: the video event is for the report and the trace stage for the trace,
// so the two must be kept matching. The result is true whatever becomes of the report.
bool QORRewardedVideoEventBridge::onVideoStart(const QORVideoAdData& data) {
    reportVideoMilestone(data, QORVideoEvent::start, QORAdTraceStage::videoStart, "rewarded video start");
    return true;
}

bool QORRewardedVideoEventBridge::onVideoEnd(const QORVideoAdData& data) {
    reportVideoMilestone(data, QORVideoEvent::end, QORAdTraceStage::videoEnd, "rewarded video end");
    return true;
}

// A skip is an event of its own and does not imply an end; `onVideoEnd` is not called from here.
bool QORRewardedVideoEventBridge::onVideoSkip(const QORVideoAdData& data) {
    reportVideoMilestone(data, QORVideoEvent::skip, QORAdTraceStage::videoSkip, "rewarded video skip");
    return true;
}

// The order is trace, host, report. `model` is a reference and is read again after the host's
// callback, so the caller must keep it, and this bridge, alive even if the host closes the ad
// inside that callback.
void QORRewardedVideoEventBridge::deliverReward(const QORRewardedVideoDisplayModel& model, bool reportEnabled) {
    const QORRewardedVideoAdData& data = model.rewardedData;
    QORAdTracker::shared().record(data.traceId, data.requestId, QORAdType::rewardedVideo, data.bidId,
                                  QORAdTraceStage::reward, "reward earned", QORMetricKey::reward);
    tell("rewardedVideoDidEarnReward", data.bidId,
         [&](Delegate& d) { d.rewardedVideoDidEarnReward(model, data.rewardedInfo); });
    // With `reportEnabled` false only the report is withheld; the trace and the host's callback
    // have already happened. The report names the raw bid, while its context is built from the
    // display model.
    if (reportEnabled) reporter_->reportRewardEarned(model.rawBid, reportContext(model.displayModel));
}

// Returns true once delivery was attempted, so the result does not tell whether a host was
// listening.
bool QORRewardedVideoEventBridge::onRewardEarned(const QORRewardedVideoDisplayModel& model) {
    deliverReward(model, true);
    return true;
}

// The reason reaches only the host: no report or trace is made here.
bool QORRewardedVideoEventBridge::onFinish(const QORRewardedVideoDisplayModel& model,
                                           QORRewardedVideoFinishReason reason) {
    tell("rewardedVideoDidFinish", model.rewardedData.bidId,
         [&](Delegate& d) { d.rewardedVideoDidFinish(model, reason); });
    return true;
}

// The lambda captures `model` by reference, as in the other notify methods, so it must run before
// this call returns.
void QORRewardedVideoEventBridge::notifyShow(const QORRewardedVideoDisplayModel& model) {
    tell("rewardedVideoDidShow", model.rewardedData.bidId, [&](Delegate& d) { d.rewardedVideoDidShow(model); });
}
void QORRewardedVideoEventBridge::notifyVideoCached(const QORRewardedVideoDisplayModel& model) {
    tell("rewardedVideoDidCache", model.rewardedData.bidId, [&](Delegate& d) { d.rewardedVideoDidCache(model); });
}
// Shown and exposed are separate callbacks, and this one sends no exposure report.
void QORRewardedVideoEventBridge::notifyExpose(const QORRewardedVideoDisplayModel& model) {
    tell("rewardedVideoDidExpose", model.rewardedData.bidId, [&](Delegate& d) { d.rewardedVideoDidExpose(model); });
}
void QORRewardedVideoEventBridge::notifyClick(const QORRewardedVideoDisplayModel& model,
                                              std::optional<platform::ui::Point> point) {
    tell("rewardedVideoDidClick", model.rewardedData.bidId,
         [&](Delegate& d) { d.rewardedVideoDidClick(model, point); });
}
// Takes the full display model the host expects, where `onVideoStart` gets only the video data.
void QORRewardedVideoEventBridge::notifyVideoStart(const QORRewardedVideoDisplayModel& model) {
    tell("rewardedVideoDidStart", model.rewardedData.bidId, [&](Delegate& d) { d.rewardedVideoDidStart(model); });
}
// Playback reaching its end is not the end of the presentation; that is told by `onFinish`.
void QORRewardedVideoEventBridge::notifyVideoComplete(const QORRewardedVideoDisplayModel& model) {
    tell("rewardedVideoDidComplete", model.rewardedData.bidId, [&](Delegate& d) { d.rewardedVideoDidComplete(model); });
}
void QORRewardedVideoEventBridge::notifyVideoSkip(const QORRewardedVideoDisplayModel& model) {
    tell("rewardedVideoDidSkip", model.rewardedData.bidId, [&](Delegate& d) { d.rewardedVideoDidSkip(model); });
}
// Carries no reason. A host that needs to know why the ad ended gets it from `onFinish`, which
// must be called separately.
void QORRewardedVideoEventBridge::notifyClose(const QORRewardedVideoDisplayModel& model) {
    tell("rewardedVideoDidClose", model.rewardedData.bidId, [&](Delegate& d) { d.rewardedVideoDidClose(model); });
}
// The host's side of a failed action; `onActionFailed` records the same kind of failure without
// telling the host.
void QORRewardedVideoEventBridge::notifyActionFailure(const QORRewardedVideoDisplayModel& model,
                                                      const QORError& error) {
    tell("rewardedVideoDidFailAction", model.rewardedData.bidId,
         [&](Delegate& d) { d.rewardedVideoDidFailAction(model, error); });
}
// Does not finish the presentation: the `failed` reason reaches the host only if `onFinish` is
// called as well.
void QORRewardedVideoEventBridge::notifyPlaybackFailure(const QORRewardedVideoDisplayModel& model,
                                                        const QORError& error) {
    tell("rewardedVideoDidFailPlayback", model.rewardedData.bidId,
         [&](Delegate& d) { d.rewardedVideoDidFailPlayback(model, error); });
}

}  // namespace qor
