#include "qor/diagnostics/QORRequestContext.h"

#include <utility>

#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {

QORRequestContext QORRequestContext::make(QORErrorModule module, std::string operation) {
    return QORRequestContext{module, std::move(operation), QORTraceGenerator::makeTraceId(),
                             QORTraceGenerator::makeRequestId(), platform::Clock::current()->now()};
}

double QORRequestContext::elapsed() const { return platform::Clock::current()->now().timeIntervalSince(startTime); }

QORRequestContext QORRequestContext::childRequest(std::string operation) const {
    return QORRequestContext{module, std::move(operation), traceId, QORTraceGenerator::makeRequestId(),
                             platform::Clock::current()->now()};
}

}  // namespace qor
