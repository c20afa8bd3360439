/*
 * Creates the ids and start time that let log lines be grouped: a trace spans several requests,
 * and each request has an id of its own.
 */
#include "qor/diagnostics/QORRequestContext.h"

#include <utility>

#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {

QORRequestContext QORRequestContext::make(QORErrorModule module, std::string operation) {
    return QORRequestContext{.module = module,
                             .operation = std::move(operation),
                             .traceId = QORTraceGenerator::makeTraceId(),
                             .requestId = QORTraceGenerator::makeRequestId(),
                             .startTime = platform::Clock::current()->now()};
}

double QORRequestContext::elapsed() const { return platform::Clock::current()->now().timeIntervalSince(startTime); }

// Keeps the module and trace id but takes a new request id and start time, so elapsed() on the
// child counts from this call, not from the parent's start.
QORRequestContext QORRequestContext::childRequest(std::string operation) const {
    return QORRequestContext{.module = module,
                             .operation = std::move(operation),
                             .traceId = traceId,
                             .requestId = QORTraceGenerator::makeRequestId(),
                             .startTime = platform::Clock::current()->now()};
}

}  // namespace qor
