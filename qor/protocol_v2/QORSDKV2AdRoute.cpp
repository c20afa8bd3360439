/*
 * Bridges the ad request service to the second-generation protocol, handing each step to the
 * runtime, the refresh coordinator or the ads codec. Resolving a placement yields a record that
 * carries the full policy behind a shared pointer, and encoding casts that pointer back to the
 * concrete type. Failures of refresh and of answer decoding go through one mapping, while failures
 * of policy resolution and request encoding are returned as the codec made them.
 */
#include "qor/protocol_v2/QORSDKV2AdRoute.h"

#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/QORSDKV2ConfigRefreshCoordinator.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/response/AdResponse.h"

namespace qor {

namespace {

QORError mapped(const QORSDKV2Error& error) { return toQORError(error, QORErrorModule::ad, "loadAd"); }

}  // namespace

std::uint64_t QORSDKV2AdRoute::currentRuntimeGeneration() { return QORSDKV2Runtime::shared().currentGeneration(); }

Result<void> QORSDKV2AdRoute::refreshConfig(const QORConfiguration& configuration,
                                            const std::shared_ptr<HTTPClient>& client, std::uint64_t generation,
                                            bool force) {
    auto outcome = QORSDKV2ConfigRefreshCoordinator::shared().refreshConfig(configuration, client, generation, force);
    if (!outcome) return std::unexpected(mapped(outcome.error()));
    return {};
}

Result<SDKV2AdRoute::ResolvedPlacement> QORSDKV2AdRoute::resolvePlacementPolicy(const AdLoadRequest& request) {
    auto policy = QORSDKV2AdCodec::resolvePlacementPolicy(request);
    if (!policy) return std::unexpected(policy.error());
    ResolvedPlacement placement;
    placement.displayStyle = policy->displayStyle;
    placement.requestTimeoutMilliseconds = policy->placement.requestTimeoutMilliseconds;
    // Has to come last: the policy is moved from here, and the style and timeout above are read
    // from it.
    placement.policy = std::make_shared<const QORSDKV2ResolvedPlacementPolicy>(std::move(*policy));
    return placement;
}

Result<platform::Bytes> QORSDKV2AdRoute::encodeAdsRequest(const AdRequest& request, const AdLoadRequest& loadRequest,
                                                          const QORConfiguration& configuration,
                                                          const QORRequestContext& context,
                                                          const std::optional<ResolvedPlacement>& placement) {
    std::optional<QORSDKV2ResolvedPlacementPolicy> policy;
    // Only this route fills `policy`, always with its own record.
    if (placement && placement->policy) {
        // The cast is unchecked, so another type behind this pointer would be undefined behaviour.
        // The record is copied, which leaves the shared one intact if the same placement is
        // encoded again.
        policy = *std::static_pointer_cast<const QORSDKV2ResolvedPlacementPolicy>(placement->policy);
    }
    return QORSDKV2AdCodec::encodeAdsRequest(request, loadRequest, configuration, context, policy);
}

Result<AdResponse> QORSDKV2AdRoute::decodeAdsResponse(const platform::Bytes& data, const std::string& placementId) {
    auto response = QORSDKV2AdCodec::decodeAdsResponse(data, placementId);
    if (!response) return std::unexpected(mapped(response.error()));
    return std::move(*response);
}

}  // namespace qor
