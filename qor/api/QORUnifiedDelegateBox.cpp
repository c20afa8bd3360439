/*
 * Reports a finished load to the host's delegate: the weak reference is resolved once into a
 * strong one, which keeps the delegate alive through the whole run of callbacks, and the error
 * then picks the failure or the success path.
 */
#include "qor/api/QORUnifiedDelegateBox.h"

#include <string>

#include "qor/response/AdResponse.h"

namespace qor {

std::string QORUnifiedDelegateBox::adName(const QORUnifiedLoadResult& result) {
    return result.loadedAd ? result.loadedAd->bidId() : "none (request " + result.requestId + ")";
}

void QORUnifiedDelegateBox::deliver(const QORUnifiedLoadResult& result) const {
    const std::shared_ptr<QORAdUnifiedDelegate> host =
        delegate.forEvent(result.error ? "adDidFail" : "adDidLoad", adName(result));
    if (!host) return;
    // The error decides, not the state: a failed load is never also announced as loaded.
    if (result.error) {
        host->adDidFail(result.adType, *result.error);
        return;
    }
    // A result with neither error nor ad skips both events yet still reaches adDidLoad.
    if (result.loadedAd) {
        const QORLoadedAd& ad = *result.loadedAd;
        if (const auto price = ad.rawBid().price) host->adDidReceive(ad, QORAdEvent::bid(ad.mediaSiteId(), *price));
        if (ad.hasVideoMaterial()) host->adDidReceive(ad, QORAdEvent::plain(QORAdEvent::Kind::videoCached));
    }
    host->adDidLoad(result);
}

}  // namespace qor
