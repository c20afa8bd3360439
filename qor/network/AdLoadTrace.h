// Internal: one stage of an ad load on the trace.
#pragma once

#include <string>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORAdTraceStage.h"
#include "qor/diagnostics/QORRequestContext.h"

namespace qor {

// One stage of an ad load on the process-wide trace (and the event recorder), only while tracing is on.
void traceAdLoad(const QORRequestContext& context, QORAdType adType, const std::string& placementId,
                 QORAdTraceStage stage, std::string detail);

}  // namespace qor
