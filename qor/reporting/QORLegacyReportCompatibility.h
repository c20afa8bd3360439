// Internal: translates the legacy report vocabulary into the tracking one.
#pragma once

#include <optional>

#include "qor/base/QORTrackingEvent.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/ReportContext.h"
#include "qor/reporting/ReportEventType.h"

// Translates the legacy report vocabulary into the tracking one. Pure.
namespace qor::QORLegacyReportCompatibility {

// Nothing for the request, fill, error, timeout and filter bookkeeping events.
constexpr std::optional<QORTrackingEvent> mapTrackingEvent(ReportEventType type) { return enumRow(type).trackingEvent; }

// Ids the context leaves out come from the bid (request and placement from its impid, trace and bid from its
// id), then from fresh ones (a request id, a 32-digit trace id, an empty placement); the ad type defaults to
// native, the report policy to the decision's.
QORTrackingContext mapTrackingContext(const ReportContext& context);

}  // namespace qor::QORLegacyReportCompatibility
