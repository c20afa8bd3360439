// Internal: running totals of bidding attempts, times, wins and prices.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qor {

// Running totals of bidding attempts, successes, response times (ms), wins and win prices (fen), globally and
// per platform, with rates in percent and averages derived from them. Negative times and prices count as 0;
// totals stop at the largest value instead of overflowing. Any thread may call; no two of its locks are ever held
// at once.
class BiddingPerformanceMonitor {
public:
    // A snapshot of totals, with the rates and averages derived from them.
    class GlobalStats {
    public:
        GlobalStats(std::int64_t totalAttempts, std::int64_t successCount, std::int64_t totalResponseTime,
                    std::int64_t winCount, std::int64_t totalWinPrice)
            : totalAttempts(totalAttempts),
              successCount(successCount),
              totalResponseTime(totalResponseTime),
              winCount(winCount),
              totalWinPrice(totalWinPrice) {}

        std::int64_t getTotalAttempts() const { return totalAttempts; }
        std::int64_t getSuccessCount() const { return successCount; }
        std::int64_t getTotalResponseTime() const { return totalResponseTime; }
        std::int64_t getWinCount() const { return winCount; }
        std::int64_t getTotalWinPrice() const { return totalWinPrice; }
        // Percent of attempts; 0 without attempts.
        double getSuccessRate() const;
        double getAverageResponseTime() const;
        double getWinRate() const;
        // Per win; 0 without wins.
        double getAverageWinPrice() const;

        const std::int64_t totalAttempts;
        const std::int64_t successCount;
        const std::int64_t totalResponseTime;
        const std::int64_t winCount;
        const std::int64_t totalWinPrice;
    };

    // One platform's totals, with their own lock; each reader takes what it needs in one locked section.
    class PlatformStats {
    public:
        explicit PlatformStats(std::string platform) : platform_(std::move(platform)) {}
        PlatformStats(const PlatformStats&) = delete;
        PlatformStats& operator=(const PlatformStats&) = delete;

        void recordAttempt(bool success, std::int64_t responseTime);
        void recordWin(std::int64_t price);

        const std::string& getPlatform() const { return platform_; }
        std::int64_t getAttemptCount() const;
        std::int64_t getSuccessCount() const;
        std::int64_t getWinCount() const;
        std::int64_t getTotalWinPrice() const;
        double getSuccessRate() const { return snapshot().getSuccessRate(); }
        double getAverageResponseTime() const { return snapshot().getAverageResponseTime(); }
        double getWinRate() const { return snapshot().getWinRate(); }
        double getAverageWinPrice() const { return snapshot().getAverageWinPrice(); }

    private:
        GlobalStats snapshot() const;

        const std::string platform_;
        mutable std::mutex mutex_;
        std::int64_t attemptCount_ = 0;
        std::int64_t successCount_ = 0;
        std::int64_t totalResponseTime_ = 0;
        std::int64_t winCount_ = 0;
        std::int64_t totalWinPrice_ = 0;
    };

    BiddingPerformanceMonitor() = default;
    BiddingPerformanceMonitor(const BiddingPerformanceMonitor&) = delete;
    BiddingPerformanceMonitor& operator=(const BiddingPerformanceMonitor&) = delete;

    // Counts globally and for the platform (made on first use); a failed attempt's time counts too. A missing
    // or empty platform counts nothing.
    void recordBiddingAttempt(std::optional<std::string_view> platform, bool success, std::int64_t responseTime);
    // Counts globally, and for the platform only when it already had an attempt.
    void recordBiddingSuccess(std::optional<std::string_view> platform, std::int64_t price);
    // The live totals of the platform, or null.
    std::shared_ptr<PlatformStats> getPlatformStats(std::optional<std::string_view> platform) const;
    GlobalStats getGlobalStats() const;
    // Forgets every total; PlatformStats handed out keep their counts.
    void reset();

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<PlatformStats>> platformStats_;
    std::int64_t totalBiddingAttempts_ = 0;
    std::int64_t totalBiddingSuccess_ = 0;
    std::int64_t totalResponseTime_ = 0;
    std::int64_t totalWins_ = 0;
    std::int64_t totalWinPrice_ = 0;
};

}  // namespace qor
