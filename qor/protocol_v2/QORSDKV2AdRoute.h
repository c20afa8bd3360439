// Internal: the ad request service's second-generation route.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qor/network/SDKV2AdRoute.h"

namespace qor {

// The ad request service's second-generation route over the process-wide runtime, the shared configuration
// refresh coordinator and the ads codec. Failures that are not already QORError values (transport, URL, wire)
// are mapped as the service maps its own: module ad, operation "loadAd". Stateless; any thread.
class QORSDKV2AdRoute final : public SDKV2AdRoute {
public:
    std::uint64_t currentRuntimeGeneration() override;
    Result<void> refreshConfig(const QORConfiguration& configuration, const std::shared_ptr<HTTPClient>& client,
                               std::uint64_t generation, bool force) override;
    // The resolved policy travels in `policy` as a QORSDKV2ResolvedPlacementPolicy.
    Result<ResolvedPlacement> resolvePlacementPolicy(const AdLoadRequest& request) override;
    // A placement from resolvePlacementPolicy is used as it is; without one the policy is resolved afresh.
    Result<platform::Bytes> encodeAdsRequest(const AdRequest& request, const AdLoadRequest& loadRequest,
                                             const QORConfiguration& configuration, const QORRequestContext& context,
                                             const std::optional<ResolvedPlacement>& placement) override;
    Result<AdResponse> decodeAdsResponse(const platform::Bytes& data, const std::string& placementId) override;
};

}  // namespace qor
