// The SDK object's strategy calls: a direct fetch, and preloads kept in its own table for 30 minutes.
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/core/SDKRequestValidator.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/StrategyRequest.h"
#include "qor/strategy/StrategyService.h"

namespace qor {

namespace {
constexpr const char* kStrategyOperation = "loadStrategy";
}  // namespace

// A refusal calls completion on the caller's thread before this returns; a fetch calls it later,
// from the task. An empty completion is allowed, and the fetch still runs. The order of the checks
// decides which error the host sees: the load precondition, then the request's fields, then the
// missing service.
void QORSdk::loadStrategy(const StrategyRequest& request, StrategyCompletion completion) {
    // Holds completion by reference, so it serves only the refusals made before completion is
    // moved into the task.
    const auto complete = [&completion](Result<StrategyResponse> outcome) {
        if (completion) completion(std::move(outcome));
    };
    // No placement: the host's disabled placements do not apply to strategy fetches.
    if (auto refused = loadPreconditionError(std::nullopt, kStrategyOperation)) {
        return complete(std::unexpected(std::move(*refused)));
    }
    if (auto invalid = SDKRequestValidator::validateStrategyRequest(request)) {
        QORLogger::shared().log(QORLogLevel::error, invalid->debugDescription, QORErrorModule::sdk, kStrategyOperation);
        return complete(std::unexpected(std::move(*invalid)));
    }
    std::shared_ptr<StrategyService> service;
    std::optional<QORError> storedError;
    {
        // Both are copied under one lock so that they describe the same moment. The shared pointer
        // then keeps the service alive for the task even if fields_ drops it meanwhile.
        std::lock_guard guard(lock_);
        service = fields_->strategyService;
        storedError = fields_->initializationError;
    }
    if (!service) {
        return complete(
            std::unexpected(storedError ? std::move(*storedError) : sdk_errors::notInitialized(kStrategyOperation)));
    }
    // Failures of the service are QORError values already.
    platform::Task<void>::run([service, request, completion = std::move(completion)] {
        Result<StrategyResponse> fetched = service->loadStrategy(request);
        if (completion) completion(std::move(fetched));
    });
}

// Fills a request from the stored configuration and leaves the checks to the other overload. With
// no configuration it answers before the id is looked at, so a blank id then reports the
// configuration and not the id. The guard ends first, because the other overload takes lock_
// itself.
void QORSdk::loadStrategy(const std::string& mediaSiteId, StrategyCompletion completion) {
    QORConfigurationSnapshot current;
    std::optional<QORError> storedError;
    {
        std::lock_guard guard(lock_);
        current = fields_->config;
        storedError = fields_->initializationError;
    }
    if (!current) {
        if (!completion) return;
        completion(std::unexpected(storedError ? std::move(*storedError)
                                               : sdk_errors::make(QORErrorCode::configurationMissing,
                                                                  kStrategyOperation, "配置缺失", "配置缺失",
                                                                  QORErrorDomain::sdk, QORErrorLevel::error)));
        return;
    }
    StrategyRequest request{
        .mediaSiteId = mediaSiteId,
        .appId = current->appId,
        .osVersion = platform::OperatingSystem::current().versionString,
        .brand = "",
        .make = "",
        .model = "",
        .osType = "3",
        .scanPackages = "",
        .token = current->authToken,
    };
    loadStrategy(request, std::move(completion));
}

void QORSdk::preloadStrategy(const std::string& mediaSiteId, StrategyCompletion completion) {
    // A fetch that outlives a restart, shutdown or suspension answered for the configuration before it: it
    // reaches the host but is not kept.
    loadStrategy(mediaSiteId, [weak = weak_from_this(), generation = runtimeGeneration(), mediaSiteId,
                               completion = std::move(completion)](Result<StrategyResponse> outcome) {
        // A failed fetch skips the table, so an earlier entry for this id stays with its old time.
        if (outcome) {
            if (auto sdk = weak.lock()) {
                std::lock_guard guard(sdk->lock_);
                if (sdk->fields_->runtimeGeneration == generation) {
                    // A repeated preload replaces the entry and starts its 30 minutes again. The
                    // response is copied because outcome still goes to the host below.
                    sdk->fields_->strategyCache.insert_or_assign(
                        mediaSiteId, StrategyCacheEntry{*outcome, platform::Clock::current()->now()});
                }
            }
        }
        // Called after the entry is stored and the guard is released, so a host may ask
        // isStrategyPreloaded from inside its completion.
        if (completion) completion(std::move(outcome));
    });
}

void QORSdk::preloadStrategy(IgnoredContext, const std::string& mediaSiteId, StrategyCompletion completion) {
    preloadStrategy(mediaSiteId, std::move(completion));
}

void QORSdk::preloadCommonStrategies(const std::vector<std::string>& mediaSiteIds) {
    // Does not wait for one fetch before starting the next, and a repeated id is fetched again.
    for (const std::string& id : mediaSiteIds) preloadStrategy(id);
}

void QORSdk::preloadCommonStrategies(IgnoredContext, const std::vector<std::string>& mediaSiteIds) {
    preloadCommonStrategies(mediaSiteIds);
}

// Trimming serves only the blank check: the lookup uses the id as given, spaces included.
bool QORSdk::isStrategyPreloaded(const std::string& mediaSiteId) {
    if (platform::text::trimmedView(mediaSiteId).empty()) return false;
    const auto entry = strategyCacheEntry(mediaSiteId);
    if (!entry) return false;
    const double age = platform::Clock::current()->now().timeIntervalSince(entry->cachedAt);
    // The limit itself still counts as fresh: an age of 1800 seconds returns true, 1801 goes on to
    // the removal.
    if (age <= kStrategyCacheTTL) return true;
    // Removed only while it is still the entry found stale: a preload stored meanwhile stays.
    std::lock_guard guard(lock_);
    auto found = fields_->strategyCache.find(mediaSiteId);
    if (found != fields_->strategyCache.end() && found->second.cachedAt == entry->cachedAt) {
        fields_->strategyCache.erase(found);
    }
    return false;
}

}  // namespace qor
