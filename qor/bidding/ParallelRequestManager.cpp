/*
 * Carries each parallel request from start to finish within one call: a session is built under a
 * fresh id, entered in the map, started, and taken out again through cleanupSession(). The map is
 * the state that callers share, so lock_ is taken around each access to it.
 */
#include "qor/bidding/ParallelRequestManager.h"

#include "qor/bidding/ParallelRequestCallback.h"
#include "qor/bidding/ParallelRequestSession.h"
#include "qor/platform/text/Uuid.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/strategy/StrategyModel.h"
#include "qor/util/TimeUtils.h"

namespace qor {

ParallelRequestManager& ParallelRequestManager::shared() {
    // Never deleted, so the instance outlives other statics that may still use it while the
    // program exits.
    static auto* instance = new ParallelRequestManager();
    return *instance;
}

std::string ParallelRequestManager::generateSessionId() {
    return "parallel_" + std::to_string(TimeUtils::millisecondsTimestamp()) + "_" +
           platform::Uuid::random().uuidString();
}

void ParallelRequestManager::startParallelRequest(IgnoredContext context, std::shared_ptr<StrategyModel> strategyModel,
                                                  std::vector<std::shared_ptr<SdkSupplier>> suppliers,
                                                  const std::shared_ptr<ParallelRequestCallback>& callback) {
    if (suppliers.empty()) {
        if (callback) callback->onAllRequestsCompleted({}, "no_suppliers");
        return;
    }
    // Read here because the next statement moves strategyModel away.
    const std::int64_t timeout = strategyModel ? strategyModel->getRequestTimeOut() : 1000;
    auto session = std::make_shared<ParallelRequestSession>(generateSessionId(), context, std::move(strategyModel),
                                                            std::move(suppliers), timeout, callback);
    {
        // The scope ends before the session starts: std::mutex is not recursive, so a callback
        // asking for getActiveSessionCount() would otherwise deadlock.
        std::lock_guard guard(lock_);
        activeSessions_.insert_or_assign(session->getSessionId(), session);
    }
    session->startParallelRequests();
    cleanupSession(session->getSessionId());
}

void ParallelRequestManager::cleanupSession(const std::string& sessionId) {
    // Takes over the map's reference, so that the session's cleanup, and its destruction if this
    // was the last owner, happen after the lock is released.
    std::shared_ptr<ParallelRequestSession> removed;
    {
        std::lock_guard guard(lock_);
        const auto found = activeSessions_.find(sessionId);
        if (found == activeSessions_.end()) return;
        removed = std::move(found->second);
        activeSessions_.erase(found);
    }
    removed->cleanup();
}

std::int64_t ParallelRequestManager::getActiveSessionCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(activeSessions_.size());
}

}  // namespace qor
