// Public: where an error happened and in which request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qor/diagnostics/QORErrorModule.h"

namespace qor {

// Where an error happened and in which request.
struct QORErrorContext {
    QORErrorModule module = QORErrorModule::unknown;
    std::string operation;
    std::optional<std::int64_t> statusCode;
    std::optional<std::string> requestId;
    std::optional<std::string> traceId;
    std::optional<std::string> underlyingErrorDescription;

    bool operator==(const QORErrorContext&) const = default;

    // A JSON object with the keys module, operation, statusCode, requestId, traceId, underlyingErrorDescription;
    // absent optionals are left out.
    std::string toJSON() const;
    // Reads the object written by toJSON. module and operation are required; an unknown module name, a value of
    // the wrong type or text that is not a JSON object is a decoding failure, described by the error text.
    static std::expected<QORErrorContext, std::string> fromJSON(std::string_view json);
};

}  // namespace qor
