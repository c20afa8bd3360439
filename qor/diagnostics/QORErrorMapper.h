// Internal: turns transport, cancellation and URL failures into QORError.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qor/base/NetworkError.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/platform/http/URLError.h"
#include "qor/platform/runtime/CancellationError.h"

// Turns whatever error an internal operation failed with into the SDK's one error value. A QORError passes
// unchanged; task cancellation, URL-loading failures and NetworkError map by a fixed table; anything else becomes
// code unknown. `module` and `operation` go into the result's context unchanged, the request and trace ids come
// from `requestContext` when one is given. Stateless, never fails, callable from any thread.
namespace qor::QORErrorMapper {

QORError map(const QORError& error, QORErrorModule module, std::string operation,
             const std::optional<QORRequestContext>& requestContext = std::nullopt,
             std::optional<std::int64_t> statusCode = std::nullopt);

QORError map(const platform::CancellationError& error, QORErrorModule module, std::string operation,
             const std::optional<QORRequestContext>& requestContext = std::nullopt,
             std::optional<std::int64_t> statusCode = std::nullopt);

QORError map(const NetworkError& error, QORErrorModule module, std::string operation,
             const std::optional<QORRequestContext>& requestContext = std::nullopt,
             std::optional<std::int64_t> statusCode = std::nullopt);

// timedOut gives requestTimeout, cancelled requestCancelled, a malformed answer or one past the size cap
// (badServerResponse, dataLengthExceedsMaximum) invalidResponseFormat, every other code networkUnavailable; the
// debug text is the error's localized description.
QORError map(const platform::URLError& error, QORErrorModule module, std::string operation,
             const std::optional<QORRequestContext>& requestContext = std::nullopt,
             std::optional<std::int64_t> statusCode = std::nullopt);

// Any other error, given by its text form.
QORError mapUnknown(std::string description, QORErrorModule module, std::string operation,
                    const std::optional<QORRequestContext>& requestContext = std::nullopt,
                    std::optional<std::int64_t> statusCode = std::nullopt);

inline QORError map(const std::exception& error, QORErrorModule module, std::string operation,
                    const std::optional<QORRequestContext>& requestContext = std::nullopt,
                    std::optional<std::int64_t> statusCode = std::nullopt) {
    return mapUnknown(error.what(), module, std::move(operation), requestContext, statusCode);
}

// An error that may be one of several kinds maps by the kind it holds.
template <class... Kinds>
QORError map(const std::variant<Kinds...>& error, QORErrorModule module, std::string operation,
             const std::optional<QORRequestContext>& requestContext = std::nullopt,
             std::optional<std::int64_t> statusCode = std::nullopt) {
    return std::visit(
        [&](const auto& held) { return map(held, module, std::move(operation), requestContext, statusCode); }, error);
}

}  // namespace qor::QORErrorMapper
