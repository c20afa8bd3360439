/*
 * Turns a strategy document, a load request and the configuration into one load decision, or into
 * a refusal. resolve() creates the result in place and passes it to decide(), which checks the
 * placement, picks a supplier, merges the policies, asks the frequency controller and finally
 * fills in the descriptive fields. The order matters: the frequency check also records the
 * request, so a refusal returned before it uses up no quota, while a display style that fails
 * after it does. policyTrace() keeps a small process-wide cache of traces behind a mutex.
 */
#include "qor/strategy/QORStrategyDecisionEngine.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/text/NumberText.h"
#include "qor/strategy/QORJSONValue.h"
#include "qor/strategy/QORPlacementStrategyMatcher.h"

namespace qor {

namespace {

// The first set value of the placement's, then the global record's field.
template <class Record, class T>
std::optional<T> pick(const std::optional<Record>* placement, const std::optional<Record>* global,
                      std::optional<T> Record::*field) {
    // Either pointer may be null (no placement, no global record) and the optional behind it may
    // be empty, so both are tested before the field is read. The test asks whether the field has a
    // value, not what it is: a placement's explicit false or 0 beats a global true or 5.
    if (placement != nullptr && *placement && ((**placement).*field)) return (**placement).*field;
    if (global != nullptr && *global && ((**global).*field)) return (**global).*field;
    return std::nullopt;
}

// Applies the same three tests as pick() to a single level, so that the trace can name the level
// whose value pick() returned.
template <class Record, class T>
bool sets(const std::optional<Record>* record, std::optional<T> Record::*field) {
    return record != nullptr && *record && ((**record).*field).has_value();
}

// Builds the error without touching the decision. Module, operation, domain, level and stage are
// the same for each refusal made here, so the code and the two texts tell them apart, and the
// copied ids tie the error to its load.
QORError refusal(QORErrorCode code, const QORRequestContext& context, std::string user, std::string debug) {
    QORErrorContext errorContext;
    errorContext.module = QORErrorModule::strategy;
    errorContext.operation = "strategyDecision";
    errorContext.requestId = context.requestId;
    errorContext.traceId = context.traceId;
    return QORError(code, std::move(errorContext), std::move(user), std::move(debug), QORErrorDomain::sdk,
                    QORErrorLevel::error, QORErrorStage::strategyDecisionFailed);
}

// One matching field is enough: a supplier with no channel but sourceType "api" qualifies. The
// comparison is exact and case-sensitive.
bool servedBySdk(const QORStrategySupplier& supplier) {
    return supplier.channelCode == "api" || supplier.sourceType == "api";
}

// Whole values keep a decimal part, so a raw 5 reads "5.0" in the summaries.
std::string number(double value) { return platform::text::doubleDescription(value); }

// The first key of `keys` whose raw value reads as a double.
std::optional<double> rawDouble(const std::optional<QORRawJSON>& raw, std::initializer_list<const char*> keys) {
    if (!raw) return std::nullopt;
    for (const char* key : keys) {
        // A key that is present but does not read as a number does not end the search; the next
        // spelling is still tried.
        if (const QORJSONValue* value = raw->find(key)) {
            if (auto number = lenientDoubleValue(*value)) return number;
        }
    }
    return std::nullopt;
}

// Reads the raw JSON rather than the merged policies, so the texts show what the document said
// next to what it was taken to mean. The result only describes: no policy is computed from it.
// Both pointers may be null, and an entry appears only when its value was found.
std::map<std::string, std::string> unitSummary(const QORStrategyData* strategy, const QORPlacementStrategy* placement) {
    std::map<std::string, std::string> summary;
    if (strategy != nullptr) {
        if (auto raw = rawDouble(strategy->raw, {"ct", "cacheTime", "cacheTtl"})) {
            // The size of the number decides its unit: below 1000 it is minutes, from 1000 up
            // milliseconds. So 5 gives 300 seconds and 60000 gives 60. Zero and negative values
            // become 0 rather than a negative lifetime.
            const double seconds = *raw <= 0 ? 0.0 : (*raw < 1000 ? *raw * 60.0 : *raw / 1000.0);
            summary["ttl"] = "raw=" + number(*raw) + " rawUnit=" + (*raw < 1000 ? "minutes" : "milliseconds") +
                             " normalizedSeconds=" + number(seconds);
        }
    }
    // The remaining entries describe the placement, so without one the summary holds at most
    // "ttl".
    if (placement == nullptr) return summary;
    // Unlike the lifetime above, a timeout is read as milliseconds whatever its size: 2500 gives
    // 2.5 seconds.
    if (auto raw = rawDouble(placement->raw, {"timeOut", "timeout", "timeoutMs"})) {
        summary["timeout"] = "raw=" + number(*raw) + " rawUnit=milliseconds normalizedSeconds=" + number(*raw / 1000.0);
    }
    if (placement->raw) {
        if (const QORJSONValue* value = placement->raw->find("exposureTime")) {
            if (auto n = lenientIntValue(*value)) {
                // The unit label is worked out here, but the milliseconds come from
                // QORDisplayPolicy, so both must keep the same bounds or the text contradicts
                // itself. A raw 3 is labelled seconds and normalizes to 3000.
                const char* unit = *n < 1 ? "default" : (*n < 100 ? "seconds" : "milliseconds");
                summary["exposureTime"] = "raw=" + std::to_string(*n) + " rawUnit=" + unit + " normalizedMs=" +
                                          std::to_string(QORDisplayPolicy::normalizedExposureMilliseconds(*n));
            }
        }
    }
    // Taken from the decoded field and shown unconverted; only its meaning is spelled out.
    if (placement->shakeSensitivity) {
        summary["ss"] = "raw=" + std::to_string(*placement->shakeSensitivity) + " semantic=shakeSensitivity";
    }
    return summary;
}

// Which level supplied each of the seven traced settings, in the order of kTracedSettings.
constexpr std::size_t kTracedSettingCount = 7;
// Must stay sorted: policyTrace() inserts each key at the end of the map, and decide() fills
// PolicyLevels by position. A new setting needs the count, this list and that initializer changed
// together, at the same index.
constexpr std::array<const char*, kTracedSettingCount> kTracedSettings{
    "adType", "bidfloor", "fallbackPolicy", "frequencyPolicy", "reportPolicy", "requestTimeoutSeconds", "size"};
using PolicyLevels = std::array<const char*, kTracedSettingCount>;

// A decision's trace is one of few combinations of fixed texts, and never changes once made: the decisions that
// explain themselves alike share one, instead of each building seven entries.
QORSharedTextMap policyTrace(const PolicyLevels& levels) {
    // One cached trace, with the level texts as its key. An empty `entries` marks a slot not yet
    // filled. The views own no text, which holds only because decide() passes string literals,
    // whose storage lasts as long as the program; a level built at run time would leave them
    // dangling.
    struct Made {
        std::array<std::string_view, kTracedSettingCount> levels{};
        std::optional<SharedValue<QORSharedTextMap::Map>> entries;
    };
    // A ring of four slots, where `next` is the one to be overwritten. The mutex guards both.
    struct Recent {
        std::mutex mutex;
        std::array<Made, 4> made;
        std::size_t next = 0;
    };
    // Created on first use and never destroyed, so a load that runs during program exit still
    // finds a live mutex and cache.
    static Recent& recent = *new Recent;
    // Compares the texts rather than the pointers, since equal literals need not share an address.
    // The `entries` test comes first so that unfilled slots never match.
    const auto sameLevels = [&levels](const Made& made) {
        return made.entries && std::equal(levels.begin(), levels.end(), made.levels.begin(),
                                          [](const char* a, std::string_view b) { return b == a; });
    };
    {
        // The shared entries are copied out while the lock is held, because another thread may
        // overwrite the slot as soon as it is released.
        std::lock_guard lock(recent.mutex);
        for (const Made& made : recent.made) {
            if (sameLevels(made)) return QORSharedTextMap(*made.entries);
        }
    }
    // Built outside the lock so that other loads do not wait for it. Two threads that miss on the
    // same levels may both build and store the trace, which costs a slot but changes no answer.
    QORSharedTextMap::Map entries;
    for (std::size_t i = 0; i < kTracedSettingCount; ++i) {
        // The keys arrive in ascending order, so the end is the right hint and each insertion
        // takes constant time.
        entries.emplace_hint(entries.end(), kTracedSettings[i], levels[i]);
    }
    SharedValue<QORSharedTextMap::Map> shared(std::move(entries));
    // The cache gets its own copy of the handle; the other one is moved into the return value
    // below.
    Made made{{}, shared};
    std::copy(levels.begin(), levels.end(), made.levels.begin());
    {
        std::lock_guard lock(recent.mutex);
        // Replacement is first in, first out, since a hit does not move `next`. After slot 3 it
        // wraps: (3 + 1) % 4 = 0.
        recent.made[recent.next] = std::move(made);
        recent.next = (recent.next + 1) % recent.made.size();
    }
    return QORSharedTextMap(std::move(shared));
}

// Fills `decision`, made with no fields set, or answers why the load is refused.
std::optional<QORError> decide(QORAdLoadDecision& decision, QORFrequencyController& frequencyController,
                               const QORRequestContext& requestContext, const AdLoadRequest& request,
                               QORAdType requestedAdType, const QORStrategyData* strategy, QORStrategySource source,
                               std::optional<platform::Date> fetchedAt, std::optional<platform::Date> expiresAt,
                               const QORConfiguration& config) {
    const std::string& id = request.mediaSiteId;
    // Null when nothing matches the id. A match by id alone can still be of another ad type, which
    // is why the type is checked again below.
    const QORPlacementStrategy* placement = QORPlacementStrategyMatcher::match(id, requestedAdType, strategy);
    const bool hasPlacements = strategy != nullptr && !strategy->placements.empty();
    // Only a document that lists placements can fail this way. A null strategy, an empty list or
    // the local default source goes on without a placement, and the global record or the
    // configuration fills the policies.
    if (placement == nullptr && source != QORStrategySource::localDefault && hasPlacements) {
        return refusal(
            QORErrorCode::strategyPlacementNotFound, requestContext, "策略广告位未命中",
            "strategy placement not found mediaSiteId=" + id + " adType=" + std::string(toString(requestedAdType)));
    }
    // `enabled` is optional and only an explicit false refuses; unset counts as on.
    if (placement != nullptr && placement->enabled == false) {
        return refusal(QORErrorCode::strategyPlacementDisabled, requestContext, "策略广告位已关闭",
                       "strategy placement disabled mediaSiteId=" + id);
    }
    // A placement without a type, or of type custom, accepts whatever was requested. Otherwise the
    // types must agree: a splash load that matched a banner placement by id is refused here.
    if (placement != nullptr && placement->adType && *placement->adType != requestedAdType &&
        *placement->adType != QORAdType::custom) {
        return refusal(QORErrorCode::strategyDecisionFailed, requestContext, "策略决策失败",
                       "strategy adType mismatch expected=" + std::string(toString(requestedAdType)) +
                           " actual=" + std::string(toString(*placement->adType)));
    }

    std::optional<QORStrategySupplier> selected;
    std::vector<QORIgnoredSupplier>& ignored = decision.ignoredSuppliers;
    // For the local default source, or without a placement, no supplier is chosen,
    // `ignoredSuppliers` stays empty and the lack of a supplier is no reason to refuse.
    if (placement != nullptr && source != QORStrategySource::localDefault) {
        // List order is the priority. With A "sdk", B "api", C "api" the loop stops at B.
        for (const QORStrategySupplier& supplier : placement->suppliers) {
            if (servedBySdk(supplier)) {
                selected = supplier;
                break;
            }
        }
        // A second pass, because suppliers listed before the chosen one must be reported too: in
        // that example A becomes unsupported and C not selected.
        for (const QORStrategySupplier& supplier : placement->suppliers) {
            // Compared by value, so an exact duplicate of the chosen supplier is left out of the
            // ignored list as well.
            if (selected && supplier == *selected) continue;
            ignored.push_back({supplier, servedBySdk(supplier) ? "not_selected" : "unsupported_iOS_sdk_supplier"});
        }
        // `decision` already holds the ignored suppliers at this point; resolve() drops them when
        // it replaces the result with the error.
        if (!selected) {
            const std::string why = placement->suppliers.empty() ? "strategy mapping is empty"
                                                                 : "strategy has no iOS supported api supplier";
            return refusal(QORErrorCode::strategyNoSupportedSupplier, requestContext, "策略无可用广告源",
                           why + " mediaSiteId=" + id);
        }
    }

    // Points into the caller's strategy and is used only during this call. Null covers both a
    // missing document and a document without a global record.
    const QORGlobalStrategy* global = strategy != nullptr && strategy->global ? &*strategy->global : nullptr;

    // Request policy: placement, else global, else the request and the configuration.
    const auto* pRequest = (placement != nullptr ? &placement->requestPolicy : nullptr);
    // These are pointers to optionals: a null pointer means the level is absent, an empty optional
    // means the level has no such record. pick() and sets() accept either.
    const auto* gRequest = (global != nullptr ? &global->requestPolicy : nullptr);
    QORRequestPolicy& requestPolicy = decision.requestPolicy;
    requestPolicy.requestTimeoutSeconds =
        pick(pRequest, gRequest, &QORRequestPolicy::requestTimeoutSeconds).value_or(config.requestTimeout);
    // A type set in one of the records wins here, whereas decision.adType further down keeps the
    // type that was requested.
    requestPolicy.adType = pick(pRequest, gRequest, &QORRequestPolicy::adType).value_or(requestedAdType);
    requestPolicy.size = pick(pRequest, gRequest, &QORRequestPolicy::size);
    requestPolicy.bidfloor = pick(pRequest, gRequest, &QORRequestPolicy::bidfloor);
    // The request's own floor comes last, after both records. It is a whole number and is widened:
    // 120 becomes 120.0.
    if (!requestPolicy.bidfloor && request.bidfloor) requestPolicy.bidfloor = static_cast<double>(*request.bidfloor);
    // Fields merged without a default, like this one, stay unset when neither level sets them, so
    // readers of the decision must expect that.
    requestPolicy.adCount = pick(pRequest, gRequest, &QORRequestPolicy::adCount);
    requestPolicy.supportDeeplink =
        pick(pRequest, gRequest, &QORRequestPolicy::supportDeeplink).value_or(request.dplink != 0);
    requestPolicy.supportVideo = pick(pRequest, gRequest, &QORRequestPolicy::supportVideo);
    requestPolicy.supportHtml = pick(pRequest, gRequest, &QORRequestPolicy::supportHtml);
    requestPolicy.materialTypes = pick(pRequest, gRequest, &QORRequestPolicy::materialTypes);
    requestPolicy.extra = pick(pRequest, gRequest, &QORRequestPolicy::extra);

    // Display policy; its fallback defaults come from the placement's fallback record, else the global one.
    const auto* pFallback = (placement != nullptr ? &placement->fallbackPolicy : nullptr);
    const auto* gFallback = (global != nullptr ? &global->fallbackPolicy : nullptr);
    // Chosen as a whole, not field by field. Once the placement has a fallback record, the global
    // one is not consulted for the display defaults below, even for fields the placement's record
    // leaves unset.
    const QORFallbackPolicy* fallbackRecord = pFallback != nullptr && *pFallback   ? &**pFallback
                                              : gFallback != nullptr && *gFallback ? &**gFallback
                                                                                   : nullptr;
    const auto* pDisplay = (placement != nullptr ? &placement->displayPolicy : nullptr);
    const auto* gDisplay = (global != nullptr ? &global->displayPolicy : nullptr);
    QORDisplayPolicy& displayPolicy = decision.displayPolicy;
    displayPolicy.exposureRatio = pick(pDisplay, gDisplay, &QORDisplayPolicy::exposureRatio);
    // An explicit ratio at either level outranks any fallback default, so a global 0.9 beats a
    // default in the placement's fallback record. The 0.5 applies when the chosen record is
    // missing or lacks this default.
    if (!displayPolicy.exposureRatio) {
        displayPolicy.exposureRatio =
            fallbackRecord != nullptr ? fallbackRecord->defaultExposureRatio.value_or(0.5) : 0.5;
    }
    displayPolicy.exposureDurationMs = pick(pDisplay, gDisplay, &QORDisplayPolicy::exposureDurationMs);
    if (!displayPolicy.exposureDurationMs) {
        displayPolicy.exposureDurationMs =
            fallbackRecord != nullptr ? fallbackRecord->defaultExposureDurationMs.value_or(1000) : 1000;
    }
    displayPolicy.clickThrottleMs = pick(pDisplay, gDisplay, &QORDisplayPolicy::clickThrottleMs);
    displayPolicy.closeEnabled = pick(pDisplay, gDisplay, &QORDisplayPolicy::closeEnabled);
    displayPolicy.skipEnabled = pick(pDisplay, gDisplay, &QORDisplayPolicy::skipEnabled);
    displayPolicy.skipAfterSeconds = pick(pDisplay, gDisplay, &QORDisplayPolicy::skipAfterSeconds);
    displayPolicy.countdownSeconds = pick(pDisplay, gDisplay, &QORDisplayPolicy::countdownSeconds);
    displayPolicy.showTimeoutSeconds = pick(pDisplay, gDisplay, &QORDisplayPolicy::showTimeoutSeconds);
    displayPolicy.autoPlay =
        pick(pDisplay, gDisplay, &QORDisplayPolicy::autoPlay).value_or(config.videoPlaybackDefaults.autoplayEnabled);
    displayPolicy.muted =
        pick(pDisplay, gDisplay, &QORDisplayPolicy::muted).value_or(config.videoPlaybackDefaults.initialMuted);
    displayPolicy.resumeWhenVisible = pick(pDisplay, gDisplay, &QORDisplayPolicy::resumeWhenVisible)
                                          .value_or(config.videoPlaybackDefaults.resumeWhenVisible);
    displayPolicy.refreshIntervalSeconds = pick(pDisplay, gDisplay, &QORDisplayPolicy::refreshIntervalSeconds);
    // Without a fallback record the interval stays unset. The configuration's banner interval is
    // not applied here, only to fallbackPolicy further down.
    if (!displayPolicy.refreshIntervalSeconds && fallbackRecord != nullptr) {
        displayPolicy.refreshIntervalSeconds = fallbackRecord->defaultBannerRefreshIntervalSeconds;
    }
    displayPolicy.videoCompleteAutoClose = pick(pDisplay, gDisplay, &QORDisplayPolicy::videoCompleteAutoClose);
    displayPolicy.rewardOnVideoComplete = pick(pDisplay, gDisplay, &QORDisplayPolicy::rewardOnVideoComplete);
    displayPolicy.extra = pick(pDisplay, gDisplay, &QORDisplayPolicy::extra);

    // Report policy: an unset switch tracks.
    const auto* pReport = (placement != nullptr ? &placement->reportPolicy : nullptr);
    const auto* gReport = (global != nullptr ? &global->reportPolicy : nullptr);
    QORReportPolicy& reportPolicy = decision.reportPolicy;
    reportPolicy.enableExposure = pick(pReport, gReport, &QORReportPolicy::enableExposure).value_or(true);
    reportPolicy.enableClick = pick(pReport, gReport, &QORReportPolicy::enableClick).value_or(true);
    reportPolicy.enableClose = pick(pReport, gReport, &QORReportPolicy::enableClose).value_or(true);
    reportPolicy.enableVideoEvents = pick(pReport, gReport, &QORReportPolicy::enableVideoEvents).value_or(true);
    reportPolicy.enableReward = pick(pReport, gReport, &QORReportPolicy::enableReward).value_or(true);
    reportPolicy.enableWinLoss = pick(pReport, gReport, &QORReportPolicy::enableWinLoss).value_or(true);
    reportPolicy.dedupeWindowSeconds = pick(pReport, gReport, &QORReportPolicy::dedupeWindowSeconds);
    reportPolicy.requiredMacros = pick(pReport, gReport, &QORReportPolicy::requiredMacros);
    reportPolicy.extra = pick(pReport, gReport, &QORReportPolicy::extra);

    // The frequency record is taken whole.
    const auto* pFrequency = (placement != nullptr ? &placement->frequencyPolicy : nullptr);
    const auto* gFrequency = (global != nullptr ? &global->frequencyPolicy : nullptr);
    SharedOptional<QORFrequencyPolicy>& frequencyPolicy = decision.frequencyPolicy;
    // Limits are not combined across levels: a placement record that sets only maxShowPerSession
    // hides a global maxRequestPerMinute. With neither record the policy stays empty, and the
    // check below still runs.
    if (pFrequency != nullptr && *pFrequency) {
        frequencyPolicy = **pFrequency;
    } else if (gFrequency != nullptr && *gFrequency) {
        frequencyPolicy = **gFrequency;
    }

    // Merged field by field, unlike `fallbackRecord`, so a default missing from the placement's
    // record is taken from the global one and then from the configuration or a fixed value.
    QORFallbackPolicy& fallbackPolicy = decision.fallbackPolicy;
    fallbackPolicy.allowStaleCache = pick(pFallback, gFallback, &QORFallbackPolicy::allowStaleCache);
    fallbackPolicy.allowLocalDefault = pick(pFallback, gFallback, &QORFallbackPolicy::allowLocalDefault).value_or(true);
    fallbackPolicy.defaultRequestTimeoutSeconds =
        pick(pFallback, gFallback, &QORFallbackPolicy::defaultRequestTimeoutSeconds).value_or(config.requestTimeout);
    fallbackPolicy.defaultExposureRatio =
        pick(pFallback, gFallback, &QORFallbackPolicy::defaultExposureRatio).value_or(0.5);
    fallbackPolicy.defaultExposureDurationMs =
        pick(pFallback, gFallback, &QORFallbackPolicy::defaultExposureDurationMs).value_or(1000);
    fallbackPolicy.defaultBannerRefreshIntervalSeconds =
        pick(pFallback, gFallback, &QORFallbackPolicy::defaultBannerRefreshIntervalSeconds)
            .value_or(config.bannerRefreshDefaults.interval);
    fallbackPolicy.extra = pick(pFallback, gFallback, &QORFallbackPolicy::extra);

    // This one call both tests the limits and records the request, under the media site id. It
    // therefore has to follow the refusals above, which must not use up quota.
    const QORFrequencyResult frequency =
        frequencyController.checkAndRecordRequest(id, frequencyPolicy, platform::Date::now());
    if (frequency.limited) {
        return refusal(QORErrorCode::strategyFrequencyLimited, requestContext, "策略频控命中",
                       "strategy frequency limited reason=" + frequency.reason + " mediaSiteId=" + id);
    }

    std::string& reason = decision.decisionReason;
    // The placement is tested before the source, so a local default load that matched a placement
    // reads "placement_policy_matched"; the local default text needs both levels to be absent.
    if (placement != nullptr) {
        reason = "placement_policy_matched";
    } else if (global != nullptr) {
        reason = "global_fallback";
    } else if (source == QORStrategySource::localDefault) {
        reason = "local_default_unknown_local_default_rule";
    } else {
        reason = "strategy_fallback_used";
    }

    // Ranks the levels as pick() does. It returns string literals only, as the cache in
    // policyTrace() requires.
    const auto level = [](bool atPlacement, bool atGlobal, const char* otherwise) {
        return atPlacement ? "placement" : atGlobal ? "global" : otherwise;
    };
    // In key order.
    const PolicyLevels levels{
        sets(pRequest, &QORRequestPolicy::adType)   ? "placement.requestPolicy"
        : placement != nullptr && placement->adType ? "placement.adType"
        : sets(gRequest, &QORRequestPolicy::adType) ? "global.requestPolicy"
                                                    : "apiContext",
        level(sets(pRequest, &QORRequestPolicy::bidfloor), sets(gRequest, &QORRequestPolicy::bidfloor),
              request.bidfloor ? "request" : "none"),
        level(pFallback != nullptr && *pFallback, gFallback != nullptr && *gFallback, "config/local"),
        level(pFrequency != nullptr && *pFrequency, gFrequency != nullptr && *gFrequency, "none"),
        level(pReport != nullptr && *pReport, gReport != nullptr && *gReport, "localDefault"),
        level(sets(pRequest, &QORRequestPolicy::requestTimeoutSeconds),
              sets(gRequest, &QORRequestPolicy::requestTimeoutSeconds),
              source == QORStrategySource::localDefault ? "config/local" : "config"),
        level(sets(pRequest, &QORRequestPolicy::size), sets(gRequest, &QORRequestPolicy::size), "request")};

    // The placement's text wins over the request's style, which is turned into text so that one
    // resolver handles both.
    std::optional<std::string> styleText;
    if (placement != nullptr && placement->displayStyle) {
        styleText = placement->displayStyle;
    } else {
        styleText = std::string(toString(request.displayStyle));
    }
    auto displayStyle = resolveSDKDisplayStyle(styleText, request);
    // The resolver's own error is passed on, with its own code rather than one from refusal(). The
    // request has already been counted by now.
    if (!displayStyle) return std::move(displayStyle.error());

    // Nothing below can refuse the load.
    decision.displayStyle = *displayStyle;
    decision.requestContext = requestContext;
    decision.mediaSiteId = request.mediaSiteId;
    decision.tagId = request.tagId;
    decision.adType = requestedAdType;
    if (placement != nullptr) decision.placementStrategy = *placement;
    // Moved because it is not needed again; still empty for the local default source.
    decision.selectedSupplier = std::move(selected);
    decision.strategySource = source;
    decision.strategyVersion = strategy != nullptr ? strategy->version : std::nullopt;
    decision.policyResolutionTrace = policyTrace(levels);
    decision.unitNormalizationSummary = unitSummary(strategy, placement);
    // The caller's time wins and the document's own is the fallback. The expiry has no such
    // fallback and is passed through as given.
    decision.fetchedAt = fetchedAt ? fetchedAt : (strategy != nullptr ? strategy->fetchedAt : std::nullopt);
    decision.expiresAt = expiresAt;
    // Empty means accepted, with `decision` filled; a value would be the refusal.
    return std::nullopt;
}

}  // namespace

// A null argument falls back to the shared controller, so engines built that way count requests
// together.
QORStrategyDecisionEngine::QORStrategyDecisionEngine(std::shared_ptr<QORFrequencyController> frequencyController)
    : frequencyController_(frequencyController ? std::move(frequencyController) : QORFrequencyController::shared()) {}

Result<QORAdLoadDecision> QORStrategyDecisionEngine::resolve(const QORRequestContext& requestContext,
                                                             const AdLoadRequest& request, QORAdType requestedAdType,
                                                             const QORStrategyData* strategy, QORStrategySource source,
                                                             std::optional<platform::Date> fetchedAt,
                                                             std::optional<platform::Date> expiresAt,
                                                             const QORConfiguration& config) const {
    // Built where it is returned: the decision is a large record, and every move of it or of its policies
    // touches all of it.
    Result<QORAdLoadDecision> result(std::in_place);
    // decide() writes straight into the result, so a refusal can leave it half filled; assigning
    // the error discards those fields.
    if (auto refused = decide(*result, *frequencyController_, requestContext, request, requestedAdType, strategy,
                              source, fetchedAt, expiresAt, config)) {
        result = std::unexpected(std::move(*refused));
    }
    return result;
}

}  // namespace qor
