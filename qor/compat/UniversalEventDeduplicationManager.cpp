#include "qor/compat/UniversalEventDeduplicationManager.h"

#include <utility>

#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

enum class DedupEventClass { permanent, unrecorded, timeWindow };

DedupEventClass dedupEventClassOf(ReportEventType type) {
    switch (type) {
        case ReportEventType::download:
        case ReportEventType::downloaded:
        case ReportEventType::install:
        case ReportEventType::installed:
            return DedupEventClass::permanent;
        case ReportEventType::error:
        case ReportEventType::timeout:
            return DedupEventClass::unrecorded;
        default:
            return DedupEventClass::timeWindow;
    }
}

std::int64_t dedupWindowMs(ReportEventType type) {
    if (type == ReportEventType::click) return UniversalEventDeduplicationManager::kClickWindowMs;
    if (type == ReportEventType::close) return UniversalEventDeduplicationManager::kCloseWindowMs;
    return UniversalEventDeduplicationManager::kDefaultWindowMs;
}

}  // namespace

UniversalEventDeduplicationManager::UniversalEventDeduplicationManager() = default;

UniversalEventDeduplicationManager& UniversalEventDeduplicationManager::shared() {
    static auto* instance = new UniversalEventDeduplicationManager();
    return *instance;
}

std::string UniversalEventDeduplicationManager::eventKey(ReportEventType type,
                                                         std::optional<std::string_view> mediaSiteId,
                                                         std::optional<std::string_view> adSpotId,
                                                         std::optional<std::string_view> tag) {
    std::string key(eventName(type));
    key += '_';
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
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::string key = eventKey(type, mediaSiteId, adSpotId, tag);
    const DedupEventClass eventClass = dedupEventClassOf(type);
    std::lock_guard guard(lock_);
    ++totalReportAttempts_;
    if (eventClass == DedupEventClass::unrecorded) {
        ++successfulReports_;
        return true;
    }
    if (eventClass == DedupEventClass::permanent) {
        if (!permanentlyReportedEvents_.insert(std::move(key)).second) {
            ++duplicateBlockCount_;
            return false;
        }
    } else {
        // The window counts from the last allowed report: a refused repeat does not refresh it.
        auto [it, inserted] = reportedEvents_.try_emplace(std::move(key), now);
        if (!inserted) {
            if (now - it->second < dedupWindowMs(type)) {
                ++duplicateBlockCount_;
                return false;
            }
            it->second = now;
        }
    }
    ++successfulReports_;
    return true;
}

void UniversalEventDeduplicationManager::cleanupExpiredDeduplicationRecords() {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::lock_guard guard(lock_);
    std::erase_if(reportedEvents_, [now](const auto& entry) { return now - entry.second > kRecordLifetimeMs; });
}

std::string UniversalEventDeduplicationManager::getStatistics() const {
    std::lock_guard guard(lock_);
    return "UniversalEventDeduplicationManager统计信息:\n- 总上报尝试: " + std::to_string(totalReportAttempts_) +
           "次\n- 重复拦截: " + std::to_string(duplicateBlockCount_) + "次\n- 成功上报: " +
           std::to_string(successfulReports_) + "次\n- 时间窗口防重记录: " + std::to_string(reportedEvents_.size()) +
           "条\n- 永久防重记录: " + std::to_string(permanentlyReportedEvents_.size()) + "条";
}

void UniversalEventDeduplicationManager::resetStatistics() {
    std::lock_guard guard(lock_);
    totalReportAttempts_ = 0;
    duplicateBlockCount_ = 0;
    successfulReports_ = 0;
}

}  // namespace qor
