#include "qor/protocol_v2/QORSDKV2ResponseMeta.h"

namespace qor {

QORProtoWireResult<QORSDKV2ResponseMeta> QORSDKV2ResponseMeta::decode(std::span<const std::uint8_t> bytes) {
    QORSDKV2ResponseMeta meta;
    auto status = decodeProtoFields(bytes, [&](QORProtoWireReader& reader, QORProtoWireReader::Tag tag) {
        switch (tag.fieldNumber) {
            case 1: return reader.readString(meta.requestId);
            case 2: return reader.readString(meta.traceId);
            case 4: return reader.readInt64(meta.errorCode);
            case 5: return reader.readString(meta.message);
            case 6: return reader.readFlag(meta.retryable);
            default: return reader.skipField(tag.wireType);
        }
    });
    if (!status) return std::unexpected(status.error());
    return meta;
}

}  // namespace qor
