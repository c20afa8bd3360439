// Internal: the first steps of the loads with a loader of their own.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "qor/base/QORAdLoadState.h"
#include "qor/base/QORConfiguration.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {

// The one body of the first steps of the loads with a loader of their own. Whatever the caller's completion turns
// the format result into, the not-initialised result takes the same way.
template <class FormatResult, class Request, class Completion, class ReadConfiguration>
std::optional<QORRequestContext> QORSdk::beginLoaderBackedLoad(const char* operation, const Request& request,
                                                               const Completion& completion,
                                                               ReadConfiguration&& readConfiguration) {
    bool initialized = false;
    std::optional<QORError> storedError;
    {
        std::lock_guard guard(lock_);
        initialized = fields_->adRequestService != nullptr;
        storedError = fields_->initializationError;
        if (fields_->config) readConfiguration(*fields_->config);
    }
    if (!initialized) {
        // Nothing logged or traced: the refusal is the result.
        if (completion) {
            completion(FormatResult{QORAdLoadState::sdkNotInitialized, request, std::nullopt, std::nullopt,
                                    storedError ? std::move(*storedError) : sdk_errors::notInitialized(operation),
                                    QORTraceGenerator::makeRequestId(), QORTraceGenerator::makeTraceId(), 0});
        }
        return std::nullopt;
    }
    return QORRequestContext{.module = QORErrorModule::sdk,
                             .operation = operation,
                             .traceId = QORTraceGenerator::makeTraceId(),
                             .requestId = QORTraceGenerator::makeRequestId(),
                             .startTime = platform::Clock::current()->now()};
}

}  // namespace qor
