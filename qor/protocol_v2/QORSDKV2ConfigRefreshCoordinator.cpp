/*
 * Merges concurrent config refreshes for the same runtime generation, app and base URL into one
 * request. The first caller registers an entry and runs the request on its own thread; later
 * callers find the entry, wait on its shared state and get the same outcome or exception. `lock_`
 * guards the table and the join count, while each run has its own mutex, so waiting for a result
 * does not block the table.
 */
#include "qor/protocol_v2/QORSDKV2ConfigRefreshCoordinator.h"

#include "qor/base/QORConfiguration.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"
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
    auto shared = std::make_shared<Shared>();
    {
        // The checks, the lookup and the new entry happen under one lock, so two callers with the
        // same key cannot both start a request.
        std::unique_lock guard(lock_);
        if (runtimeGeneration != runtime.currentGeneration()) return std::unexpected(staleGenerationError());
        // `force` skips only this shortcut. A forced call still joins a refresh that is already
        // running.
        if (!force && runtime.hasUsableState(runtimeGeneration)) return {};
        if (auto existing = refreshTasks_.find(key); existing != refreshTasks_.end()) {
            ++joined_;
            const std::shared_ptr<Shared> joined = existing->second.shared;
            // The running thread needs this lock to remove its entry, so it must be free before
            // the wait. The copied pointer keeps the shared state alive after that removal.
            guard.unlock();
            // The refresh runs on the thread that started it, so this waits for no worker to come free.
            std::unique_lock wait(joined->mutex);
            if (!joined->outcome && !joined->error) {
                platform::BlockingScope blocking;
                joined->ended.wait(wait, [&] { return joined->outcome || joined->error; });
            }
            if (joined->error) std::rethrow_exception(joined->error);
            return *joined->outcome;
        }
        // Marks the entry as belonging to this call, so that the cleanup below removes no other
        // call's entry.
        id = platform::Uuid::random().lowerString();
        refreshTasks_.emplace(key, InFlight{id, shared});
    }

    // Under a context of its own: cancelling this caller must not fail the others that joined.
    std::optional<Outcome> ran;
    std::exception_ptr error;
    {
        const platform::CurrentTaskScope scope(platform::TaskContext::make());
        try {
            ran = QORSDKV2BootstrapClient(httpClient).refreshConfig(configuration, runtimeGeneration);
        } catch (...) {
            // Held back rather than thrown at once: the joined callers have to be woken and the
            // entry removed first, or they would wait forever.
            error = std::current_exception();
        }
    }
    {
        std::lock_guard wait(shared->mutex);
        // Published before the entry is erased, so a caller that joins in between finds the result
        // ready and does not wait.
        shared->outcome = ran;
        shared->error = error;
    }
    shared->ended.notify_all();
    // The success value only fills the gap when an exception was caught, and that is rethrown
    // before `outcome` is looked at.
    Outcome outcome = ran ? *ran : Outcome{};
    {
        std::lock_guard guard(lock_);
        if (auto entry = refreshTasks_.find(key); entry != refreshTasks_.end() && entry->second.id == id) {
            refreshTasks_.erase(entry);
        }
    }
    if (error) std::rethrow_exception(error);
    if (!outcome) return outcome;
    // The runtime may have been reset after the request succeeded, so success is reported only if
    // this generation still has usable state.
    if (!runtime.hasUsableState(runtimeGeneration)) return std::unexpected(staleGenerationError());
    return {};
}

}  // namespace qor
