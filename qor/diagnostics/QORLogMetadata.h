// Public: optional tags attached to one log message.
#pragma once

#include <optional>
#include <string>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORAdTraceStage.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// Optional tags a caller attaches to one log message.
struct QORLogMetadata {
    std::optional<std::string> traceId;
    std::optional<std::string> requestId;
    std::optional<QORAdType> adType;
    std::optional<std::string> placementId;
    std::optional<QORAdTraceStage> stage;
    std::optional<std::string> event;
    std::optional<platform::Date> timestamp;

    bool operator==(const QORLogMetadata&) const = default;
};

}  // namespace qor
