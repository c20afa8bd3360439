// Internal: fetches one placement's strategy.
#pragma once

#include "qor/diagnostics/Result.h"
#include "qor/strategy/StrategyRequest.h"
#include "qor/strategy/StrategyResponse.h"

namespace qor {

struct QORConfiguration;

// Fetches one placement's strategy from the strategy service. Every call goes to the network: the fetch neither
// caches nor retries. Blocking; call it from a task.
class StrategyService {
public:
    virtual ~StrategyService() = default;

    // On success the response's business code is absent or 0 and its strategy document is present.
    virtual Result<StrategyResponse> loadStrategy(const StrategyRequest& request) = 0;

    // The same fetch for a caller that already holds the configuration its load reads, so that the load reads
    // one configuration throughout. A service that reads none ignores it.
    virtual Result<StrategyResponse> loadStrategyWithConfiguration(const StrategyRequest& request,
                                                                   const QORConfiguration& config) {
        (void)config;
        return loadStrategy(request);
    }
};

}  // namespace qor
