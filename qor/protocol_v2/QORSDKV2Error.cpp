/*
 * Turns each of the three kinds of exchange failure into one QORError.
 */
#include "qor/protocol_v2/QORSDKV2Error.h"

#include "qor/diagnostics/QORErrorMapper.h"

namespace qor {

QORError toQORError(const QORSDKV2Error& error, QORErrorModule module, std::string operation,
                    const std::optional<QORRequestContext>& requestContext) {
    if (const auto* wire = std::get_if<QORProtoWireError>(&error)) {
        return QORErrorMapper::mapUnknown("QORProtoWireError." + wire->description(), module, std::move(operation),
                                          requestContext);
    }
    if (const auto* network = std::get_if<NetworkError>(&error)) {
        return QORErrorMapper::map(*network, module, std::move(operation), requestContext);
    }
    // Only a QORError is left here. It already has its own context, so module, operation and
    // request context are ignored for it.
    return std::get<QORError>(error);
}

}  // namespace qor
