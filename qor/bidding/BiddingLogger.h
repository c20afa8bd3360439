// Internal: the registry of bidding sessions and their statistics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qor/bidding/BiddingStatistics.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

class BiddingResult;
class BiddingSession;
class SdkSupplier;

// The registry of bidding sessions: a session per request id is opened, fed each supplier's result, completed
// with the winner and reported on, while one BiddingStatistics counts every step. Keeps the sessions of the
// 1,000 most recently started request ids (the oldest start is forgotten first). Any thread may call; the lock
// covers the registry only.
class BiddingLogger {
public:
    static constexpr std::size_t kMaxSessions = 1000;

    BiddingLogger() = default;
    BiddingLogger(const BiddingLogger&) = delete;
    BiddingLogger& operator=(const BiddingLogger&) = delete;

    static BiddingLogger& shared();
    static BiddingLogger& getInstance() { return shared(); }

    // Replaces an earlier session of the same id (its results are dropped).
    void startBiddingSession(const std::string& requestId, std::vector<std::shared_ptr<SdkSupplier>> suppliers,
                             std::int64_t bidFloor);
    // Counts a valid result as the supplier's success, any other as its failure (with the result's "error" extra
    // as reason when that is text). An unknown id is logged as missing and changes nothing.
    void recordBiddingResult(const std::string& requestId, std::shared_ptr<BiddingResult> result);
    // Ends the session with the winner (null: none) and records its duration and outcome. The session stays.
    void completeBiddingSession(const std::string& requestId, std::shared_ptr<BiddingResult> winner);
    // The live counters shared by every session of this logger.
    BiddingStatistics& getStatistics() { return statistics_; }
    // "requestId", "startTime", "duration", "supplierCount", "validResultCount", "invalidResultCount", "bidFloor",
    // "winner" (only for a winner with a supplier) and "results"; nothing for an unknown id. Entries are read one
    // after the other, not as one snapshot.
    std::optional<platform::JsonObject> getBiddingSessionReport(const std::string& requestId) const;

private:
    struct Entry {
        std::shared_ptr<BiddingSession> session;
        std::list<std::string>::iterator startOrder;
    };

    std::shared_ptr<BiddingSession> session(const std::string& requestId) const;
    std::shared_ptr<BiddingSession> sessionOrWarn(const std::string& requestId) const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> sessionMap_;
    // Request ids from the oldest start to the newest.
    std::list<std::string> startOrder_;
    BiddingStatistics statistics_;
};

}  // namespace qor
