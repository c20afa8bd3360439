// Internal: the log lines around a tracking dispatch.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qor/base/QORTrackingEvent.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/ReportBatchResult.h"

// The lines the report service writes around a tracking dispatch, with module report, operation "track", the
// caller's request context and metadata from the tracking context. Lines are queued on the logger without
// waiting; info lines appear only with debug logging on.
namespace qor::QORTrackingLogger {

// "track skip reason=<reason> event=<event>".
void logSkip(std::string_view reason, QORTrackingEvent event, const QORTrackingContext& context,
             const QORRequestContext& requestContext);

// "track summary event=<event> urlCount=<n> dispatched=<n> success=<n> failed=<n>".
void logSummary(QORTrackingEvent event, const QORTrackingContext& context, std::int64_t urlCount,
                std::int64_t dispatchedCount, std::int64_t successCount, std::int64_t failedCount,
                const QORRequestContext& requestContext);

// One warning per kind of failure, in ascending order of its key: "track failure event=<event>
// endpoint=<scheme>://<host> code=<code> reason=<reason> status=<status> count=<n>". Written only when info lines
// would be (the keys are not even built otherwise), since it is detail for debugging.
void logFailures(const std::vector<ReportURLResult>& results, QORTrackingEvent event, const QORTrackingContext& context,
                 const QORRequestContext& requestContext);

// "endpoint=<scheme>://<host> code=<code> reason=<reason> status=<status>": the failure's kind. Scheme and host
// are lower-cased, "invalid" when the URL has none; the code is "unknown" and the status "-" when missing. The
// logger redacts the host when it writes the line.
std::string failureKey(const ReportURLResult& result);

// The failure reason of a result's error: "timeout", "ats_policy", "transport", "http_status", "invalid_url",
// "other", or "unknown" without an error.
std::string_view failureReason(const std::optional<QORError>& error);

}  // namespace qor::QORTrackingLogger
