// Internal: the strategy fetch over the configuration's API host.
#pragma once

#include <functional>
#include <memory>

#include "qor/base/QORConfigurationProvider.h"
#include "qor/strategy/StrategyService.h"

namespace qor {

class HTTPClient;
namespace platform {
class TaskContext;
}
struct QORConfiguration;

// The strategy fetch: GET "/strategy/v1" on the configuration's API host with the request's nine query items, or
// POST with the same nine pairs as a JSON object, as the configuration's strategy method says. The answer must
// have a 2xx status, a body, a JSON object at the top and a business code that is absent or 0. Immutable; any
// number of fetches may run at once. Every failure is mapped, logged once at error level and returned.
class DefaultStrategyService final : public StrategyService {
public:
    using ConfigProvider = QORConfigurationProvider;

    DefaultStrategyService(ConfigProvider configProvider, std::shared_ptr<HTTPClient> httpClient);

    // Reads the configuration from the provider.
    Result<StrategyResponse> loadStrategy(const StrategyRequest& request) override;
    // Uses `config` instead of asking the provider again.
    Result<StrategyResponse> loadStrategyWithConfiguration(const StrategyRequest& request,
                                                           const QORConfiguration& config) override;

    // The same fetch answered in `completion`, once, instead of by blocking: it runs where HTTPClient::startWithin
    // runs its completions, and cancelling `context` ends the fetch as cancelling a blocked fetch's task does. For
    // a caller whose thread is free until the answer: an idle transport may run the fetch, and the completion, on
    // this thread before the call returns.
    void startLoadStrategyWithConfiguration(const StrategyRequest& request, const QORConfiguration& config,
                                            const std::shared_ptr<platform::TaskContext>& context,
                                            std::function<void(Result<StrategyResponse>)> completion);

    const ConfigProvider& configProvider() const { return configProvider_; }
    const std::shared_ptr<HTTPClient>& httpClient() const { return httpClient_; }

private:
    ConfigProvider configProvider_;
    std::shared_ptr<HTTPClient> httpClient_;
};

}  // namespace qor
