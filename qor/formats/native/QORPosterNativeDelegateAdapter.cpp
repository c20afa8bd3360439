/*
 * Passes a poster's display events from the native interface to the host's poster delegate. The
 * four forwarding calls look the delegate up by the poster event's own name and the model's bid
 * id, and the pointer they get back holds the host object for the length of the callback.
 */
#include "qor/formats/native/QORPosterNativeDelegateAdapter.h"

namespace qor {

void QORPosterNativeDelegateAdapter::nativeAdViewDidRender(const QORAdDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("posterAdDidRender", model.bidId)) delegate->posterAdDidRender(model);
}

void QORPosterNativeDelegateAdapter::nativeAdViewDidExpose(const QORAdDisplayModel&) {}

void QORPosterNativeDelegateAdapter::nativeAdViewDidClick(const QORAdDisplayModel& model,
                                                          std::optional<platform::ui::Point> point) {
    if (const auto delegate = delegate_.forEvent("posterAdDidClick", model.bidId)) {
        delegate->posterAdDidClick(model, point);
    }
}

void QORPosterNativeDelegateAdapter::nativeAdViewDidClose(const QORAdDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("posterAdDidClose", model.bidId)) delegate->posterAdDidClose(model);
}

// The lookup uses the event name posterAdDidFailAction, while the callback that carries the error
// is the posterAd overload.
void QORPosterNativeDelegateAdapter::nativeAdView(const QORAdDisplayModel& model, const QORError& didFailAction) {
    if (const auto delegate = delegate_.forEvent("posterAdDidFailAction", model.bidId)) {
        delegate->posterAd(model, didFailAction);
    }
}

}  // namespace qor
