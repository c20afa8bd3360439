// Public: the trace and request ids passed down from a public operation.
#pragma once

#include <string>

#include "qor/diagnostics/QORErrorModule.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// Made once at the entry of a public operation and passed down unchanged. The trace id ties together everything
// of one ad request; the request id names one call or sub-request.
struct QORRequestContext {
    QORErrorModule module = QORErrorModule::unknown;
    std::string operation;
    std::string traceId;
    std::string requestId;
    platform::Date startTime;

    // A fresh context: new trace id, new request id, started now.
    static QORRequestContext make(QORErrorModule module, std::string operation);

    // Seconds from startTime to now on the installed clock; negative when the wall clock went back.
    double elapsed() const;

    // Same module and trace id, the given operation, a new request id, started now.
    QORRequestContext childRequest(std::string operation) const;
};

}  // namespace qor
