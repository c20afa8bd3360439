// Internal: turns a load request into a placement decision, keeping strategies cached.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "qor/base/QORAdType.h"
#include "qor/base/QORSDKVersion.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/Result.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/network/QORSDKDisplayStyle.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORPlacementStrategyMatcher.h"
#include "qor/strategy/QORStrategyCache.h"
#include "qor/strategy/QORStrategyDecisionEngine.h"
#include "qor/strategy/QORStrategyDiagnostics.h"
#include "qor/strategy/StrategyService.h"

namespace qor {

struct QORConfiguration;

// Turns one ad load request into a placement decision while keeping the strategy cached: a fresh cached
// strategy; else one fetched now (and saved); else an expired cached one when the placement's fallback policy
// allows it; else the local default decision when allowed; else the refusal. Every decision is recorded in the
// metrics, the strategy diagnostics and the request's trace. Public for the host; the SDK's own loads do not go
// through it. Holds no state besides its three parts, which guard themselves.
class QORStrategyManager {
public:
    static constexpr std::string_view kSDKVersion = QORSDKVersion::current;
    static constexpr std::string_view kPlatform = "ios";

    QORStrategyManager(std::shared_ptr<QORStrategyCache> cache, QORStrategyDecisionEngine decisionEngine,
                       QORStrategyDiagnostics& diagnostics);

    // Blocking; call it from a task. Fails only with the decision's refusal; a failed fetch falls back.
    Result<QORAdLoadDecision> resolveDecision(const AdLoadRequest& request, const QORRequestContext& requestContext,
                                              const QORConfiguration& config,
                                              const std::shared_ptr<StrategyService>& strategyService);

    // The placement's SDK display style from a strategy fetched now (no cache, no metrics, no diagnostics):
    // the matched placement's style text, else the answer's top-level one, resolved for the request. Fails with
    // the fetch's error or an unsupported style text.
    static Result<QORSDKDisplayStyle> resolveDisplayStyle(const AdLoadRequest& request, const QORConfiguration& config,
                                                          StrategyService& strategyService);

    static QORStrategyCacheKey cacheKey(const AdLoadRequest& request, const QORConfiguration& config);
    static StrategyRequest strategyRequest(const AdLoadRequest& request, const QORConfiguration& config);

    // Whether an expired cached strategy may serve the placement: the placement's fallback setting, else the
    // global one, else no.
    static bool allowsStaleStrategyCache(const QORStrategyData& strategy, const std::string& mediaSiteId,
                                         QORAdType adType);
    // Whether the local default decision may serve the placement: as above, else yes.
    static bool allowsLocalDefaultStrategy(const QORStrategyData& strategy, const std::string& mediaSiteId,
                                           QORAdType adType);

    const std::shared_ptr<QORStrategyCache>& cache() const { return cache_; }
    const QORStrategyDecisionEngine& decisionEngine() const { return decisionEngine_; }
    QORStrategyDiagnostics& diagnostics() const { return *diagnostics_; }

private:
    Result<QORAdLoadDecision> decideAndRecordStrategy(const AdLoadRequest& request,
                                                      const QORRequestContext& requestContext,
                                                      const QORConfiguration& config, const QORStrategyData* strategy,
                                                      QORStrategySource source, std::optional<platform::Date> fetchedAt,
                                                      std::optional<platform::Date> expiresAt);

    std::shared_ptr<QORStrategyCache> cache_;
    QORStrategyDecisionEngine decisionEngine_;
    QORStrategyDiagnostics* diagnostics_;
};

}  // namespace qor
