/*
 * Builds the strategy fetch for an ad request, then turns the fetched document and the response's
 * own style text into one display style. The caller performs the fetch between the two calls.
 */
#include "qor/strategy/QORDisplayStyleResolution.h"

#include "qor/platform/device/OperatingSystem.h"
#include "qor/strategy/QORPlacementStrategyMatcher.h"

namespace qor {

StrategyRequest QORDisplayStyleResolution::strategyRequest(const AdLoadRequest& request,
                                                           const QORConfiguration& config) {
    StrategyRequest fetch;
    fetch.mediaSiteId = request.mediaSiteId;
    fetch.appId = config.appId;
    fetch.osVersion = platform::OperatingSystem::current().versionString;
    fetch.osType = config.osType;
    fetch.token = config.authToken;
    return fetch;
}

Result<QORSDKDisplayStyle> QORDisplayStyleResolution::resolve(const AdLoadRequest& request,
                                                              const QORStrategyData* strategyData,
                                                              const std::optional<std::string>& responseDisplayStyle) {
    const QORPlacementStrategy* placement =
        QORPlacementStrategyMatcher::match(request.mediaSiteId, qorAdTypeFromApiAdType(request.adType), strategyData);
    // Only the presence of the placement's style is tested. A present text that names no style
    // therefore leads to a failure, and the response's style is not tried in its place.
    if (placement != nullptr && placement->displayStyle) {
        return resolveSDKDisplayStyle(placement->displayStyle, request);
    }
    return resolveSDKDisplayStyle(responseDisplayStyle, request);
}

}  // namespace qor
