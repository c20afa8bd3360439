#pragma once

#include "qor/diagnostics/Result.h"
#include "qor/strategy/StrategyRequest.h"
#include "qor/strategy/StrategyResponse.h"

namespace qor {

// Fetches one placement's strategy from the strategy service. Every call goes to the network: the fetch neither
// caches nor retries. Blocking; call it from a task.
class StrategyService {
public:
    virtual ~StrategyService() = default;

    // On success the response's business code is absent or 0 and its strategy document is present.
    virtual Result<StrategyResponse> loadStrategy(const StrategyRequest& request) = 0;
};

}  // namespace qor
