/*
 * Runs groups of supplier requests against a deadline and reports the best price of each group.
 * startUnifiedTiming() builds a session, stores it in the controller's map and starts it; the
 * session then queues one timeout block and one block per supplier. Supplier answers are merged
 * under the session's lock, and whichever event first reaches complete() ends the session, takes
 * it out of the map and posts the callback to the main queue. The controller's lock and a
 * session's lock are never held together, so they cannot deadlock against each other.
 */
#include "qor/compat/UnifiedTimingController.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "qor/compat/RealRequestExecutor.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/strategy/StrategyModel.h"
#include "qor/util/TimeUtils.h"

namespace qor {

// lock_ guards every other field here; the controller's methods take it for short reads and
// updates and let go before completing a session.
struct UnifiedTimingController::State {
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<UnifiedTimingSession>> activeSessions_;
    // Incremented for each start that has a callback, including those without suppliers, so ids
    // stay distinct within one millisecond.
    std::int64_t sessionCounter_ = 0;
    std::int64_t globalTimeoutMs_ = kDefaultTimeoutMs;
    std::int64_t sdkTimeoutMs_ = kDefaultTimeoutMs;
};

// State is a complete type only in this file, so the constructor and destructor are defined here.
UnifiedTimingController::UnifiedTimingController() : state_(std::make_unique<State>()) {}
UnifiedTimingController::~UnifiedTimingController() = default;

using TimingResult = UnifiedTimingController::TimingResult;

// One running timing session. The controller's map owns it until it completes; the timeout and supplier blocks
// hold it weakly, so a completed session goes away once its blocks have finished.
class UnifiedTimingSession : public std::enable_shared_from_this<UnifiedTimingSession> {
public:
    UnifiedTimingSession(std::string sessionId, std::any context, std::shared_ptr<StrategyModel> strategyModel,
                         std::vector<std::shared_ptr<SdkSupplier>> suppliers,
                         std::shared_ptr<RealRequestExecutor> executor, std::weak_ptr<UnifiedTimingCallback> callback,
                         std::function<void(const std::string&)> onComplete)
        : sessionId_(std::move(sessionId)),
          context_(std::move(context)),
          strategyModel_(std::move(strategyModel)),
          suppliers_(std::move(suppliers)),
          executor_(std::move(executor)),
          callback_(std::move(callback)),
          onComplete_(std::move(onComplete)) {}

    // The session must already be owned by a shared_ptr: otherwise weak_from_this() is empty and
    // every block queued here would do nothing.
    void start(std::int64_t globalTimeoutMs) {
        const auto& queue = platform::DispatchQueue::global();
        // Milliseconds become seconds, for example 1500 becomes 1.5.
        const double delaySeconds = static_cast<double>(std::max<std::int64_t>(globalTimeoutMs, 1)) / 1000.0;
        queue->asyncAfter(delaySeconds, [weak = weak_from_this()] {
            if (auto session = weak.lock()) session->complete(UnifiedTimingController::kGlobalTimeout);
        });
        // The list is not empty, as the controller answers that case itself; with no supplier to
        // count, only the timeout or a forced end could finish the session.
        for (const auto& supplier : suppliers_) {
            queue->async([weak = weak_from_this(), supplier] {
                if (auto session = weak.lock()) session->runSupplier(supplier);
            });
        }
    }

