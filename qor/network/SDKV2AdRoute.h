// Internal: what the ad request service needs of the second-generation client.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/Result.h"
#include "qor/network/QORSDKDisplayStyle.h"
#include "qor/platform/Bytes.h"

namespace qor {

struct AdLoadRequest;
struct AdRequest;
struct AdResponse;
struct QORConfiguration;
class HTTPClient;

// What the ad request service needs of the second-generation protocol client on its route: the runtime's
// generation, the configuration refresh, the placement policy and the ads codec. The protocol client
// implements it; its failures arrive here already as QORError values.
class SDKV2AdRoute {
public:
    // The placement policy as the runtime resolved it. The service reads the display style and the per-placement
    // time limit; `policy` is the client's own record, handed back unchanged when the request is encoded.
    struct ResolvedPlacement {
        QORSDKDisplayStyle displayStyle = QORSDKDisplayStyle::defaultStyle;
        // 0 or below: no per-placement time limit.
        std::int64_t requestTimeoutMilliseconds = 0;
        std::shared_ptr<const void> policy;
    };

    virtual ~SDKV2AdRoute() = default;

    // The runtime's current generation, read under the runtime's lock.
    virtual std::uint64_t currentRuntimeGeneration() = 0;
    // Makes sure the runtime holds a fresh configuration (blocking; call from a task). A generation that is no
    // longer current fails with requestCancelled.
    virtual Result<void> refreshConfig(const QORConfiguration& configuration, const std::shared_ptr<HTTPClient>& client,
                                       std::uint64_t generation, bool force) = 0;
    virtual Result<ResolvedPlacement> resolvePlacementPolicy(const AdLoadRequest& request) = 0;
    // The wire bytes of the "ADS" envelope.
    virtual Result<platform::Bytes> encodeAdsRequest(const AdRequest& request, const AdLoadRequest& loadRequest,
                                                     const QORConfiguration& configuration,
                                                     const QORRequestContext& context,
                                                     const std::optional<ResolvedPlacement>& placement) = 0;
    virtual Result<AdResponse> decodeAdsResponse(const platform::Bytes& data, const std::string& placementId) = 0;
};

}  // namespace qor
