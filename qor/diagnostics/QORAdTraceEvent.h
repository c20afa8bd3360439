// Internal: one staged event of a trace, as made and as stored.
#pragma once

#include <memory>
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

// The ids, ad type and placement of one trace, held once and shared by every event recorded on it.
struct QORAdTraceIdentity {
    std::string traceId;
    std::string requestId;
    QORAdType adType = QORAdType::custom;
    std::optional<std::string> placementId;
};

// An event as stored: built once, then shared by its trace and the event recorder, which may outlive the trace.
struct QORAdTraceRecord {
    std::shared_ptr<const QORAdTraceIdentity> identity;
    QORAdTraceStage stage = QORAdTraceStage::requestStart;
    platform::Date timestamp;
    std::optional<std::string> detail;

    QORAdTraceEvent event() const {
        return QORAdTraceEvent{.stage = stage,
                               .timestamp = timestamp,
                               .traceId = identity->traceId,
                               .requestId = identity->requestId,
                               .adType = identity->adType,
                               .placementId = identity->placementId,
                               .detail = detail};
    }
};

}  // namespace qor
