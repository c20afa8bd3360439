// Public: receives the reports of shown ads.
#pragma once

#include <optional>

#include "qor/base/QORTrackingEvent.h"
#include "qor/platform/ui/Rect.h"
#include "qor/response/AdResponse.h"

namespace qor {

class QORAdReportContext;

// Receives the reports of shown ads; the SDK object implements it and hands them to reporting. The forms with
// a context drop it unless overridden. A reporter that overrides only some forms brings the others into scope
// with `using QORAdReporter::reportExposure;` and the like.
class QORAdReporter {
public:
    virtual ~QORAdReporter() = default;

    virtual void reportExposure(const Bid& bid) = 0;
    virtual void reportExposure(const Bid& bid, const QORAdReportContext& context) {
        (void)context;
        reportExposure(bid);
    }
    virtual void reportClick(const Bid& bid, std::optional<platform::ui::Point> point) = 0;
    virtual void reportClick(const Bid& bid, const QORAdReportContext& context,
                             std::optional<platform::ui::Point> point) {
        (void)context;
        reportClick(bid, point);
    }
    virtual void reportClose(const Bid& bid) = 0;
    virtual void reportClose(const Bid& bid, const QORAdReportContext& context) {
        (void)context;
        reportClose(bid);
    }
    virtual void reportDeeplinkResult(const Bid& bid, bool success) = 0;
    virtual void reportDeeplinkResult(const Bid& bid, const QORAdReportContext& context, bool success) {
        (void)context;
        reportDeeplinkResult(bid, success);
    }
};

// Receives the download and app-open events of click actions.
class QORActionTrackingReporter {
public:
    virtual ~QORActionTrackingReporter() = default;

    virtual void reportActionTrackingEvent(const Bid& bid, const QORAdReportContext& context,
                                           QORTrackingEvent event) = 0;
};

}  // namespace qor
