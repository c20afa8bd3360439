/*
 * Puts one stage of an ad load on its trace and hands what that returns to the shared event
 * recorder.
 */
#include "qor/network/AdLoadTrace.h"

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTrace.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

void traceAdLoad(const QORRequestContext& context, QORAdType adType, const std::string& placementId,
                 QORAdTraceStage stage, std::string detail) {
    auto& tracker = QORAdTracker::shared();
    // Checked first, so with tracing off no trace is made and nothing is recorded.
    if (!tracker.isEnabled()) return;
    auto trace = tracker.ensureTrace(context.traceId, context.requestId, adType, placementId);
    QORAdEventRecorder::shared().record(trace->record(stage, std::move(detail), platform::Date::now()));
}

}  // namespace qor
