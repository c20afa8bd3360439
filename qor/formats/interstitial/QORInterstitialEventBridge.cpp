/*
 * Passes a shown interstitial's events on along two separate paths. The notify methods, the user
 * close and the finish reach the host through `tell`, which gets the callback's name, the bid id
 * and a lambda that makes the call. The video start, end and skip handlers go to
 * reportVideoMilestone instead, with a trace stage and a label. A caller that wants both a report
 * and a host callback therefore makes two calls. These methods filter nothing themselves, so the
 * caller must have decided that the event may pass.
 */
#include "qor/formats/interstitial/QORInterstitialEventBridge.h"

#include "qor/reporting/QORAdReportContext.h"

namespace qor {

namespace {

using Delegate = QORInterstitialAdDelegate;

}  // namespace

// The lambda takes the model by reference, so it must not be kept beyond this call; the same holds
// for the other notify methods.
void QORInterstitialEventBridge::notifyShow(const QORInterstitialDisplayModel& model) {
    tell("interstitialAdDidShow", model.interstitialData.bidId, [&](Delegate& d) { d.interstitialAdDidShow(model); });
}

void QORInterstitialEventBridge::notifyExpose(const QORInterstitialDisplayModel& model) {
    tell("interstitialAdDidExpose", model.interstitialData.bidId,
         [&](Delegate& d) { d.interstitialAdDidExpose(model); });
}

// The point is handed on as given, so a delegate has to expect an empty one.
void QORInterstitialEventBridge::notifyClick(const QORInterstitialDisplayModel& model,
                                             std::optional<platform::ui::Point> point) {
    tell("interstitialAdDidClick", model.interstitialData.bidId,
         [&](Delegate& d) { d.interstitialAdDidClick(model, point); });
}

void QORInterstitialEventBridge::notifyVideoStart(const QORInterstitialDisplayModel& model) {
    tell("interstitialAdDidVideoStart", model.interstitialData.bidId,
         [&](Delegate& d) { d.interstitialAdDidVideoStart(model); });
}

void QORInterstitialEventBridge::notifyVideoComplete(const QORInterstitialDisplayModel& model) {
    tell("interstitialAdDidVideoComplete", model.interstitialData.bidId,
         [&](Delegate& d) { d.interstitialAdDidVideoComplete(model); });
}

void QORInterstitialEventBridge::notifyVideoSkip(const QORInterstitialDisplayModel& model) {
    tell("interstitialAdDidVideoSkip", model.interstitialData.bidId,
         [&](Delegate& d) { d.interstitialAdDidVideoSkip(model); });
}

// Tells the host alone; onActionFailed records the diagnostics of a failed action and leaves the
// host out, so neither replaces the other.
void QORInterstitialEventBridge::notifyActionFailure(const QORInterstitialDisplayModel& model, const QORError& error) {
    tell("interstitialAdDidFailAction", model.interstitialData.bidId,
         [&](Delegate& d) { d.interstitialAdDidFailAction(model, error); });
}

void QORInterstitialEventBridge::notifyPlaybackFailure(const QORInterstitialDisplayModel& model,
                                                       const QORError& error) {
    tell("interstitialAdDidFailPlayback", model.interstitialData.bidId,
         [&](Delegate& d) { d.interstitialAdDidFailPlayback(model, error); });
}

bool QORInterstitialEventBridge::onUserClose(const QORInterstitialDisplayModel& model) {
    tell("interstitialAdDidClose", model.interstitialData.bidId, [&](Delegate& d) { d.interstitialAdDidClose(model); });
    return true;
}

// Does not look for an earlier finish; keeping the first reason is the work of the session's
// markFinished.
bool QORInterstitialEventBridge::onFinish(const QORInterstitialDisplayModel& model,
                                          QORInterstitialFinishReason reason) {
    tell("interstitialAdDidFinish", model.interstitialData.bidId,
         [&](Delegate& d) { d.interstitialAdDidFinish(model, reason); });
    return true;
}

// The host hears of the start through notifyVideoStart, so a caller can leave this report out
// without silencing the host.
bool QORInterstitialEventBridge::onVideoStart(const QORVideoAdData& ad) {
    reportVideoMilestone(ad, QORVideoEvent::start, QORAdTraceStage::videoStart, "interstitial video start");
    return true;
}

bool QORInterstitialEventBridge::onVideoEnd(const QORVideoAdData& ad) {
    reportVideoMilestone(ad, QORVideoEvent::end, QORAdTraceStage::videoEnd, "interstitial video end");
    return true;
}

bool QORInterstitialEventBridge::onVideoSkip(const QORVideoAdData& ad) {
    reportVideoMilestone(ad, QORVideoEvent::skip, QORAdTraceStage::videoSkip, "interstitial video skip");
    return true;
}

}  // namespace qor
