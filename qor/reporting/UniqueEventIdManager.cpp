/*
 * Keeps one process-wide state behind one mutex: a set of reported ids for lookup, a queue that
 * gives their age, and a map from request id to placement. Ids handed in are trimmed before the
 * lock is taken. Both recording calls end in one routine that makes room and then inserts under
 * the same lock, so no other thread can slip between check and record. Set and queue must change
 * together, or eviction would go by the wrong ages.
 */
#include "qor/reporting/UniqueEventIdManager.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "qor/platform/runtime/Once.h"
#include "qor/platform/text/Uuid.h"
#include "qor/reporting/ReportText.h"

namespace qor {
namespace {

struct EventIdState {
    std::mutex mutex;
    std::set<std::string, std::less<>> reportedEventIds;
    // The same ids, oldest first, each once.
    std::deque<std::string> eventOrder;
    std::map<std::string, std::string, std::less<>> requestIdToMediaSiteMap;

    // Under the lock, before a recording operation looks at the set.
    void applyCapacity() {
        const std::size_t count = reportedEventIds.size();
        // At 10,000 ids the target is 5,000, so a new id recorded next brings the set to 5,001.
        if (count < UniqueEventIdManager::kCapacity) return;
        const std::size_t target = count / 2;
        std::size_t removed = 0;
        while (!eventOrder.empty()) {
            const bool wasRecorded = reportedEventIds.erase(eventOrder.front()) > 0;
            eventOrder.pop_front();
            // Only ids the set still held count towards the target.
            if (wasRecorded && ++removed >= target) break;
        }
    }

    // Under the lock: whether the id was newly recorded.
    bool record(const std::string& eventId) {
        // Room is made before the lookup, so a repeated id can be evicted by its own call and then
        // count as new.
        applyCapacity();
        if (!reportedEventIds.insert(eventId).second) return false;
        // Reached only for a new id, which keeps each id in the queue once.
        eventOrder.push_back(eventId);
        return true;
    }
};

EventIdState& eventIdState() { return platform::processSingleton<EventIdState>(); }

}  // namespace

std::string UniqueEventIdManager::generateRequestId(std::optional<std::string_view> mediaSiteId) {
    // The thirteenth digit of a random UUID is its version, 4, so 15 of the 16 digits vary.
    std::string requestId = platform::Uuid::random().lowerCompact().substr(0, 16);
    if (mediaSiteId) {
        EventIdState& s = eventIdState();
        std::lock_guard lock(s.mutex);
        // The entry stays until clearRequestData or clearAllCache removes it; the capacity rule
        // covers event ids only.
        s.requestIdToMediaSiteMap.insert_or_assign(requestId, std::string(*mediaSiteId));
    }
    return requestId;
}

bool UniqueEventIdManager::isEventReported(std::optional<std::string_view> eventId) {
    const std::string id = report_text::trimmed(eventId);
    if (id.empty()) return false;
    EventIdState& s = eventIdState();
    std::lock_guard lock(s.mutex);
    return s.reportedEventIds.contains(id);
}

bool UniqueEventIdManager::markEventAsReported(std::optional<std::string_view> eventId) {
    const std::string id = report_text::trimmed(eventId);
    if (id.empty()) return false;
    EventIdState& s = eventIdState();
    std::lock_guard lock(s.mutex);
    return s.record(id);
}

bool UniqueEventIdManager::tryReportEvent(std::optional<std::string_view> eventId) {
    const std::string id = report_text::trimmed(eventId);
    if (id.empty()) return true;
    EventIdState& s = eventIdState();
    std::lock_guard lock(s.mutex);
    return s.record(id);
}

std::optional<std::string> UniqueEventIdManager::getMediaSiteId(std::optional<std::string_view> requestId) {
    const std::string id = report_text::trimmed(requestId);
    if (id.empty()) return std::nullopt;
    EventIdState& s = eventIdState();
    std::lock_guard lock(s.mutex);
    const auto found = s.requestIdToMediaSiteMap.find(id);
    if (found == s.requestIdToMediaSiteMap.end()) return std::nullopt;
    return found->second;
}

void UniqueEventIdManager::clearRequestData(std::optional<std::string_view> requestId) {
    const std::string id = report_text::trimmed(requestId);
    if (id.empty()) return;
    // The underscore closes the prefix: clearing "ab" forgets "ab_show" but keeps "abx_show".
    const std::string prefix = id + "_";
    EventIdState& s = eventIdState();
    std::lock_guard lock(s.mutex);
    s.requestIdToMediaSiteMap.erase(id);
    // The request's ids sit together in the ordered set.
    auto first = s.reportedEventIds.lower_bound(prefix);
    // The lower bound is the first id not below the prefix, so the walk can stop at the first id
    // without it.
    auto last = first;
    while (last != s.reportedEventIds.end() && last->starts_with(prefix)) ++last;
    if (first == last) return;
    s.reportedEventIds.erase(first, last);
    // The queue is ordered by age, so it has to be scanned whole. An entry left behind would give
    // an id recorded again later its old age, and evict it too early.
    std::erase_if(s.eventOrder, [&](const std::string& eventId) { return eventId.starts_with(prefix); });
}

std::string UniqueEventIdManager::getCacheStats() {
    EventIdState& s = eventIdState();
    std::lock_guard lock(s.mutex);
    return "事件ID缓存: " + std::to_string(s.reportedEventIds.size()) +
           ", 请求映射: " + std::to_string(s.requestIdToMediaSiteMap.size());
}

void UniqueEventIdManager::clearAllCache() {
    EventIdState& s = eventIdState();
    std::lock_guard lock(s.mutex);
    s.reportedEventIds.clear();
    s.eventOrder.clear();
    s.requestIdToMediaSiteMap.clear();
}

}  // namespace qor
