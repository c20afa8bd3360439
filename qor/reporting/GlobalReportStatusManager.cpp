/*
 * Keeps one process-wide map from trimmed placement id to session id, guarded by a mutex. A
 * request fills a missing entry, and later requests return the same text until an ending call
 * erases it. Creating and ending trim the key the same way, so differently padded ids meet in one
 * entry.
 */
#include "qor/reporting/GlobalReportStatusManager.h"

#include <map>
#include <mutex>

#include "qor/platform/runtime/Once.h"
#include "qor/reporting/ReportText.h"
#include "qor/util/TimeUtils.h"

namespace qor {
namespace {

struct Sessions {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> byPlacement;
};

Sessions& sessions() { return platform::processSingleton<Sessions>(); }

void endSession(std::optional<std::string_view> placementId) {
    const std::string key = report_text::trimmed(placementId);
    Sessions& s = sessions();
    std::lock_guard lock(s.mutex);
    // Erasing an unknown key does nothing, so a session may be ended twice.
    s.byPlacement.erase(key);
}

}  // namespace

std::string GlobalReportStatusManager::getOrCreateUserRequestSessionId(std::optional<std::string_view> placementId) {
    const std::string key = report_text::trimmed(placementId);
    Sessions& s = sessions();
    std::lock_guard lock(s.mutex);
    // Inserts an empty text only for a new key. The lock is held until the id is filled in, so no
    // other thread sees the empty entry.
    const auto [entry, made] = s.byPlacement.try_emplace(key);
    if (made) entry->second = "session_" + key + "_" + std::to_string(TimeUtils::millisecondsTimestamp());
    return entry->second;
}

void GlobalReportStatusManager::clearReportStatusForMediaSite(std::optional<std::string_view> placementId) {
    endSession(placementId);
}

void GlobalReportStatusManager::endUserRequestSession(std::optional<std::string_view> placementId) {
    endSession(placementId);
}

void GlobalReportStatusManager::forceEndRequestCycle(std::optional<std::string_view> placementId) {
    endSession(placementId);
}

void GlobalReportStatusManager::emergencyReset() {
    Sessions& s = sessions();
    std::lock_guard lock(s.mutex);
    s.byPlacement.clear();
}

}  // namespace qor
