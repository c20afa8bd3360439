// Internal: settles the display style of a request from the placement's strategy.
#pragma once

#include <functional>
#include <memory>

#include "qor/base/QORConfigurationProvider.h"
#include "qor/diagnostics/Result.h"
#include "qor/network/QORSDKDisplayStyle.h"

namespace qor {

struct AdLoadRequest;
struct QORConfiguration;
class HTTPClient;

// Settles the display style of a JSON-route request that may take one: the strategy layer fetches the
// placement's strategy afresh (no cache) over the service's own configuration provider and HTTP client and
// resolves the placement's style text. Its failures (the fetch's error or an unsupported style) end the load.
class DisplayStyleResolver {
public:
    using ConfigProvider = QORConfigurationProvider;

    virtual ~DisplayStyleResolver() = default;

    virtual Result<QORSDKDisplayStyle> resolveDisplayStyle(const AdLoadRequest& request,
                                                           const QORConfiguration& configuration,
                                                           const ConfigProvider& configProvider,
                                                           const std::shared_ptr<HTTPClient>& client) = 0;
};

}  // namespace qor
