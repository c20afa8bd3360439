/*
 * Grants or refuses each report attempt and remembers what it granted. The event type selects one
 * of three classes, and that class decides whether the key is looked up in a set that lasts, in a
 * map of timestamps, or not at all. Both containers and the three counters sit behind one mutex,
 * so a lookup, its insert and its counting form a single step. Nothing is sent from here: the
 * record is made when permission is given, so a caller whose sending then fails still meets a
 * refusal on its next try.
 */
#include "qor/compat/UniversalEventDeduplicationManager.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "qor/util/TimeUtils.h"

namespace qor {

// Each attempt raises the total and exactly one of the other two counters under the same lock, so
// attempts equal blocked plus passed whenever the lock is free.
struct UniversalEventDeduplicationManager::State {
    std::mutex lock_;
    // Key to the millisecond time of its last allowed report.
    std::unordered_map<std::string, std::int64_t> reportedEvents_;
    // No method erases from this set, so it grows by one string for each distinct download or
    // install key.
    std::unordered_set<std::string> permanentlyReportedEvents_;
    std::int64_t totalReportAttempts_ = 0;
    std::int64_t duplicateBlockCount_ = 0;
    std::int64_t successfulReports_ = 0;
};

UniversalEventDeduplicationManager::~UniversalEventDeduplicationManager() = default;

namespace {

enum class DedupEventClass { permanent, unrecorded, timeWindow };

// A type added to the enum later falls into the default branch and so gets a time window, unless
// it is listed here.
DedupEventClass dedupEventClassOf(ReportEventType type) {
    switch (type) {
        case ReportEventType::download:
        case ReportEventType::downloaded:
        case ReportEventType::install:
        case ReportEventType::installed: return DedupEventClass::permanent;
        case ReportEventType::error:
        case ReportEventType::timeout: return DedupEventClass::unrecorded;
        default: return DedupEventClass::timeWindow;
    }
}

std::int64_t dedupWindowMs(ReportEventType type) {
    if (type == ReportEventType::click) return UniversalEventDeduplicationManager::kClickWindowMs;
    if (type == ReportEventType::close) return UniversalEventDeduplicationManager::kCloseWindowMs;
    return UniversalEventDeduplicationManager::kDefaultWindowMs;
}

}  // namespace

UniversalEventDeduplicationManager::UniversalEventDeduplicationManager() : state_(std::make_unique<State>()) {}

UniversalEventDeduplicationManager& UniversalEventDeduplicationManager::shared() {
    // Allocated once and never deleted, so callers running during static destruction still find a
    // live object. The language makes this first initialisation thread-safe.
    static auto* instance = new UniversalEventDeduplicationManager();
    return *instance;
}

std::string UniversalEventDeduplicationManager::eventKey(ReportEventType type,
                                                         std::optional<std::string_view> mediaSiteId,
                                                         std::optional<std::string_view> adSpotId,
                                                         std::optional<std::string_view> tag) {
    std::string key(eventName(type));
    key += '_';
    // An absent text still leaves its separator, which keeps positions apart: a click with only
    // spot s gives "CLICK__s_", with only site s "CLICK_s__".
    key += mediaSiteId.value_or("");
    key += '_';
    key += adSpotId.value_or("");
    key += '_';
    key += tag.value_or("");
    return key;
}

bool UniversalEventDeduplicationManager::reportEventWithDeduplication(
    ReportEventType type, std::optional<std::string_view> mediaSiteId, std::optional<std::string_view> adSpotId,
    std::optional<std::string_view> tag, const std::optional<std::map<std::string, std::any>>& /*extraParams*/) {
    // Two events that differ only in their extra parameters therefore count as the same event.
    return reportEventWithDeduplication(type, mediaSiteId, adSpotId, tag);
}

bool UniversalEventDeduplicationManager::reportEventWithDeduplication(ReportEventType type,
                                                                      std::optional<std::string_view> mediaSiteId,
                                                                      std::optional<std::string_view> adSpotId,
                                                                      std::optional<std::string_view> tag) {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    // Built before locking, so string work stays outside the critical section. A thread may then
    // arrive with a slightly older time than the recorded one; the negative difference is below
    // the window and counts as a repeat.
    std::string key = eventKey(type, mediaSiteId, adSpotId, tag);
    const DedupEventClass eventClass = dedupEventClassOf(type);
    std::lock_guard guard(state_->lock_);
    ++state_->totalReportAttempts_;
    if (eventClass == DedupEventClass::unrecorded) {
        ++state_->successfulReports_;
        return true;
    }
    if (eventClass == DedupEventClass::permanent) {
        if (!state_->permanentlyReportedEvents_.insert(std::move(key)).second) {
            ++state_->duplicateBlockCount_;
            return false;
        }
    } else {
        // The window counts from the last allowed report: a refused repeat does not refresh it.
        auto [it, inserted] = state_->reportedEvents_.try_emplace(std::move(key), now);
        // try_emplace leaves an existing entry untouched, so the stored value is still the
        // previous allowed time.
        if (!inserted) {
            if (now - it->second < dedupWindowMs(type)) {
                ++state_->duplicateBlockCount_;
                return false;
            }
            it->second = now;
        }
    }
    ++state_->successfulReports_;
    return true;
}

void UniversalEventDeduplicationManager::cleanupExpiredDeduplicationRecords() {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::lock_guard guard(state_->lock_);
    // The lifetime is far longer than the longest window of 5000 ms, so dropping a record here
    // cannot let a repeat through early.
    std::erase_if(state_->reportedEvents_, [now](const auto& entry) { return now - entry.second > kRecordLifetimeMs; });
}

std::string UniversalEventDeduplicationManager::getStatistics() const {
    std::lock_guard guard(state_->lock_);
    return "UniversalEventDeduplicationManager统计信息:\n- 总上报尝试: " +
           std::to_string(state_->totalReportAttempts_) +
           "次\n- 重复拦截: " + std::to_string(state_->duplicateBlockCount_) +
           "次\n- 成功上报: " + std::to_string(state_->successfulReports_) +
           "次\n- 时间窗口防重记录: " + std::to_string(state_->reportedEvents_.size()) +
           "条\n- 永久防重记录: " + std::to_string(state_->permanentlyReportedEvents_.size()) + "条";
}

void UniversalEventDeduplicationManager::resetStatistics() {
    std::lock_guard guard(state_->lock_);
    state_->totalReportAttempts_ = 0;
    state_->duplicateBlockCount_ = 0;
    state_->successfulReports_ = 0;
}

}  // namespace qor
