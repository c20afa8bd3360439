// Internal: the registry of running parallel request sessions.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qor/util/IgnoredContext.h"

namespace qor {

class ParallelRequestCallback;
class ParallelRequestSession;
class SdkSupplier;
class StrategyModel;

// The registry of running parallel request sessions. A run makes a session, registers it, lets it filter its
// suppliers and call back, and removes it again, all before startParallelRequest() returns: a session counts as
// active only while its callbacks run. The lock guards the registry only and is never held during a callback.
class ParallelRequestManager {
public:
    static constexpr std::int64_t REQUEST_TIME_DIFF_THRESHOLD = 100;
    static constexpr std::int64_t DATA_COLLECTION_TIME_THRESHOLD = 100;

    ParallelRequestManager() = default;
    ParallelRequestManager(const ParallelRequestManager&) = delete;
    ParallelRequestManager& operator=(const ParallelRequestManager&) = delete;

    static ParallelRequestManager& shared();
    static ParallelRequestManager& getInstance() { return shared(); }

    // "parallel_<epoch ms>_<upper-case UUID>".
    static std::string generateSessionId();

    // Without suppliers: onAllRequestsCompleted([], "no_suppliers") and no session. Otherwise one session over the
    // list, with the strategy's request timeout (1000 without a strategy). The callback is held weakly; without
    // one the session still runs and reports nothing. The context is not read.
    void startParallelRequest(IgnoredContext context, std::shared_ptr<StrategyModel> strategyModel,
                              std::vector<std::shared_ptr<SdkSupplier>> suppliers,
                              const std::shared_ptr<ParallelRequestCallback>& callback);
    // Removes the session and cleans it up; nothing when it is not registered.
    void cleanupSession(const std::string& sessionId);
    std::int64_t getActiveSessionCount() const;

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<ParallelRequestSession>> activeSessions_;
};

}  // namespace qor
