/*
 * Turns a wire error into text by a switch on its kind; only invalidWireType adds its payload, and
 * a value outside the enumerators ends as "unknown".
 */
#include "qor/protocol_v2/QORProtoWireError.h"

namespace qor {

std::string QORProtoWireError::description() const {
    switch (kind) {
        case Kind::invalidWireType: return "invalidWireType(" + std::to_string(wireType) + ")";
        case Kind::malformedVarint: return "malformedVarint";
        case Kind::truncated: return "truncated";
        case Kind::invalidUTF8: return "invalidUTF8";
        case Kind::unsafeHTMLMraid: return "unsafeHTMLMraid";
        case Kind::unsafeOpenMeasurement: return "unsafeOpenMeasurement";
    }
    return "unknown";
}

}  // namespace qor