    // At most once; later calls do nothing.
    void complete(std::string_view reason) {
        // The caller must hold a strong reference for the whole call, because onComplete_ may drop
        // the map's one. The timeout block, the supplier blocks and forceCompleteAllSessions() all
        // do.
        std::optional<TimingResult> best;
        {
            std::lock_guard guard(lock_);
            if (isCompleted_) return;
            // Set in the same locked step as the check, so of several racing callers just one goes
            // on. The best result is copied here too and can no longer change.
            isCompleted_ = true;
            best = bestResult_;
        }
        // Called without lock_ and before the callback is posted: when the callback runs, the
        // controller no longer counts this session.
        onComplete_(sessionId_);
        // The block carries its own copies of the id and the reason, since the session may be gone
        // by then. The callback is locked only at delivery, so one released earlier is skipped.
        platform::DispatchQueue::main()->async(
            [callback = callback_, sessionId = sessionId_, best = std::move(best), reason = std::string(reason)] {
                if (auto strong = callback.lock()) strong->onTimingCompleted(sessionId, best, reason);
            });
    }

private:
    // One of three signs is enough: a supplier with business 2 and the tag "api" still counts as
    // API.
    static bool isApiSupplier(const SdkSupplier& supplier) {
        return supplier.getAdBusiness() == 1 || platform::text::equalsIgnoringCase(supplier.getTag(), "API") ||
               supplier.getAdvJsonData().has_value();
    }

    void runSupplier(const std::shared_ptr<SdkSupplier>& supplier) {
        const std::int64_t floor = strategyModel_ ? strategyModel_->getBidfloor() : 0;
        // The lambda is called on the spot so that the blocking scope ends with the request and
        // does not cover the merging below.
        RealRequestExecutor::Outcome outcome = [&] {
            // The host's executor may wait on anything; the pool keeps other work (the timeout) moving meanwhile.
            platform::BlockingScope blocking;
            return isApiSupplier(*supplier) ? executor_->executeApiRequest(context_, supplier, floor)
                                            : executor_->executeSdkRequest(context_, supplier, floor);
        }();
        // A failure becomes an unsuccessful answer with price 0 and is counted like any other, so
        // a broken supplier does not hold the session open until the timeout.
        TimingResult result = outcome
                                  ? std::move(*outcome)
                                  : TimingResult(supplier, 0, false, std::move(outcome.error().localizedDescription));

        bool early = false;
        bool all = false;
        {
            std::lock_guard guard(lock_);
            if (isCompleted_) return;
            ++completedCount_;
            // Strictly less, so on equal prices the answer that arrived first stays: after 500,
            // 900 and another 900, the first 900 is kept.
            if (result.isSuccess() && (!bestResult_ || bestResult_->getPrice() < result.getPrice())) {
                bestResult_ = std::move(result);
            }
            // A best price of 1000 lets the session run on, 1001 ends it.
            early = bestResult_ && bestResult_->getPrice() > UnifiedTimingController::kEarlyCompletionPrice;
            all = completedCount_ >= suppliers_.size();
        }
        // Tested before the count, so a last answer of 1200 is reported as early completion.
        // complete() takes lock_ itself, which is why the decision is carried out here in two
        // flags.
        if (early) {
            complete(UnifiedTimingController::kEarlyCompletion);
        } else if (all) {
            complete(UnifiedTimingController::kAllCompleted);
        }
    }

    // The constant members are read by several workers without the lock. The executor is shared by
    // all supplier blocks and may be called from them at the same time.
    const std::string sessionId_;
    const std::any context_;
    const std::shared_ptr<StrategyModel> strategyModel_;
    const std::vector<std::shared_ptr<SdkSupplier>> suppliers_;
    const std::shared_ptr<RealRequestExecutor> executor_;
    const std::weak_ptr<UnifiedTimingCallback> callback_;
    const std::function<void(const std::string&)> onComplete_;

