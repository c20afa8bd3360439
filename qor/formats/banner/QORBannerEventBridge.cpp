/*
 * Passes banner events on to the host's delegate, one delegate method per event. Each method hands
 * `tell` the event name, the bid id and a call to make on the delegate. The methods hold no
 * once-flags of their own and pass the model on unchanged.
 */
#include "qor/formats/banner/QORBannerEventBridge.h"

#include "qor/reporting/QORAdReportContext.h"

namespace qor {

// One attach makes two calls, show first and then attach. They are separate `tell` calls so that
// the delegate is looked up for each.
bool QORBannerEventBridge::onAttach(const QORBannerDisplayModel& model) {
    tell("bannerAdDidShow", model.bannerData.bidId, [&](QORBannerAdDelegate& d) { d.bannerAdDidShow(model); });
    // Read again: the first call may have released it.
    tell("bannerAdDidAttach", model.bannerData.bidId, [&](QORBannerAdDelegate& d) { d.bannerAdDidAttach(model); });
    return true;
}

// Like the other handlers that return bool, answers true whether or not a delegate was told.
bool QORBannerEventBridge::onDetach(const QORBannerDisplayModel& model) {
    tell("bannerAdDidDetach", model.bannerData.bidId, [&](QORBannerAdDelegate& d) { d.bannerAdDidDetach(model); });
    return true;
}

bool QORBannerEventBridge::onDestroy(const QORBannerDisplayModel& model) {
    tell("bannerAdDidDestroy", model.bannerData.bidId, [&](QORBannerAdDelegate& d) { d.bannerAdDidDestroy(model); });
    return true;
}

bool QORBannerEventBridge::onRefresh(const QORBannerDisplayModel& model) {
    tell("bannerAdDidRefresh", model.bannerData.bidId, [&](QORBannerAdDelegate& d) { d.bannerAdDidRefresh(model); });
    return true;
}

// The model passed along is the one the caller supplies, together with the error.
void QORBannerEventBridge::onRefreshFailed(const QORBannerDisplayModel& model, const QORError& error) {
    tell("bannerAdDidFailRefresh", model.bannerData.bidId,
         [&](QORBannerAdDelegate& d) { d.bannerAdDidFailRefresh(model, error); });
}

void QORBannerEventBridge::notifyExpose(const QORBannerDisplayModel& model) {
    tell("bannerAdDidExpose", model.bannerData.bidId, [&](QORBannerAdDelegate& d) { d.bannerAdDidExpose(model); });
}

// The point is optional and goes to the delegate as it came, so a host must expect a click without
// a position.
void QORBannerEventBridge::notifyClick(const QORBannerDisplayModel& model, std::optional<platform::ui::Point> point) {
    tell("bannerAdDidClick", model.bannerData.bidId, [&](QORBannerAdDelegate& d) { d.bannerAdDidClick(model, point); });
}

void QORBannerEventBridge::notifyClose(const QORBannerDisplayModel& model) {
    tell("bannerAdDidClose", model.bannerData.bidId, [&](QORBannerAdDelegate& d) { d.bannerAdDidClose(model); });
}

void QORBannerEventBridge::notifyActionFailure(const QORBannerDisplayModel& model, const QORError& error) {
    tell("bannerAdDidFailAction", model.bannerData.bidId,
         [&](QORBannerAdDelegate& d) { d.bannerAdDidFailAction(model, error); });
}

}  // namespace qor
