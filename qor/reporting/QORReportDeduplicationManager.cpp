/*
 * Classifies reports against the ones remembered within a time window. checkAndRecord() drops
 * expired records, refuses incomplete reports and exact repeats, classifies the rest by event type
 * and then stores them. records_ is sorted by a joined text key and answers the repeat and prefix
 * lookups, while byTime_ holds the same keys by stamp for removal from the oldest end. The two
 * must change together under mutex_.
 */
#include "qor/reporting/QORReportDeduplicationManager.h"

#include <algorithm>

#include "qor/platform/text/Text.h"

namespace qor {
namespace {

constexpr std::string_view kNull = "null";

// Trimming comes first, so " null " counts as absent; the comparison is case-sensitive, so "NULL"
// is an ordinary id.
bool isBlankOrNull(std::optional<std::string_view> text) {
    if (!text) return true;
    const std::string_view trimmed = platform::text::trimmedView(*text);
    return trimmed.empty() || trimmed == kNull;
}

// An absent value and the literal text "null" end up as the same key part and so match each other.
std::string orNull(std::optional<std::string_view> text) { return std::string(text.value_or(kNull)); }

}  // namespace

QORReportDeduplicationManager::QORReportDeduplicationManager(double recordExpireTime, std::int64_t maxRecords)
    : recordExpireTime_(recordExpireTime >= 1.0 ? recordExpireTime : 1.0),
      maxRecords_(std::max<std::int64_t>(maxRecords, 100)) {}

QORReportDeduplicationManager& QORReportDeduplicationManager::shared() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto* instance = new QORReportDeduplicationManager(kSharedRecordExpireTime, kSharedMaxRecords);
    return *instance;
}

template <class TooOld>
void QORReportDeduplicationManager::removeOldestWhile(TooOld tooOld) {
    while (!byTime_.empty() && tooOld(byTime_.begin()->first)) {
        // The record goes first because its key is read from the byTime_ node that the next line
        // destroys.
        records_.erase(byTime_.begin()->second);
        byTime_.erase(byTime_.begin());
    }
}

void QORReportDeduplicationManager::prune(double now) {
    // Strictly greater: with a window of 10 s, a record exactly 10 s old is still remembered.
    removeOldestWhile([&](double stamp) { return now - stamp > recordExpireTime_; });
}

bool QORReportDeduplicationManager::anyKeyStartsWith(const std::string& prefix) const {
    // In sorted order the first key not less than the prefix is the one that starts with it, if
    // any key does, so one lookup is enough.
    const auto candidate = records_.lower_bound(prefix);
    return candidate != records_.end() && candidate->first.starts_with(prefix);
}

DeduplicationResult QORReportDeduplicationManager::checkAndRecord(std::optional<std::string_view> requestId,
                                                                  std::optional<std::string_view> eventType,
                                                                  std::optional<std::string_view> platform,
                                                                  std::optional<std::string_view> mediaSiteId) {
    using R = DeduplicationResult;
    const platform::Date now = platform::Date::now();
    std::lock_guard lock(mutex_);
    ++totalReports_;
    prune(now.secondsSince1970);
    if (isBlankOrNull(requestId) || isBlankOrNull(eventType)) {
        ++duplicateReports_;
        return R::duplicateSuspicious;
    }

    ReportRecord record{.timestamp = now,
                        .requestId = orNull(requestId),
                        .eventType = orNull(eventType),
                        .platform = orNull(platform),
                        .mediaSiteId = orNull(mediaSiteId)};
    // Request id and type come first so that "r|6|" can be searched as a prefix of "r|6|A|p". The
    // closing separator keeps type "6" from matching "66".
    std::string key = record.requestId + "|" + record.eventType + "|" + record.platform + "|" + record.mediaSiteId;
    // Every remaining record is inside the window after the pruning above.
    if (records_.contains(key)) {
        ++duplicateReports_;
        return R::duplicateExact;
    }

    R result = R::allowed;
    const std::string& type = record.eventType;
    if (type == "1" || type == "4" || type == "6" || type == "7") {
        // The report's own key is not stored yet and exact repeats have returned above, so a hit
        // is a different record. This result is recorded below and does not raise
        // duplicateReports_.
        if (anyKeyStartsWith(record.requestId + "|" + type + "|")) result = R::duplicateSuspicious;
    } else if (type == "2" || type == "3") {
        result = R::legitimateMultiPlatform;
        ++legitimateMultiPlatformReports_;
    }

    // Comes before the records_ insertion, which moves the key away and needs this iterator for
    // its entry.
    const auto byTime = byTime_.emplace(now.secondsSince1970, key);
    records_.emplace(std::move(key), Entry{std::move(record), byTime});

    if (records_.size() > static_cast<std::uint64_t>(maxRecords_)) {
        prune(now.secondsSince1970);
        // With a capacity of 100, the 101st record leads here and keep is 80. The cut itself goes
        // by age, not by number: records older than half the window are dropped, so how many stay
        // depends on their stamps.
        const auto keep = static_cast<std::uint64_t>(static_cast<double>(maxRecords_) * 0.8);
        if (records_.size() > keep) {
            const double cutoff = now.secondsSince1970 - recordExpireTime_ / 2;
            removeOldestWhile([&](double stamp) { return stamp < cutoff; });
        }
    }
    return result;
}

std::string QORReportDeduplicationManager::getStatistics() const {
    std::lock_guard lock(mutex_);
    return "ReportDeduplication统计 - 总上报:" + std::to_string(totalReports_) +
           ", 重复:" + std::to_string(duplicateReports_) +
           ", 多平台:" + std::to_string(legitimateMultiPlatformReports_) +
           ", 当前记录:" + std::to_string(records_.size());
}

void QORReportDeduplicationManager::clearAll() {
    std::lock_guard lock(mutex_);
    records_.clear();
    byTime_.clear();
    totalReports_ = 0;
    duplicateReports_ = 0;
    legitimateMultiPlatformReports_ = 0;
}

}  // namespace qor
