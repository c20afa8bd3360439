/*
 * Keeps two sets of running totals, one global and one per named platform, and derives rates and
 * averages from them. Attempts and wins arrive through the record calls, which add to the global
 * totals under the monitor's lock, release it, and then add to the platform's own totals under
 * that object's lock. Readers get a copy of the global totals or a shared pointer to a platform's
 * live ones. An attempt must come before a win for the win to show under its platform.
 */
#include "qor/bidding/BiddingPerformanceMonitor.h"

#include <algorithm>

#include "qor/platform/runtime/Clock.h"

namespace qor {

namespace {

using platform::saturatingAdd;

// A zero or negative whole gives 0, so no average or rate divides by zero. The part is converted
// to double before scaling, which keeps fractions and avoids integer overflow: 1 of 8 at scale 100
// gives 12.5.
double ratio(std::int64_t part, std::int64_t whole, double scale) {
    if (whole <= 0) return 0;
    return static_cast<double>(part) * scale / static_cast<double>(whole);
}

}  // namespace

// ---- GlobalStats -----------------------------------------------------------------------------------------------

double BiddingPerformanceMonitor::GlobalStats::getSuccessRate() const {
    return ratio(successCount, totalAttempts, 100);
}

double BiddingPerformanceMonitor::GlobalStats::getAverageResponseTime() const {
    return ratio(totalResponseTime, totalAttempts, 1);
}

// Wins are measured against all attempts, not against successful ones: 10 attempts, 5 successes
// and 2 wins give 20, not 40.
double BiddingPerformanceMonitor::GlobalStats::getWinRate() const { return ratio(winCount, totalAttempts, 100); }

double BiddingPerformanceMonitor::GlobalStats::getAverageWinPrice() const { return ratio(totalWinPrice, winCount, 1); }

// ---- PlatformStats ---------------------------------------------------------------------------------------------

void BiddingPerformanceMonitor::PlatformStats::recordAttempt(bool success, std::int64_t responseTime) {
    std::lock_guard lock(mutex_);
    attemptCount_ = saturatingAdd(attemptCount_, 1);
    if (success) successCount_ = saturatingAdd(successCount_, 1);
    totalResponseTime_ = saturatingAdd(totalResponseTime_, std::max<std::int64_t>(0, responseTime));
}

void BiddingPerformanceMonitor::PlatformStats::recordWin(std::int64_t price) {
    std::lock_guard lock(mutex_);
    winCount_ = saturatingAdd(winCount_, 1);
    totalWinPrice_ = saturatingAdd(totalWinPrice_, std::max<std::int64_t>(0, price));
}

std::int64_t BiddingPerformanceMonitor::PlatformStats::getAttemptCount() const {
    std::lock_guard lock(mutex_);
    return attemptCount_;
}

std::int64_t BiddingPerformanceMonitor::PlatformStats::getSuccessCount() const {
    std::lock_guard lock(mutex_);
    return successCount_;
}

std::int64_t BiddingPerformanceMonitor::PlatformStats::getWinCount() const {
    std::lock_guard lock(mutex_);
    return winCount_;
}

std::int64_t BiddingPerformanceMonitor::PlatformStats::getTotalWinPrice() const {
    std::lock_guard lock(mutex_);
    return totalWinPrice_;
}

BiddingPerformanceMonitor::GlobalStats BiddingPerformanceMonitor::PlatformStats::snapshot() const {
    // One lock covers all five reads, so a rate computed from the copy never mixes counts from
    // before and after a concurrent record.
    std::lock_guard lock(mutex_);
    return GlobalStats(attemptCount_, successCount_, totalResponseTime_, winCount_, totalWinPrice_);
}

// ---- BiddingPerformanceMonitor ---------------------------------------------------------------------------------

void BiddingPerformanceMonitor::recordBiddingAttempt(std::optional<std::string_view> platform, bool success,
                                                     std::int64_t responseTime) {
    if (!platform || platform->empty()) return;
    // Clamped here because the global total is added to directly below; without it a negative time
    // would lower that total.
    const std::int64_t counted = std::max<std::int64_t>(0, responseTime);
    std::shared_ptr<PlatformStats> stats;
    {
        std::lock_guard lock(mutex_);
        // The lookup inserts a null pointer for a new platform, which the next line fills while
        // the lock is still held, so two first attempts share one object.
        auto& stored = platformStats_[std::string(*platform)];
        if (stored == nullptr) stored = std::make_shared<PlatformStats>(std::string(*platform));
        stats = stored;
        totalBiddingAttempts_ = saturatingAdd(totalBiddingAttempts_, 1);
        if (success) totalBiddingSuccess_ = saturatingAdd(totalBiddingSuccess_, 1);
        totalResponseTime_ = saturatingAdd(totalResponseTime_, counted);
    }
    // Runs after the monitor's lock is released, as the platform object takes its own. A reader in
    // between can see the attempt globally but not yet on the platform.
    stats->recordAttempt(success, counted);
}

void BiddingPerformanceMonitor::recordBiddingSuccess(std::optional<std::string_view> platform, std::int64_t price) {
    if (!platform || platform->empty()) return;
    const std::int64_t counted = std::max<std::int64_t>(0, price);
    std::shared_ptr<PlatformStats> stats;
    {
        std::lock_guard lock(mutex_);
        // Uses find instead of the indexing operator so that a win creates no platform entry.
        if (const auto found = platformStats_.find(std::string(*platform)); found != platformStats_.end()) {
            stats = found->second;
        }
        // Outside the lookup, so a win for a platform without attempts still counts globally; the
        // global wins can therefore exceed the sum over platforms.
        totalWins_ = saturatingAdd(totalWins_, 1);
        totalWinPrice_ = saturatingAdd(totalWinPrice_, counted);
    }
    if (stats) stats->recordWin(counted);
}

std::shared_ptr<BiddingPerformanceMonitor::PlatformStats> BiddingPerformanceMonitor::getPlatformStats(
    std::optional<std::string_view> platform) const {
    if (!platform) return nullptr;
    std::lock_guard lock(mutex_);
    const auto found = platformStats_.find(std::string(*platform));
    return found == platformStats_.end() ? nullptr : found->second;
}

BiddingPerformanceMonitor::GlobalStats BiddingPerformanceMonitor::getGlobalStats() const {
    std::lock_guard lock(mutex_);
    return GlobalStats(totalBiddingAttempts_, totalBiddingSuccess_, totalResponseTime_, totalWins_, totalWinPrice_);
}

void BiddingPerformanceMonitor::reset() {
    std::lock_guard lock(mutex_);
    // Drops only the map's references. The next attempt on a platform makes a new object, so a
    // pointer fetched earlier no longer follows that platform.
    platformStats_.clear();
    totalBiddingAttempts_ = 0;
    totalBiddingSuccess_ = 0;
    totalResponseTime_ = 0;
    totalWins_ = 0;
    totalWinPrice_ = 0;
}

}  // namespace qor
