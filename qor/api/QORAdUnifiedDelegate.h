// Public: the unified API's one delegate.
#pragma once

#include "qor/api/QORAdEvent.h"
#include "qor/api/QORLoadedAd.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

// The one delegate of the unified API, always held weakly by the SDK. Every call has an empty default, so a host
// overrides only what it needs.
class QORAdUnifiedDelegate {
public:
    virtual ~QORAdUnifiedDelegate() = default;

    // A load ended without an error (a no-fill without an error included).
    virtual void adDidLoad(const QORUnifiedLoadResult& result) { (void)result; }
    // A load ended with an error, or a presentation or an ad action failed.
    virtual void adDidFail(QORAdType adType, const QORError& error) {
        (void)adType;
        (void)error;
    }
    // An event of a loaded or presented ad.
    virtual void adDidReceive(const QORLoadedAd& ad, const QORAdEvent& event) {
        (void)ad;
        (void)event;
    }
};

}  // namespace qor
