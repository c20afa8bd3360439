// Internal: what a second-generation exchange fails with.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "qor/base/NetworkError.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/protocol_v2/QORProtoWireError.h"

namespace qor {

// What a second-generation exchange fails with: the protocol's own refusals (QORError), the transport's and URL
// builder's errors passed on unchanged (NetworkError), and malformed answers (QORProtoWireError).
using QORSDKV2Error = std::variant<QORError, NetworkError, QORProtoWireError>;

// The error as the host sees it: a QORError unchanged, a NetworkError through QORErrorMapper, a wire error as an
// unknown error whose text is the wire error's case ("QORProtoWireError.truncated").
QORError toQORError(const QORSDKV2Error& error, QORErrorModule module, std::string operation,
                    const std::optional<QORRequestContext>& requestContext = std::nullopt);

}  // namespace qor
