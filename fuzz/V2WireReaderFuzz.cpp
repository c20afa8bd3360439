// Feeds arbitrary bytes to the second-generation wire reader: a raw walk over tags and values, and the response
// meta and placement summary decoders. The reader must stay inside the input, a decoded value must survive being
// written and read again unchanged, and the summary's integer lists must come out distinct and ascending.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/QORProtoWireWriter.h"
#include "qor/protocol_v2/QORSDKV2PlacementSummary.h"
#include "qor/protocol_v2/QORSDKV2ResponseMeta.h"

namespace {

void walk(std::span<const std::uint8_t> bytes) {
    qor::QORProtoWireReader reader(bytes);
    while (!reader.isAtEnd()) {
        const std::size_t before = reader.position();
        auto tag = reader.readTag();
        if (!tag) return;
        qor::QORProtoWireStatus status;
        if (tag->wireType == 2 && (tag->fieldNumber & 1) == 0) {
            // Even fields: try the length-delimited readers that decode contents.
            auto values = reader.readPackedVarints();
            status = values ? qor::QORProtoWireStatus{} : std::unexpected(values.error());
        } else {
            status = reader.skipField(tag->wireType);
        }
        if (reader.position() > bytes.size() || reader.position() <= before) std::abort();
        if (!status) return;
    }
}

bool ascendingDistinct(const std::vector<std::int64_t>& values) {
    return std::adjacent_find(values.begin(), values.end(), [](std::int64_t a, std::int64_t b) { return a >= b; }) ==
           values.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    walk(bytes);

    if (auto meta = qor::QORSDKV2ResponseMeta::decode(bytes)) {
        qor::QORProtoWireWriter writer;
        writer.appendStringField(1, meta->requestId);
        writer.appendStringField(2, meta->traceId);
        writer.appendInt64Field(4, meta->errorCode);
        writer.appendStringField(5, meta->message);
        writer.appendBoolField(6, meta->retryable);
        auto again = qor::QORSDKV2ResponseMeta::decode(writer.bytes());
        if (!again || *again != *meta) std::abort();
    }

    if (auto summary = qor::QORSDKV2PlacementSummary::decode(bytes)) {
        if (!ascendingDistinct(summary->templateStyles) || !ascendingDistinct(summary->renderModes) ||
            !ascendingDistinct(summary->interactionTypes)) {
            std::abort();
        }
    }
    return 0;
}