    // Guards the three fields below.
    std::mutex lock_;
    bool isCompleted_ = false;
    std::size_t completedCount_ = 0;
    std::optional<TimingResult> bestResult_;
};

TimingResult::TimingResult(std::shared_ptr<SdkSupplier> supplier, std::int64_t price, bool success, std::string message)
    : supplier_(std::move(supplier)),
      price_(price),
      success_(success),
      message_(std::move(message)),
      timestamp_(TimeUtils::millisecondsTimestamp()) {}

UnifiedTimingController& UnifiedTimingController::getInstance() {
    // Never destroyed: completions and timeouts may still reach it while the process exits.
    static auto* instance = new std::shared_ptr<UnifiedTimingController>(make());
    return **instance;
}

std::shared_ptr<UnifiedTimingController> UnifiedTimingController::make() {
    // make_shared cannot call the private constructor, so the object is created directly.
    return std::shared_ptr<UnifiedTimingController>(new UnifiedTimingController());
}

std::optional<std::string> UnifiedTimingController::startUnifiedTiming(
    std::any context, std::shared_ptr<StrategyModel> strategyModel, std::vector<std::shared_ptr<SdkSupplier>> suppliers,
    std::shared_ptr<RealRequestExecutor> executor, const std::shared_ptr<UnifiedTimingCallback>& callback) {
    // Refused before the counter moves, so this call uses up no id.
    if (!callback) {
        QORLogger::shared().log(QORLogLevel::warning, "timing callback missing", QORErrorModule::sdk,
                                "androidTimingFacade");
        return std::nullopt;
    }
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::int64_t counter = 0;
    {
        std::lock_guard guard(state_->lock_);
        counter = ++state_->sessionCounter_;
    }
    std::string sessionId = "timing_" + std::to_string(now) + "_" + std::to_string(counter);

    std::erase(suppliers, nullptr);
    if (suppliers.empty()) {
        platform::DispatchQueue::main()->async(
            [callback, sessionId] { callback->onTimingCompleted(sessionId, std::nullopt, std::string(kNoSuppliers)); });
        return sessionId;
    }

    if (!executor) executor = std::make_shared<DefaultRealRequestExecutor>();
    std::shared_ptr<UnifiedTimingSession> session;
    std::int64_t globalTimeoutMs = 0;
    {
        std::lock_guard guard(state_->lock_);
        globalTimeoutMs = state_->globalTimeoutMs_;
        session = std::make_shared<UnifiedTimingSession>(sessionId, std::move(context), std::move(strategyModel),
                                                         std::move(suppliers), std::move(executor), callback,
                                                         [weak = weak_from_this()](const std::string& id) {
                                                             if (auto controller = weak.lock())
                                                                 controller->removeSession(id);
                                                         });
        // Stored before start(): a session finishing first would find no entry to remove, and the
        // one added afterwards would stay in the map.
        state_->activeSessions_[sessionId] = session;
    }
    session->start(globalTimeoutMs);
    return sessionId;
}

void UnifiedTimingController::removeSession(const std::string& sessionId) {
    std::shared_ptr<UnifiedTimingSession> removed;
    std::lock_guard guard(state_->lock_);
    if (auto it = state_->activeSessions_.find(sessionId); it != state_->activeSessions_.end()) {
        // Released after the lock: the last reference may be this one.
        removed = std::move(it->second);
        state_->activeSessions_.erase(it);
    }
}

void UnifiedTimingController::setGlobalTimeout(std::int64_t timeoutMs) {
    std::lock_guard guard(state_->lock_);
    state_->globalTimeoutMs_ = std::max<std::int64_t>(timeoutMs, 1);
}

void UnifiedTimingController::setSdkTimeout(std::int64_t timeoutMs) {
    std::lock_guard guard(state_->lock_);
    state_->sdkTimeoutMs_ = std::max<std::int64_t>(timeoutMs, 1);
}

std::int64_t UnifiedTimingController::getSdkTimeout() const {
    std::lock_guard guard(state_->lock_);
    return state_->sdkTimeoutMs_;
}

std::size_t UnifiedTimingController::getActiveSessionCount() const {
    std::lock_guard guard(state_->lock_);
    return state_->activeSessions_.size();
}

// The map is emptied under the lock and the sessions are completed after it. complete() calls back
// into removeSession(), which takes the same non-recursive lock and then finds nothing to erase.
// The local map keeps the sessions alive meanwhile.
void UnifiedTimingController::forceCompleteAllSessions() {
    std::map<std::string, std::shared_ptr<UnifiedTimingSession>> sessions;
    {
        std::lock_guard guard(state_->lock_);
        sessions.swap(state_->activeSessions_);
    }
    for (const auto& [id, session] : sessions) session->complete(kForceCompleted);
}

}  // namespace qor
