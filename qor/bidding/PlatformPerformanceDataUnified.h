// Internal: one platform's recent performance and its score.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// One platform's recent performance, fixed at construction, with a score for comparing platforms.
class PlatformPerformanceDataUnified {
public:
    // timestamp is now, in epoch milliseconds.
    PlatformPerformanceDataUnified(double successRate, double fillRate, std::int64_t avgResponseTime, double avgPrice,
                                   std::int64_t totalRequests, std::int64_t successfulRequests);

    double getSuccessRate() const { return successRate_; }
    double getFillRate() const { return fillRate_; }
    std::int64_t getAvgResponseTime() const { return avgResponseTime_; }
    double getAvgPrice() const { return avgPrice_; }
    std::int64_t getTotalRequests() const { return totalRequests_; }
    std::int64_t getSuccessfulRequests() const { return successfulRequests_; }
    std::int64_t getTimestamp() const { return timestamp_; }
    double getCtr() const { return successRate_; }
    double getEcpm() const { return avgPrice_; }
    std::int64_t getAverageResponseTime() const { return avgResponseTime_; }
    double getAveragePrice() const { return avgPrice_; }
    std::int64_t getRequestCount() const { return totalRequests_; }

    // fill 30 %, success 40 %, price per hundred 20 % and speed (1 / ms, at least 1 ms) 10 %, summed in that order;
    // capped at 1.0 from above only (NaN stays NaN).
    double calculatePerformanceScore() const;

    std::string description() const;

private:
    double successRate_;
    double fillRate_;
    std::int64_t avgResponseTime_;
    double avgPrice_;
    std::int64_t totalRequests_;
    std::int64_t successfulRequests_;
    std::int64_t timestamp_;
};

}  // namespace qor
