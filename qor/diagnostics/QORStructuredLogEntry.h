// Public: one retained log entry for the debug dump.
#pragma once

#include <optional>
#include <string>

#include "qor/base/QORAdType.h"
#include "qor/base/QORLogLevel.h"
#include "qor/diagnostics/QORAdTraceStage.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// One log entry the logger retained for the debug dump, with the fields as they were resolved for its line.
struct QORStructuredLogEntry {
    platform::Date timestamp;
    QORLogLevel level = QORLogLevel::info;
    std::string module;
    std::string operation;
    std::optional<std::string> traceId;
    std::optional<std::string> requestId;
    std::optional<QORAdType> adType;
    std::optional<std::string> placementId;
    std::optional<QORAdTraceStage> stage;
    std::optional<std::string> event;
    std::string message;  // redacted

    bool operator==(const QORStructuredLogEntry&) const = default;
};

}  // namespace qor
