/*
 * Builds the signed config request and turns the service's answer into a snapshot with an expiry
 * on the local clock. Decoding and acceptance are separate steps: decodeConfigResponse fails only
 * on malformed bytes, so a refusal or a service error still decodes, and the caller has to ask
 * isAccepted or acceptanceError before using the snapshot.
 */
#include "qor/protocol_v2/QORSDKV2ConfigMessages.h"

#include <algorithm>

#include "qor/base/QORConfiguration.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"
#include "qor/protocol_v2/QORSDKV2Envelope.h"

namespace qor {

platform::Bytes encodeConfigRequest(const QORConfiguration& configuration, std::string_view accessToken,
                                    const QORRequestContext& context, std::string_view knownConfigVersion) {
    // The access token goes in twice, once as header text and once as the bytes of the signing
    // key. The span only views the caller's characters.
    const auto header = QORSDKV2Envelope::makeHeaderFields(
        QORSDKV2Envelope::kKindConfig, configuration, context, accessToken,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(accessToken.data()), accessToken.size()));
    QORProtoWireWriter writer(384);
    QORSDKV2Envelope::writeEnvelope(writer, header, configuration);
    writer.appendStringField(3, knownConfigVersion);
    return writer.take();
}

QORProtoWireResult<QORSDKV2ConfigResponse> decodeConfigResponse(std::span<const std::uint8_t> bytes) {
    QORSDKV2ConfigResponse response;
    // Kept apart from the snapshot because it is raw: it stays 0 when the field is absent and may
    // be negative, and both cases are raised to 1 below.
    std::int64_t ttl = 0;
    auto status =
        decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> QORProtoWireStatus {
            switch (tag.fieldNumber) {
                case 1:
                    return r.readMessage([&](std::span<const std::uint8_t> inner) -> QORProtoWireStatus {
                        auto meta = QORSDKV2ResponseMeta::decode(inner);
                        if (!meta) return std::unexpected(meta.error());
                        response.meta = std::move(*meta);
                        return {};
                    });
                case 2: return r.readString(response.snapshot.version);
                case 4: return r.readInt64(ttl);
                case 5:
                    return r.readMessage([&](std::span<const std::uint8_t> inner) -> QORProtoWireStatus {
                        auto summary = QORSDKV2PlacementSummary::decode(inner);
                        if (!summary) return std::unexpected(summary.error());
                        response.snapshot.placements.push_back(std::move(*summary));
                        return {};
                    });
                case 6: return r.readFlag(response.refused);
                // Unknown fields are stepped over by wire type, so an answer with additional
                // fields still decodes.
                default: return r.skipField(tag.wireType);
            }
        });
    if (!status) return std::unexpected(status.error());
    response.snapshot.cacheTTLSeconds = std::max<std::int64_t>(ttl, 1);
    // A lifetime of 600 s gives now + 600,000 ms. One too large to multiply saturates, and the
    // addition then stays at the maximum instead of wrapping into the past.
    response.snapshot.expiresAtMilliseconds = QORSDKV2Clock::saturatingAdd(
        QORSDKV2Clock::nowMilliseconds(), QORSDKV2Clock::saturatingMultiply(response.snapshot.cacheTTLSeconds, 1000));
    return response;
}

bool isAccepted(const QORSDKV2ConfigResponse& response) {
    return response.meta.errorCode == 0 && !response.refused && !response.snapshot.version.empty();
}

std::optional<QORError> acceptanceError(const QORSDKV2ConfigResponse& response, std::string operation) {
    if (isAccepted(response)) return std::nullopt;
    return makeProtocolError(std::move(operation), response.meta.message);
}

// Returns null when nothing matches. The pointer refers into `placements`, so it is valid only
// while that vector lives and is not changed.
const QORSDKV2PlacementSummary* placementSummary(std::string_view placementId,
                                                 const std::vector<QORSDKV2PlacementSummary>& placements) {
    for (const auto& summary : placements) {
        if (summary.placementId == placementId) return &summary;
    }
    return nullptr;
}

}  // namespace qor
