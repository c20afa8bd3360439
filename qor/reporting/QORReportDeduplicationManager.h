// Internal: drops reports that repeat recent ones.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// How one report fares against the reports remembered before it.
enum class DeduplicationResult {
    allowed,
    duplicateExact,
    duplicateSuspicious,
    legitimateMultiPlatform,
};

struct DeduplicationResultRow {
    DeduplicationResult value;
    std::string_view name;
    std::string_view description;
};

template <>
struct EnumNames<DeduplicationResult> {
    using R = DeduplicationResult;
    static constexpr std::array<DeduplicationResultRow, 4> table{{
        {R::allowed, "ALLOWED", "允许上报"},
        {R::duplicateExact, "DUPLICATE_EXACT", "完全重复"},
        {R::duplicateSuspicious, "DUPLICATE_SUSPICIOUS", "可疑重复"},
        {R::legitimateMultiPlatform, "LEGITIMATE_MULTI_PLATFORM", "合理的多平台上报"},
    }};
};

constexpr std::string_view rawValue(DeduplicationResult result) { return toString(result); }
constexpr std::string_view getDescription(DeduplicationResult result) { return enumRow(result).description; }

// Decides report by report whether a report of one ad request may go out when several platforms and placements can
// report it. It remembers, for a time window, every report (request id, event type, platform, placement) that was
// not an exact repeat: an exact repeat inside the window is refused; a second report of the same request and event
// type from another platform or placement is suspicious for the event types "1", "4", "6" and "7"; "2" and "3" are
// reports several platforms legitimately send; every other type is allowed. A report without a request id or event
// type (absent, blank or "null") is suspicious and not remembered. Any thread may call; each operation runs whole
// under the manager's lock.
class QORReportDeduplicationManager {
public:
    static constexpr double kSharedRecordExpireTime = 86400;
    static constexpr std::int64_t kSharedMaxRecords = 100000;

    // A window of at least 1 s and a capacity of at least 100 records.
    QORReportDeduplicationManager(double recordExpireTime, std::int64_t maxRecords);
    QORReportDeduplicationManager(const QORReportDeduplicationManager&) = delete;
    QORReportDeduplicationManager& operator=(const QORReportDeduplicationManager&) = delete;

    // A window of 24 hours and 100,000 records.
    static QORReportDeduplicationManager& shared();
    static QORReportDeduplicationManager& getInstance() { return shared(); }

    DeduplicationResult checkAndRecord(std::optional<std::string_view> requestId,
                                       std::optional<std::string_view> eventType,
                                       std::optional<std::string_view> platform,
                                       std::optional<std::string_view> mediaSiteId);
    // "ReportDeduplication统计 - 总上报:3, 重复:1, 多平台:0, 当前记录:2".
    std::string getStatistics() const;
    // Forgets every record and zeroes the counters; window and capacity stay.
    void clearAll();
    void destroy() { clearAll(); }

private:
    struct ReportRecord {
        platform::Date timestamp;
        std::string requestId;
        std::string eventType;
        std::string platform;
        std::string mediaSiteId;
    };
    using TimeIndex = std::multimap<double, std::string>;
    struct Entry {
        ReportRecord record;
        TimeIndex::iterator byTime;
    };

    // Under the lock: drops records, oldest first, while `tooOld` says so of the oldest one's stamp.
    template <class TooOld>
    void removeOldestWhile(TooOld tooOld);
    void prune(double now);
    bool anyKeyStartsWith(const std::string& prefix) const;

    const double recordExpireTime_;
    const std::int64_t maxRecords_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> records_;
    // Record keys by stamp, oldest first, so pruning stops at the first record still young enough.
    TimeIndex byTime_;
    std::int64_t totalReports_ = 0;
    std::int64_t duplicateReports_ = 0;
    std::int64_t legitimateMultiPlatformReports_ = 0;
};

}  // namespace qor
