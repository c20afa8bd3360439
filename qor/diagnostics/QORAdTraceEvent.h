#pragma once

#include <optional>
#include <string>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORAdTraceStage.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// One staged event of a trace. The ids, ad type and placement are always those of the trace it belongs to.
struct QORAdTraceEvent {
    QORAdTraceStage stage = QORAdTraceStage::requestStart;
    platform::Date timestamp;
    std::string traceId;
    std::string requestId;
    QORAdType adType = QORAdType::custom;
    std::optional<std::string> placementId;
    std::optional<std::string> detail;

    bool operator==(const QORAdTraceEvent&) const = default;
};

}  // namespace qor
