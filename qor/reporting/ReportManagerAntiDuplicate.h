// Internal: remembers which request and event pairs were reported lately.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// Remembers, per placement, which request and event-type pairs were reported in the last 30 minutes. A
// placement's status lives 30 minutes from its creation whatever is recorded in it later, and goes only when
// cleanupExpiredStatus() or clearAntiDuplicateStatus() is called. Identifiers are trimmed; a call with a blank one
// does nothing. Any thread may call.
class ReportManagerAntiDuplicate {
public:
    static constexpr std::int64_t kWindowMs = 1'800'000;

    struct AntiDuplicateStatus {
        std::int64_t createTime = 0;
        // "<request id>:<event type>" to the millisecond it was recorded.
        std::map<std::string, std::int64_t, std::less<>> reportedEvents;
    };

    ReportManagerAntiDuplicate() = delete;

    // Recorded less than 30 minutes ago. Creates the placement's status when missing; an older record is dropped.
    static bool isDuplicateEvent(std::optional<std::string_view> placementId, std::optional<std::string_view> requestId,
                                 std::optional<std::string_view> eventType);
    static void markEventReported(std::optional<std::string_view> placementId,
                                  std::optional<std::string_view> requestId, std::optional<std::string_view> eventType);
    // Drops statuses created, and records made, more than 30 minutes ago.
    static void cleanupExpiredStatus();
    static void clearAntiDuplicateStatus(std::optional<std::string_view> placementId);
    // "ReportManagerAntiDuplicate - 活跃媒体广告位数: 2".
    static std::string getStatistics();
};

}  // namespace qor
