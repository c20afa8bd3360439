/*
 * Keeps report events in memory by id, along with two records used to refuse repeats: ids that
 * reached a final status, and the time each id was last stored. storeEvent checks both records
 * before caching, updateEventStatus feeds the first, and cleanupExpiredEvents trims the cache and
 * the second. Queries return shared pointers to the cached events, not copies, so a status change
 * shows everywhere. One mutex guards all three containers, and storing, lookups, updates and
 * cleanup do nothing until initialize has run.
 */
#include "qor/reporting/ReportStorage.h"

#include <algorithm>
#include <utility>

#include "qor/reporting/ReportText.h"
#include "qor/util/TimeUtils.h"

namespace qor {

std::size_t ReportStorage::ReportStorageStats::getTotalSize() const { return cacheSize + databaseSize; }

// The share of held events that sit in the cache. getStats reports a database size of 0, so its
// result here is 1 with anything cached and 0 when empty.
double ReportStorage::ReportStorageStats::getCacheHitRate() const {
    const std::size_t total = cacheSize + databaseSize;
    if (total == 0) return 0;
    return static_cast<double>(cacheSize) / static_cast<double>(total);
}

// A ratio of two record sizes, not a fraction of a whole: 3 stored ids against 2 processed ones
// give 1.5.
double ReportStorage::ReportStorageStats::getDeduplicationEfficiency() const {
    if (processedSize == 0) return 0;
    return static_cast<double>(deduplicationSize) / static_cast<double>(processedSize);
}

std::string ReportStorage::ReportStorageStats::description() const {
    return "ReportStorageStats{cache=" + std::to_string(cacheSize) + ", processed=" + std::to_string(processedSize) +
           ", dedup=" + std::to_string(deduplicationSize) + ", db=" + std::to_string(databaseSize) +
           ", total=" + std::to_string(getTotalSize()) + ", running=" + (isRunning ? "true" : "false") + "}";
}

std::string ReportStorage::ReportStorageStats::getDetailedReport() const {
    return std::string("存储系统统计报告\n系统状态: ") + (isRunning ? "运行中" : "已停止") +
           "\n内存缓存: " + std::to_string(cacheSize) + " 个事件\n数据库存储: " + std::to_string(databaseSize) +
           " 个事件\n总事件数: " + std::to_string(getTotalSize()) +
           " 个\n已处理事件: " + std::to_string(processedSize) + " 个\n去重缓存: " + std::to_string(deduplicationSize) +
           " 个";
}

ReportStorage::ReportStorage(IgnoredContext, std::shared_ptr<ReportConfigManager> configManager)
    : configManager_(std::move(configManager)) {}

void ReportStorage::initialize() {
    std::lock_guard lock(mutex_);
    isRunning_ = true;
}

// Forgets the duplicate records as well, so after a new initialize an id stored earlier is
// accepted again.
void ReportStorage::shutdown() {
    std::lock_guard lock(mutex_);
    isRunning_ = false;
    eventCache_.clear();
    processedEventIds_.clear();
    deduplicationCache_.clear();
}

// Reads both records without locking, so the caller must hold mutex_. A processed id counts as a
// duplicate whatever its age; a merely stored one only inside the window. With a window of 1000
// ms, a repeat after 999 ms is refused and one after 1000 ms passes.
bool ReportStorage::isDuplicateInWindow(const std::string& eventId, bool deduplicationEnabled,
                                        std::int64_t windowMs) const {
    if (!deduplicationEnabled) return false;
    if (processedEventIds_.contains(eventId)) return true;
    const auto stored = deduplicationCache_.find(eventId);
    return stored != deduplicationCache_.end() && TimeUtils::millisecondsSince(stored->second) < windowMs;
}

bool ReportStorage::storeEvent(const std::shared_ptr<ReportEvent>& event) {
    if (event == nullptr) return false;
    std::lock_guard lock(mutex_);
    if (!isRunning_) return false;
    const bool deduplicationEnabled = configManager_->isDeduplicationEnabled();
    const std::string& eventId = event->getEventId();
    if (isDuplicateInWindow(eventId, deduplicationEnabled, configManager_->getDeduplicationWindowMs())) return false;
    // An id that passed the check may still be cached, for example after its window ran out; the
    // new event then replaces the old one.
    eventCache_.insert_or_assign(eventId, event);
    if (deduplicationEnabled) deduplicationCache_.insert_or_assign(eventId, TimeUtils::millisecondsTimestamp());
    return true;
}

std::shared_ptr<ReportEvent> ReportStorage::getEvent(std::optional<std::string_view> eventId) const {
    const std::string id = report_text::trimmed(eventId);
    if (id.empty()) return nullptr;
    std::lock_guard lock(mutex_);
    if (!isRunning_) return nullptr;
    const auto found = eventCache_.find(id);
    return found != eventCache_.end() ? found->second : nullptr;
}

bool ReportStorage::updateEventStatus(std::optional<std::string_view> eventId,
                                      std::optional<ReportEventStatus> status) {
    const std::string id = report_text::trimmed(eventId);
    if (id.empty() || !status) return false;
    std::lock_guard lock(mutex_);
    if (!isRunning_) return false;
    const auto found = eventCache_.find(id);
    const bool wasFound = found != eventCache_.end();
    if (wasFound) found->second->setStatus(*status);
    // A final status is recorded even when no such event is cached, so with deduplication on, a
    // later storeEvent of that id is refused although this call returns false.
    if (isFinalStatus(*status)) {
        processedEventIds_.insert(id);
        // Only success drops the event; after any other status it stays cached for the queries and
        // for cleanup.
        if (*status == ReportEventStatus::success && wasFound) eventCache_.erase(found);
    }
    return wasFound;
}

std::vector<std::shared_ptr<ReportEvent>> ReportStorage::getPendingEvents(std::int64_t limit) const {
    std::vector<std::shared_ptr<ReportEvent>> pending;
    // Returning early also keeps a negative limit away from the unsigned cast below, where it
    // would become a huge number.
    if (limit < 1) return pending;
    {
        std::lock_guard lock(mutex_);
        if (!isRunning_) return pending;
        for (const auto& [id, event] : eventCache_) {
            const ReportEventStatus status = event->getStatus();
            // Failed events count as pending too, since they still wait to be sent.
            if (status == ReportEventStatus::pending || status == ReportEventStatus::failed) pending.push_back(event);
        }
    }
    // Sorting works on the local list, so the lock is already released. It has to precede the cut:
    // creation times 30, 10, 20 with a limit of 2 give 10, 20.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a->getCreateTime() < b->getCreateTime(); });
    if (pending.size() > static_cast<std::uint64_t>(limit)) pending.resize(static_cast<std::size_t>(limit));
    return pending;
}

std::vector<std::shared_ptr<ReportEvent>> ReportStorage::getRetryableEvents(std::int64_t maxRetryCount) const {
    std::vector<std::shared_ptr<ReportEvent>> retryable;
    std::lock_guard lock(mutex_);
    if (!isRunning_) return retryable;
    for (const auto& [id, event] : eventCache_) {
        if (event->canRetry(maxRetryCount)) retryable.push_back(event);
    }
    return retryable;
}

// Returns only the number of events removed from the cache; dropped deduplication entries are not
// counted, and processed ids are left alone.
std::size_t ReportStorage::cleanupExpiredEvents(std::int64_t maxAgeMs) {
    std::lock_guard lock(mutex_);
    if (!isRunning_) return 0;
    const std::size_t removed =
        std::erase_if(eventCache_, [&](const auto& entry) { return entry.second->isExpired(maxAgeMs); });
    if (configManager_->isDeduplicationEnabled()) {
        const std::int64_t windowMs = configManager_->getDeduplicationWindowMs();
        std::erase_if(deduplicationCache_,
                      [&](const auto& entry) { return TimeUtils::millisecondsSince(entry.second) > windowMs; });
    }
    return removed;
}

// Failed events stay, and so do the deduplication entries: storing a cleared id again within its
// window is still refused while deduplication is on.
void ReportStorage::clearPendingReports() {
    std::lock_guard lock(mutex_);
    std::erase_if(eventCache_,
                  [](const auto& entry) { return entry.second->getStatus() == ReportEventStatus::pending; });
}

ReportStorage::ReportStorageStats ReportStorage::getStats() const {
    std::lock_guard lock(mutex_);
    return ReportStorageStats{.cacheSize = eventCache_.size(),
                              .processedSize = processedEventIds_.size(),
                              .deduplicationSize = deduplicationCache_.size(),
                              .databaseSize = 0,
                              .isRunning = isRunning_};
}

}  // namespace qor
