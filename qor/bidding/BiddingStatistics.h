// Internal: counts bidding sessions and supplier results.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// Counts started sessions, successful and failed supplier results and the time sessions took, and logs each
// recorded step at debug level. Counters stop at the largest value instead of overflowing. Any thread may call;
// lines are logged after the lock is released.
class BiddingStatistics {
public:
    BiddingStatistics() = default;
    BiddingStatistics(const BiddingStatistics&) = delete;
    BiddingStatistics& operator=(const BiddingStatistics&) = delete;

    void recordBiddingStart(std::int64_t supplierCount);
    void recordBiddingSuccess(std::optional<std::string_view> supplier);
    void recordBiddingFailure(std::optional<std::string_view> supplier, std::optional<std::string_view> reason);
    // Log lines only.
    void recordSessionSuccess(std::int64_t validCount, std::int64_t winnerPrice);
    void recordSessionFailure(std::int64_t validCount);
    // A negative duration adds nothing.
    void recordDuration(std::int64_t durationMillis);

    // "竞价统计 - 总数: n, 成功: n, 失败: n".
    std::string getStatistics() const;
    std::int64_t getTotalBiddingCount() const;
    std::int64_t getSuccessCount() const;
    std::int64_t getFailureCount() const;
    std::int64_t getTotalDuration() const;

private:
    mutable std::mutex mutex_;
    std::int64_t totalBiddingCount_ = 0;
    std::int64_t successCount_ = 0;
    std::int64_t failureCount_ = 0;
    std::int64_t totalDuration_ = 0;
};

}  // namespace qor
