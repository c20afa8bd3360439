/*
 * Follows a bidding from its start to its report: the start registers a session under the request
 * id, results and completion find it again by that id, and the report reads it back. Beside the
 * session, each of these recording steps updates the shared counters. The map and the start-order
 * list change together under the lock, while work on a session that was looked up, counting and
 * logging happen after the lock is released.
 */
#include "qor/bidding/BiddingLogger.h"

#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/BiddingSession.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/NumberText.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

namespace {

void logBidding(QORLogLevel level, std::string message) {
    QORLogger::shared().log(level, std::move(message), QORErrorModule::sdk, "biddingLogger");
}

// Turns the price into the whole number that is counted and reported, so 300.9 becomes 300.
std::int64_t integerPrice(const BiddingResult& result) { return platform::text::saturatingInt64(result.winningPrice); }

}  // namespace

// The instance is created on first use and never deleted, so it outlives other static objects that
// may still log at exit.
BiddingLogger& BiddingLogger::shared() {
    static BiddingLogger* const instance = new BiddingLogger();
    return *instance;
}

// Hands out a shared owner, so the caller's session stays alive even if a restart or the size
// limit drops it from the map right after the lock is released.
std::shared_ptr<BiddingSession> BiddingLogger::session(const std::string& requestId) const {
    std::lock_guard lock(mutex_);
    const auto found = sessionMap_.find(requestId);
    return found == sessionMap_.end() ? nullptr : found->second.session;
}

std::shared_ptr<BiddingSession> BiddingLogger::sessionOrWarn(const std::string& requestId) const {
    std::shared_ptr<BiddingSession> found = session(requestId);
    if (found == nullptr) logBidding(QORLogLevel::warning, "bidding session missing requestId=" + requestId);
    return found;
}

void BiddingLogger::startBiddingSession(const std::string& requestId,
                                        std::vector<std::shared_ptr<SdkSupplier>> suppliers, std::int64_t bidFloor) {
    // Must be read before the move below empties the vector; the log line and the counter need it
    // later.
    const std::size_t supplierCount = suppliers.size();
    auto started = std::make_shared<BiddingSession>(requestId, std::move(suppliers), bidFloor);
    {
        std::lock_guard lock(mutex_);
        // A restarted id gives up its old list node as well as its map entry. A node left behind
        // would reach the front later and evict the new session too early.
        if (const auto found = sessionMap_.find(requestId); found != sessionMap_.end()) {
            startOrder_.erase(found->second.startOrder);
            sessionMap_.erase(found);
        }
        startOrder_.push_back(requestId);
        // Keeps the position of the node just appended. List iterators stay valid while other
        // nodes go, so a restart can remove its node without a search.
        sessionMap_.emplace(requestId, Entry{std::move(started), std::prev(startOrder_.end())});
        // The start that makes 1,001 entries evicts the front id. The map entry goes first because
        // the front node holds the key.
        while (sessionMap_.size() > kMaxSessions) {
            sessionMap_.erase(startOrder_.front());
            startOrder_.pop_front();
        }
    }
    statistics_.recordBiddingStart(static_cast<std::int64_t>(supplierCount));
    logBidding(QORLogLevel::info, "bidding session start requestId=" + requestId + " suppliers=" +
                                      std::to_string(supplierCount) + " bidFloor=" + std::to_string(bidFloor));
}

void BiddingLogger::recordBiddingResult(const std::string& requestId, std::shared_ptr<BiddingResult> result) {
    const std::shared_ptr<BiddingSession> found = sessionOrWarn(requestId);
    // An unknown id has been logged by now; a null result is dropped silently.
    if (found == nullptr || result == nullptr) return;
    found->addResult(result);
    // A result without a supplier is counted as "unknown", whereas the report shows an empty name
    // for it.
    const std::string supplier = result->supplier ? result->supplier->getTag() : "unknown";
    if (result->valid) {
        statistics_.recordBiddingSuccess(supplier);
        return;
    }
    const std::optional<platform::JsonValue> error = result->getExtraData("error");
    // Points into `error`, which therefore has to live until the reason is passed on. An error of
    // 5 is no text and gives no reason.
    const std::string* reason = error ? error->ifString() : nullptr;
    statistics_.recordBiddingFailure(supplier, reason ? std::optional<std::string_view>(*reason) : std::nullopt);
}

void BiddingLogger::completeBiddingSession(const std::string& requestId, std::shared_ptr<BiddingResult> winner) {
    const std::shared_ptr<BiddingSession> found = sessionOrWarn(requestId);
    if (found == nullptr) return;
    found->setWinner(winner);
    found->complete();
    // Read after complete(), so the figure belongs to the ended session.
    statistics_.recordDuration(found->getDuration());
    const std::int64_t valid = found->getValidResultCount();
    if (winner) {
        statistics_.recordSessionSuccess(valid, integerPrice(*winner));
    } else {
        statistics_.recordSessionFailure(valid);
    }
}

std::optional<platform::JsonObject> BiddingLogger::getBiddingSessionReport(const std::string& requestId) const {
    // Looks the session up without the warning, so asking for an unknown id leaves no log line.
    const std::shared_ptr<BiddingSession> found = session(requestId);
    if (found == nullptr) return std::nullopt;
    platform::JsonObject report;
    report.set("requestId", found->getRequestId());
    report.set("startTime", found->getStartTime());
    report.set("duration", found->getDuration());
    report.set("supplierCount", found->getSupplierCount());
    report.set("validResultCount", found->getValidResultCount());
    report.set("invalidResultCount", found->getInvalidResultCount());
    report.set("bidFloor", found->getBidFloor());
    // The winner is fetched once and held, so the check and the fields below see the same object.
    if (const std::shared_ptr<BiddingResult> winner = found->getWinner(); winner && winner->supplier) {
        report.set("winner", platform::JsonObject{{"supplier", winner->supplier->getTag()},
                                                  {"priority", winner->supplier->getPriority()},
                                                  {"price", integerPrice(*winner)},
                                                  {"responseTime", winner->responseTime}});
    }
    platform::JsonArray results;
    for (const std::shared_ptr<BiddingResult>& result : found->getAllResults()) {
        const SdkSupplier* supplier = result->supplier.get();
        results.push_back(platform::JsonObject{{"supplier", supplier ? supplier->getTag() : std::string()},
                                               {"priority", supplier ? supplier->getPriority() : 0},
                                               {"price", integerPrice(*result)},
                                               {"responseTime", result->responseTime},
                                               {"valid", result->valid}});
    }
    report.set("results", std::move(results));
    return report;
}

}  // namespace qor
