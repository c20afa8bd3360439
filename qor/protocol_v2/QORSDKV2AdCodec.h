// Internal: the second-generation ad request and answer, and the placement policy.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/Result.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/network/QORSDKDisplayStyle.h"
#include "qor/platform/Bytes.h"
#include "qor/protocol_v2/QORProtoWireWriter.h"
#include "qor/protocol_v2/QORSDKV2ConfigSnapshot.h"
#include "qor/protocol_v2/QORSDKV2Envelope.h"
#include "qor/protocol_v2/QORSDKV2Error.h"

namespace qor {

struct AdRequest;
struct AdResponse;
struct DeviceInfo;
struct NetworkInfo;
struct QORConfiguration;
struct QORMediaRequestData;

// What one second-generation ad request may ask for, decided from the placement's configuration before anything
// is sent.
struct QORSDKV2ResolvedPlacementPolicy {
    QORSDKV2PlacementSummary placement;
    std::int64_t adFormat = 0;
    std::int64_t templateStyle = 0;
    std::int64_t renderMode = 0;
    bool isVideo = false;
    std::string mimeType;
    QORSDKDisplayStyle displayStyle = QORSDKDisplayStyle::defaultStyle;

    bool operator==(const QORSDKV2ResolvedPlacementPolicy&) const = default;
};

// The ADS exchange of the second-generation protocol: the placement policy, the request encoder and the answer
// decoder. Stateless; the runtime is read through its own lock; any thread.
namespace QORSDKV2AdCodec {

// The material one request asks for.
struct MaterialPolicy {
    std::int64_t templateStyle = 0;
    std::int64_t renderMode = 0;
    bool isVideo = false;
    std::string mimeType;

    bool operator==(const MaterialPolicy&) const = default;
};

// The protocol's ad format code: splash 1, banner 2, native, poster and custom 3, interstitial 4, rewarded video
// 5, full-screen video 6, draw 7, video 9.
std::int64_t adFormatCode(QORAdType type);

// The runtime's configuration snapshot decides; refusals are configurationMissing errors (module ad, operation
// "sdkV2PlacementPolicy") and an unknown display style text fails as the display style resolver says.
Result<QORSDKV2ResolvedPlacementPolicy> resolvePlacementPolicy(const AdLoadRequest& request);
// The same against a given snapshot (absent: no snapshot).
Result<QORSDKV2ResolvedPlacementPolicy> resolvePlacementPolicy(const AdLoadRequest& request,
                                                               const std::optional<QORSDKV2ConfigSnapshot>& snapshot);

// With no allowed list, the first candidate; else the first candidate the list allows.
std::optional<std::int64_t> firstAllowed(std::span<const std::int64_t> candidates,
                                         const std::vector<std::int64_t>& allowed);
std::optional<std::int64_t> firstAllowed(std::initializer_list<std::int64_t> candidates,
                                         const std::vector<std::int64_t>& allowed);
// "text/html" or an image type the placement accepts; empty when it accepts none.
std::string staticImageMimeType(QORAdRenderMode renderMode, const QORSDKV2PlacementSummary& summary);
// A video type the placement accepts ("video/mp4" preferred).
std::optional<std::string> videoMimeType(const QORSDKV2PlacementSummary& summary);
std::optional<MaterialPolicy> staticMaterialPolicy(const AdLoadRequest& request, QORAdType adType,
                                                   const QORSDKV2PlacementSummary& summary);
std::optional<MaterialPolicy> videoMaterialPolicy(const AdLoadRequest& request, QORAdType adType,
                                                  const QORSDKV2PlacementSummary& summary);
// The request's display style chooses between the image-style rule and the default-style table.
Result<MaterialPolicy> resolveMaterialPolicy(const AdLoadRequest& request, QORAdType adType,
                                             const QORSDKV2PlacementSummary& summary);

// The ADS request body. Needs the runtime's session ("SDK V2 session is not ready" otherwise, checked first); an
// absent policy is resolved from `loadRequest`. The header is signed with the session's access token.
Result<platform::Bytes> encodeAdsRequest(const AdRequest& adRequest, const AdLoadRequest& loadRequest,
                                         const QORConfiguration& configuration, const QORRequestContext& requestContext,
                                         const std::optional<QORSDKV2ResolvedPlacementPolicy>& policy);
// The body for a header already made: fields 1 to 6 (header, app, placement, device, network, privacy).
platform::Bytes encodeAdsRequestMessage(const QORSDKV2Envelope::HeaderFields& header, const AdRequest& adRequest,
                                        const AdLoadRequest& loadRequest, const QORConfiguration& configuration,
                                        const QORSDKV2ResolvedPlacementPolicy& policy);

// The placement message (field 3) and its derived values.
void writePlacementMessage(QORProtoWireWriter& writer, const AdLoadRequest& loadRequest,
                           const QORConfiguration& configuration, const QORSDKV2ResolvedPlacementPolicy& policy);
platform::Bytes encodePlacementMessage(const AdLoadRequest& loadRequest, const QORConfiguration& configuration,
                                       const QORSDKV2ResolvedPlacementPolicy& policy);
// Field 13: the placement's limit (at least 100 ms) when it has one, else the configuration's; saturating.
std::int64_t requestTimeoutMilliseconds(const QORSDKV2ResolvedPlacementPolicy& policy,
                                        const QORConfiguration& configuration);
// Field 14: the floor in fen × 10000 (saturating); 0 when absent or below 1.
std::int64_t bidFloorMicros(const AdLoadRequest& loadRequest);
// Field 16: the style's image count, or for the default style the request's count up to 3 when the material is
// not video and the count is at least 1.
std::optional<std::int64_t> requestedImageCount(const AdLoadRequest& loadRequest,
                                                const QORSDKV2ResolvedPlacementPolicy& policy);
// Field 17.
bool requestsSDKDisplayStyle(const AdLoadRequest& loadRequest, const QORSDKV2ResolvedPlacementPolicy& policy);

// The device (field 4) and network (field 5) messages; `media` is the consent-filtered host data.
void writeDeviceMessage(QORProtoWireWriter& writer, const DeviceInfo& device, const QORMediaRequestData& media);
void writeNetworkMessage(QORProtoWireWriter& writer, const NetworkInfo& network, const QORMediaRequestData& media);
platform::Bytes encodeDeviceMessage(const AdRequest& adRequest, const QORConfiguration& configuration);

// The ADS answer as the same AdResponse the JSON route gives: one seat bid with one bid, a no-fill answer
// (error code 1210, or no creative), or a failure. Service errors and unsupported creatives are
// invalidResponseFormat errors (module ad, operation "sdkV2AdDecode"); malformed bytes, unsafe HTML and bad Open
// Measurement data are wire errors. `placementId` becomes the bid's impid and us.
std::expected<AdResponse, QORSDKV2Error> decodeAdsResponse(std::span<const std::uint8_t> data,
                                                           std::string_view placementId);

// The name a tracking event code has in Bid.tracking ("show" for 12, ...); nothing for codes without one.
std::optional<std::string_view> eventName(std::int64_t code);

}  // namespace QORSDKV2AdCodec

}  // namespace qor
