/*
 * Chooses the strategy for an ad load and has the decision engine turn it into a decision. Sources
 * are tried in a fixed order: fresh cache, network fetch, expired cache if its own policy allows
 * it, then the local default unless an expired entry forbids it. Each source ends in the same
 * helper, which runs the engine, records the outcome in the diagnostics and counts it. The display
 * style lookup stands apart: it fetches directly and touches neither cache nor diagnostics.
 */
#include "qor/strategy/QORStrategyManager.h"

#include <algorithm>

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORErrorMapper.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/network/AdLoadTrace.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/QORDisplayStyleResolution.h"

namespace qor {

namespace {

constexpr const char* kManagerOperation = "strategyManager";

void count(QORMetricKey key) { QORMetricsCollector::shared().increment(key); }

void warn(const QORRequestContext& context, std::string message) {
    QORLogger::shared().log(QORLogLevel::warning, std::move(message), QORErrorModule::strategy,
                            std::string(kManagerOperation), context);
}

// The placement's own setting wins, false included; the global one counts only when the placement leaves it unset.
std::optional<bool> fallbackSetting(const QORStrategyData& strategy, const std::string& mediaSiteId, QORAdType adType,
                                    std::optional<bool> QORFallbackPolicy::*field) {
    const QORPlacementStrategy* placement = QORPlacementStrategyMatcher::match(mediaSiteId, adType, &strategy);
    // The field itself must be set, not just the policy. A placement policy that sets only
    // allowStaleCache still takes allowLocalDefault from the global policy.
    if (placement != nullptr && placement->fallbackPolicy && (*placement->fallbackPolicy).*field) {
        return (*placement->fallbackPolicy).*field;
    }
    // The global field may be unset too; the callers then apply their own default.
    if (strategy.global && strategy.global->fallbackPolicy) return (*strategy.global->fallbackPolicy).*field;
    return std::nullopt;
}

QORError fallbackNotAllowed(const AdLoadRequest& request, const QORRequestContext& context) {
    QORErrorContext errorContext;
    errorContext.module = QORErrorModule::strategy;
    errorContext.operation = kManagerOperation;
    errorContext.requestId = context.requestId;
    errorContext.traceId = context.traceId;
    return QORError(QORErrorCode::strategyFallbackNotAllowed, std::move(errorContext), "策略不允许本地默认降级",
                    "strategy fallback local default is not allowed mediaSiteId=" + request.mediaSiteId,
                    QORErrorDomain::sdk, QORErrorLevel::error, QORErrorStage::strategyDecisionFailed);
}

}  // namespace

// The diagnostics object is kept by address and must outlive the manager. The cache must not be
// null, as resolveDecision uses it without a check.
QORStrategyManager::QORStrategyManager(std::shared_ptr<QORStrategyCache> cache,
                                       QORStrategyDecisionEngine decisionEngine, QORStrategyDiagnostics& diagnostics)
    : cache_(std::move(cache)), decisionEngine_(std::move(decisionEngine)), diagnostics_(&diagnostics) {}

// The API host is part of the key, so strategies from different environments do not mix. The ad
// type is not, so requests for one media site share an entry across ad types.
QORStrategyCacheKey QORStrategyManager::cacheKey(const AdLoadRequest& request, const QORConfiguration& config) {
    return QORStrategyCacheKey{.appId = config.appId,
                               .appBundle = config.appBundle,
                               .appVersion = config.appVersion,
                               .sdkVersion = std::string(kSDKVersion),
                               .platform = std::string(kPlatform),
                               .environmentKey = config.environment.apiHost,
                               .mediaSiteId = request.mediaSiteId};
}

StrategyRequest QORStrategyManager::strategyRequest(const AdLoadRequest& request, const QORConfiguration& config) {
    // The same fetch the display-style lookup makes.
    return QORDisplayStyleResolution::strategyRequest(request, config);
}

// With no setting anywhere the answer is no: an expired strategy is used only when it says so
// itself.
bool QORStrategyManager::allowsStaleStrategyCache(const QORStrategyData& strategy, const std::string& mediaSiteId,
                                                  QORAdType adType) {
    return fallbackSetting(strategy, mediaSiteId, adType, &QORFallbackPolicy::allowStaleCache).value_or(false);
}

// The default is the opposite of the stale one: with no setting anywhere the local default is
// allowed.
bool QORStrategyManager::allowsLocalDefaultStrategy(const QORStrategyData& strategy, const std::string& mediaSiteId,
                                                    QORAdType adType) {
    return fallbackSetting(strategy, mediaSiteId, adType, &QORFallbackPolicy::allowLocalDefault).value_or(true);
}

// Falls through from one source to the next, and returns as soon as one is usable. A failed
// decision on a usable strategy is returned as it is; it does not lead to the next source.
Result<QORAdLoadDecision> QORStrategyManager::resolveDecision(const AdLoadRequest& request,
                                                              const QORRequestContext& requestContext,
                                                              const QORConfiguration& config,
                                                              const std::shared_ptr<StrategyService>& strategyService) {
    const QORAdType adType = qorAdTypeFromApiAdType(request.adType);
    const QORStrategyCacheKey key = cacheKey(request, config);

    // An expired entry is passed over here and counted as a miss; it gets its chance only after
    // the fetch.
    if (auto cached = cache_->load(key, platform::Date::now()); cached && !cached->isExpired) {
        count(QORMetricKey::strategyCacheHit);
        return decideAndRecordStrategy(request, requestContext, config, &cached->strategy, cached->source,
                                       cached->fetchedAt, cached->expiresAt);
    }
    count(QORMetricKey::strategyCacheMiss);

    // Without a service or an auth token there is nothing to fetch with, so neither fetch counter
    // moves and the fallbacks below take over.
    if (strategyService && !platform::text::isBlank(config.authToken)) {
        auto fetched = strategyService->loadStrategyWithConfiguration(strategyRequest(request, config), config);
        if (fetched) {
            // A full strategy document in the answer wins; otherwise one is built from the
            // answer's other fields.
            QORStrategyData strategy =
                fetched->strategyData ? std::move(*fetched->strategyData) : mapStrategyResponse(*fetched);
            count(QORMetricKey::strategyFetchSuccess);
            // A failed save costs only a later cache hit. This load goes on with the strategy in
            // memory.
            if (auto saved = cache_->save(strategy, key); !saved) {
                warn(requestContext, "strategy cache save failed " + saved.error().localizedDescription());
            }
            const platform::Date now = platform::Date::now();
            const platform::Date fetchedAt = strategy.fetchedAt.value_or(now);
            double lifetime = strategy.ttlSeconds.value_or(1800);
            // Written as a negation so that NaN, which fails every comparison, also becomes 1. A
            // ttl of 0 or -5 gives 1 second, and an unset one 1800. The lifetime runs from now,
            // even when the strategy carries an earlier fetch time.
            if (!(lifetime >= 1)) lifetime = 1;
            return decideAndRecordStrategy(request, requestContext, config, &strategy, QORStrategySource::remote,
                                           fetchedAt, now.addingTimeInterval(lifetime));
        }
        count(QORMetricKey::strategyFetchFailed);
        // A failed fetch is mapped only for the log line. The load itself continues with the
        // fallbacks.
        const QORError mapped =
            QORErrorMapper::map(fetched.error(), QORErrorModule::strategy, kManagerOperation, requestContext);
        warn(requestContext, "strategy fetch failed fallback local code=" + std::string(toString(mapped.code)));
    }

    // The expired strategy decides about its own use through its fallback policy.
    if (auto stale = cache_->load(key, platform::Date::now());
        stale && stale->isExpired && allowsStaleStrategyCache(stale->strategy, request.mediaSiteId, adType)) {
        count(QORMetricKey::strategyCacheStaleUsed);
        return decideAndRecordStrategy(request, requestContext, config, &stale->strategy,
                                       QORStrategySource::staleDiskCache, stale->fetchedAt, stale->expiresAt);
    }

    // Reached when stale use was refused or nothing is cached. An expired entry with
    // allowStaleCache and allowLocalDefault both false ends in an error here; with no entry
    // nothing can forbid the local default.
    if (auto last = cache_->load(key, platform::Date::now());
        last && last->isExpired && !allowsLocalDefaultStrategy(last->strategy, request.mediaSiteId, adType)) {
        QORError error = fallbackNotAllowed(request, requestContext);
        diagnostics_->recordError(request.mediaSiteId, adType, error);
        count(QORMetricKey::strategyDecisionFailed);
        return std::unexpected(std::move(error));
    }
    count(QORMetricKey::strategyFallbackUsed);
    // The null strategy and the missing dates tell the engine that no document is behind this
    // decision.
    return decideAndRecordStrategy(request, requestContext, config, nullptr, QORStrategySource::localDefault,
                                   std::nullopt, std::nullopt);
}

// Leaves one diagnostics record per call, either the error or the decision. The strategy may be
// null, which goes with the local default source.
Result<QORAdLoadDecision> QORStrategyManager::decideAndRecordStrategy(
    const AdLoadRequest& request, const QORRequestContext& requestContext, const QORConfiguration& config,
    const QORStrategyData* strategy, QORStrategySource source, std::optional<platform::Date> fetchedAt,
    std::optional<platform::Date> expiresAt) {
    const QORAdType adType = qorAdTypeFromApiAdType(request.adType);
    auto decided =
        decisionEngine_.resolve(requestContext, request, adType, strategy, source, fetchedAt, expiresAt, config);
    if (!decided) {
        const QORError& error = decided.error();
        diagnostics_->recordError(request.mediaSiteId, adType, error);
        // Hitting a frequency limit is counted apart from real decision failures.
        count(error.code == QORErrorCode::strategyFrequencyLimited ? QORMetricKey::strategyFrequencyLimited
                                                                   : QORMetricKey::strategyDecisionFailed);
        return std::unexpected(error);
    }
    const QORAdLoadDecision& decision = *decided;
    // A frequency limit comes back from the engine as an error, so a decision that gets this far
    // was not limited.
    diagnostics_->record(decision, "not_limited", std::nullopt);
    count(QORMetricKey::strategyDecisionSuccess);

    // Uses the same summary functions as the snapshots, so trace and diagnostics show the policies
    // in the same form. The fallback result here looks at the source alone.
    const std::string trace =
        "strategy_source=" + std::string(toString(decision.strategySource)) +
        " strategy_version=" + decision.strategyVersion.value_or("-") +
        " placement_match_result=" + (decision.placementStrategy ? "matched" : "not_found") +
        " decision_reason=" + decision.decisionReason +
        " request_policy_summary=" + QORStrategyDiagnostics::requestPolicySummary(decision.requestPolicy) +
        " display_policy_summary=" + QORStrategyDiagnostics::displayPolicySummary(decision.displayPolicy) +
        " report_policy_summary=" + QORStrategyDiagnostics::reportPolicySummary(decision.reportPolicy) +
        " frequency_result=not_limited fallback_result=" +
        (decision.strategySource == QORStrategySource::localDefault ? "true" : "false");
    traceAdLoad(requestContext, adType, request.mediaSiteId, QORAdTraceStage::requestStart, trace);
    return decided;
}

// Makes the same fetch as resolveDecision but on every call, and returns a fetch error directly
// with no fallback.
Result<QORSDKDisplayStyle> QORStrategyManager::resolveDisplayStyle(const AdLoadRequest& request,
                                                                   const QORConfiguration& config,
                                                                   StrategyService& strategyService) {
    auto fetched = strategyService.loadStrategyWithConfiguration(
        QORDisplayStyleResolution::strategyRequest(request, config), config);
    if (!fetched) return std::unexpected(fetched.error());
    // The document is passed by address and is null when the answer has none; the answer's own
    // display style goes along with it.
    return QORDisplayStyleResolution::resolve(request, fetched->strategyData ? &*fetched->strategyData : nullptr,
                                              fetched->displayStyle);
}

}  // namespace qor
