// Internal: the init preflight over the SDK's HTTP client.
#pragma once

#include <memory>
#include <string>

#include "qor/base/QORConfiguration.h"
#include "qor/core/InitPreflightService.h"
#include "qor/network/HTTPClient.h"
#include "qor/platform/Bytes.h"

namespace qor {

// The init preflight over the SDK's HTTP client: GET on the API base URL plus `initPath` with the request's query
// items. The token travels in the query, where the service reads it; the logged URL, error texts and the debug
// dump show "***" in its place. Keeps no state.
class DefaultInitPreflightService final : public InitPreflightService {
public:
    DefaultInitPreflightService(QORConfigurationProvider configProvider, std::shared_ptr<HTTPClient> httpClient)
        : configProvider_(std::move(configProvider)), httpClient_(std::move(httpClient)) {}

    Result<InitPreflightResponse> initialize(const InitPreflightRequest& request) override;

    const QORConfigurationProvider& configProvider() const { return configProvider_; }
    const std::shared_ptr<HTTPClient>& httpClient() const { return httpClient_; }

    // Reads a reply body: a JSON object with "code", "msg" and the packages under "scanPackages" or
    // "scan_packages", at the top level or inside a "data" object. Fails with jsonDecodingFailed otherwise.
    static Result<InitPreflightResponse> decode(const platform::Bytes& body);

private:
    QORConfigurationProvider configProvider_;
    std::shared_ptr<HTTPClient> httpClient_;
};

}  // namespace qor
