#include "qor/protocol_v2/QORSDKV2ConfigRefreshCoordinator.h"

#include "qor/base/QORConfiguration.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/text/Uuid.h"
#include "qor/protocol_v2/QORSDKV2BootstrapClient.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"

namespace qor {

QORSDKV2ConfigRefreshCoordinator& QORSDKV2ConfigRefreshCoordinator::shared() {
    return platform::processSingleton<QORSDKV2ConfigRefreshCoordinator>();
}

QORError QORSDKV2ConfigRefreshCoordinator::staleGenerationError() {
    return QORSDKV2BootstrapClient::staleGenerationError("sdkV2ConfigRefresh");
}

std::size_t QORSDKV2ConfigRefreshCoordinator::inFlightCount() const {
    std::lock_guard guard(lock_);
    return refreshTasks_.size();
}

std::size_t QORSDKV2ConfigRefreshCoordinator::joinedCount() const {
    std::lock_guard guard(lock_);
    return joined_;
}

QORSDKV2ConfigRefreshCoordinator::Outcome QORSDKV2ConfigRefreshCoordinator::refreshConfig(
    const QORConfiguration& configuration, const std::shared_ptr<HTTPClient>& httpClient,
    std::uint64_t runtimeGeneration, bool force) {
    QORSDKV2Runtime& runtime = QORSDKV2Runtime::shared();
    RefreshKey key{runtimeGeneration, configuration.appId, configuration.sdkV2BaseURL};

    std::string id;
    platform::Task<Outcome> task;
    {
        std::unique_lock guard(lock_);
        if (runtimeGeneration != runtime.currentGeneration()) return std::unexpected(staleGenerationError());
        if (!force && runtime.hasUsableState(runtimeGeneration)) return {};
        if (auto existing = refreshTasks_.find(key); existing != refreshTasks_.end()) {
            ++joined_;
            const platform::Task<Outcome> shared = existing->second.task;
            guard.unlock();
            return shared.value();
        }
        id = platform::Uuid::random().lowerString();
        // Not a child of the caller: cancelling one caller must not fail the others that joined.
        task = platform::Task<Outcome>::run([configuration, httpClient, runtimeGeneration]() -> Outcome {
            return QORSDKV2BootstrapClient(httpClient).refreshConfig(configuration, runtimeGeneration);
        });
        refreshTasks_.emplace(key, InFlight{id, task});
    }

    Outcome outcome = task.value();
    {
        std::lock_guard guard(lock_);
        if (auto entry = refreshTasks_.find(key); entry != refreshTasks_.end() && entry->second.id == id) {
            refreshTasks_.erase(entry);
        }
    }
    if (!outcome) return outcome;
    if (!runtime.hasUsableState(runtimeGeneration)) return std::unexpected(staleGenerationError());
    return {};
}

}  // namespace qor
