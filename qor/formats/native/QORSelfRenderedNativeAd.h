#pragma once

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORAdDisplayModel.h"

namespace qor {

// A native ad the host renders over its own views. Each has its own request context, under which its events are
// reported.
class QORSelfRenderedNativeAd {
public:
    explicit QORSelfRenderedNativeAd(QORAdDisplayModel displayModel);

    const QORAdDisplayModel& displayModel() const { return displayModel_; }
    const QORRequestContext& requestContext() const { return requestContext_; }

private:
    QORAdDisplayModel displayModel_;
    QORRequestContext requestContext_;
};

}  // namespace qor
