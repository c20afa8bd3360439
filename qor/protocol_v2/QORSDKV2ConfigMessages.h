// Internal: the second-generation config request and answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/platform/Bytes.h"
#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/QORSDKV2ConfigSnapshot.h"
#include "qor/protocol_v2/QORSDKV2Error.h"
#include "qor/protocol_v2/QORSDKV2ResponseMeta.h"

namespace qor {

struct QORConfiguration;

// A decoded config answer.
struct QORSDKV2ConfigResponse {
    QORSDKV2ResponseMeta meta;
    QORSDKV2ConfigSnapshot snapshot;
    bool refused = false;  // field 6

    bool operator==(const QORSDKV2ConfigResponse&) const = default;
};

// The CONFIG request: the header signed with the access token (also sent as header field 10), the app message,
// and field 3 only when `knownConfigVersion` is not empty.
platform::Bytes encodeConfigRequest(const QORConfiguration& configuration, std::string_view accessToken,
                                    const QORRequestContext& context, std::string_view knownConfigVersion = {});

// The config answer; the snapshot's lifetime is raised to at least 1 s and its expiry counted from now (on the
// installed clock).
QORProtoWireResult<QORSDKV2ConfigResponse> decodeConfigResponse(std::span<const std::uint8_t> bytes);

// Accepted: error code 0, not refused, and a version.
bool isAccepted(const QORSDKV2ConfigResponse& response);
// Nothing when accepted; else the protocol error with `operation` and the service's message.
std::optional<QORError> acceptanceError(const QORSDKV2ConfigResponse& response, std::string operation);

// The first summary whose placement id equals `placementId` exactly.
const QORSDKV2PlacementSummary* placementSummary(std::string_view placementId,
                                                 const std::vector<QORSDKV2PlacementSummary>& placements);

}  // namespace qor
