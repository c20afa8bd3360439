/*
 * Keeps one process-wide, mutex-guarded map from placement to the times its request and event
 * pairs were last recorded. Each call trims its identifiers and gives up on a blank one before
 * taking the lock. Asking about an event does not record it: a repeat is recognized only after
 * markEventReported(). Expiry happens in two places, for a single record when it is looked up and
 * for whole statuses and their records in cleanupExpiredStatus().
 */
#include "qor/reporting/ReportManagerAntiDuplicate.h"

#include <mutex>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Once.h"
#include "qor/reporting/ReportText.h"
#include "qor/util/TimeUtils.h"

namespace qor {
namespace {

// The mutex guards the map and everything inside its statuses, so a reference from statusOf() must
// not be used once the lock is released.
struct Statuses {
    std::mutex mutex;
    std::map<std::string, ReportManagerAntiDuplicate::AntiDuplicateStatus, std::less<>> byPlacement;

    // Under the lock.
    ReportManagerAntiDuplicate::AntiDuplicateStatus& statusOf(const std::string& placement, std::int64_t now) {
        const auto [entry, made] = byPlacement.try_emplace(placement);
        // Set only on creation, so later records do not prolong the status's life.
        if (made) entry->second.createTime = now;
        return entry->second;
    }
};

Statuses& statuses() { return platform::processSingleton<Statuses>(); }

struct Ids {
    std::string placement;
    std::string key;
};

// Nothing when any of the three is blank.
std::optional<Ids> idsOf(std::optional<std::string_view> placementId, std::optional<std::string_view> requestId,
                         std::optional<std::string_view> eventType) {
    auto placement = report_text::trimmedNonEmpty(placementId);
    auto request = report_text::trimmedNonEmpty(requestId);
    auto event = report_text::trimmedNonEmpty(eventType);
    if (!placement || !request || !event) return std::nullopt;
    // The trimmed parts are joined, so " r1\n" and "show" give the key "r1:show".
    return Ids{std::move(*placement), *request + ":" + *event};
}

bool isOlderThanTheWindow(std::int64_t then, std::int64_t now) {
    // Strictly more: an age of exactly 1,800,000 ms is kept and 1,800,001 ms is not. The
    // subtraction saturates, so extreme times cannot overflow.
    return platform::saturatingSubtract(now, then) > ReportManagerAntiDuplicate::kWindowMs;
}

}  // namespace

bool ReportManagerAntiDuplicate::isDuplicateEvent(std::optional<std::string_view> placementId,
                                                  std::optional<std::string_view> requestId,
                                                  std::optional<std::string_view> eventType) {
    const auto ids = idsOf(placementId, requestId, eventType);
    if (!ids) return false;
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    Statuses& s = statuses();
    std::lock_guard lock(s.mutex);
    AntiDuplicateStatus& status = s.statusOf(ids->placement, now);
    const auto recorded = status.reportedEvents.find(ids->key);
    if (recorded == status.reportedEvents.end()) return false;
    // At exactly 1,800,000 ms the record no longer counts and is erased below. A record from the
    // future, after the clock was set back, has a negative age and still counts as a duplicate.
    if (platform::saturatingSubtract(now, recorded->second) < kWindowMs) return true;
    status.reportedEvents.erase(recorded);
    return false;
}

void ReportManagerAntiDuplicate::markEventReported(std::optional<std::string_view> placementId,
                                                   std::optional<std::string_view> requestId,
                                                   std::optional<std::string_view> eventType) {
    auto ids = idsOf(placementId, requestId, eventType);
    if (!ids) return;
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    Statuses& s = statuses();
    std::lock_guard lock(s.mutex);
    // Overwrites an earlier time, so marking again restarts the window for this pair.
    s.statusOf(ids->placement, now).reportedEvents.insert_or_assign(std::move(ids->key), now);
}

void ReportManagerAntiDuplicate::cleanupExpiredStatus() {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    Statuses& s = statuses();
    std::lock_guard lock(s.mutex);
    // Old statuses go first, taking even their recent records with them; only the survivors are
    // then searched for old records.
    std::erase_if(s.byPlacement, [&](const auto& entry) { return isOlderThanTheWindow(entry.second.createTime, now); });
    for (auto& [placement, status] : s.byPlacement) {
        std::erase_if(status.reportedEvents,
                      [&](const auto& entry) { return isOlderThanTheWindow(entry.second, now); });
    }
}

void ReportManagerAntiDuplicate::clearAntiDuplicateStatus(std::optional<std::string_view> placementId) {
    const auto placement = report_text::trimmedNonEmpty(placementId);
    if (!placement) return;
    Statuses& s = statuses();
    std::lock_guard lock(s.mutex);
    s.byPlacement.erase(*placement);
}

std::string ReportManagerAntiDuplicate::getStatistics() {
    Statuses& s = statuses();
    std::lock_guard lock(s.mutex);
    // Counts every status still stored, including expired ones that no cleanup has removed yet.
    return "ReportManagerAntiDuplicate - 活跃媒体广告位数: " + std::to_string(s.byPlacement.size());
}

}  // namespace qor
