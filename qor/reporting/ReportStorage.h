// Internal: the in-memory store of the report pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qor/reporting/ReportConfigManager.h"
#include "qor/reporting/ReportEvent.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

// The in-memory store of the report pipeline: events by id, the ids that reached a final status, and when each id
// was last stored. It refuses an id already processed or stored within the configured deduplication window.
// Nothing is persisted ("database" figures are always 0). Any thread may call; the store's lock is taken before
// the configuration's.
class ReportStorage {
public:
    struct ReportStorageStats {
        std::size_t cacheSize = 0;
        std::size_t processedSize = 0;
        std::size_t deduplicationSize = 0;
        std::size_t databaseSize = 0;
        bool isRunning = false;

        std::size_t getTotalSize() const;
        // Cached over cached plus stored; 0 when both are 0.
        double getCacheHitRate() const;
        // Deduplication entries over processed ids; 0 without processed ids.
        double getDeduplicationEfficiency() const;
        // "ReportStorageStats{cache=0, processed=0, dedup=0, db=0, total=0, running=true}".
        std::string description() const;
        std::string getDetailedReport() const;
    };

    ReportStorage(IgnoredContext context, std::shared_ptr<ReportConfigManager> configManager);
    ReportStorage(const ReportStorage&) = delete;
    ReportStorage& operator=(const ReportStorage&) = delete;

    void initialize();
    // Stops and forgets everything.
    void shutdown();

    // Refused when stopped or, with deduplication on, when the id is processed or was stored less than the window
    // ago. An accepted event replaces one stored under its id; its status plays no part.
    bool storeEvent(const std::shared_ptr<ReportEvent>& event);
    std::shared_ptr<ReportEvent> getEvent(std::optional<std::string_view> eventId) const;
    // Sets a stored event's status; a final status marks the id processed (also when no event is stored under it)
    // and success drops the event. Whether an event was found.
    bool updateEventStatus(std::optional<std::string_view> eventId, std::optional<ReportEventStatus> status);
    // Pending and failed events, oldest first, at most `limit`; they stay stored.
    std::vector<std::shared_ptr<ReportEvent>> getPendingEvents(std::int64_t limit) const;
    // Events below the retry count that have neither succeeded nor been cancelled, in no order.
    std::vector<std::shared_ptr<ReportEvent>> getRetryableEvents(std::int64_t maxRetryCount) const;
    // Drops events older than the age whatever their status, and deduplication entries older than the window; the
    // number of events dropped.
    std::size_t cleanupExpiredEvents(std::int64_t maxAgeMs);
    // Drops pending events, running or not; processed ids and deduplication times stay.
    void clearPendingReports();
    ReportStorageStats getStats() const;

private:
    bool isDuplicateInWindow(const std::string& eventId, bool deduplicationEnabled, std::int64_t windowMs) const;

    const std::shared_ptr<ReportConfigManager> configManager_;
    mutable std::mutex mutex_;
    bool isRunning_ = false;
    std::map<std::string, std::shared_ptr<ReportEvent>, std::less<>> eventCache_;
    std::set<std::string, std::less<>> processedEventIds_;
    std::map<std::string, std::int64_t, std::less<>> deduplicationCache_;
};

}  // namespace qor
