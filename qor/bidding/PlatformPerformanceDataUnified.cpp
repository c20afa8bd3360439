/*
 * Keeps one platform's figures as passed in, without range checks, stamps them with the
 * construction time, and derives a score and a text from them on demand.
 */
#include "qor/bidding/PlatformPerformanceDataUnified.h"

#include "qor/platform/text/NumberText.h"
#include "qor/util/TimeUtils.h"

namespace qor {

PlatformPerformanceDataUnified::PlatformPerformanceDataUnified(double successRate, double fillRate,
                                                               std::int64_t avgResponseTime, double avgPrice,
                                                               std::int64_t totalRequests,
                                                               std::int64_t successfulRequests)
    : successRate_(successRate),
      fillRate_(fillRate),
      avgResponseTime_(avgResponseTime),
      avgPrice_(avgPrice),
      totalRequests_(totalRequests),
      successfulRequests_(successfulRequests),
      timestamp_(TimeUtils::millisecondsTimestamp()) {}

double PlatformPerformanceDataUnified::calculatePerformanceScore() const {
    // Anything below 2, zero and negatives included, counts as 1, which rules out a division by
    // zero.
    const double responseTime = avgResponseTime_ >= 2 ? static_cast<double>(avgResponseTime_) : 1.0;
    // Success 0.8, fill 0.5, price 200 and 50 ms give 0.47 + 0.4 + 0.002 = 0.872. The price share
    // has no limit of its own: a price of 500 alone adds 1.0.
    const double score = ((fillRate_ * 0.3 + successRate_ * 0.4) + (avgPrice_ / 100) * 0.2) + (1 / responseTime) * 0.1;
    return score > 1.0 ? 1.0 : score;
}

std::string PlatformPerformanceDataUnified::description() const {
    return platform::text::formatC(
        "PlatformPerformanceData{successRate=%.2f, fillRate=%.2f, avgResponseTime=%lld, avgPrice=%.2f}", successRate_,
        fillRate_, static_cast<long long>(avgResponseTime_), avgPrice_);
}

}  // namespace qor
