// Internal: statistics of the whole report pipeline.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// Statistics of the whole report pipeline; CentralizedReportSystem fills a new one on every request. Rates are
// fractions. No lock: a value owned by its reader.
class ReportSystemStats {
public:
    std::int64_t getTotalEvents() const { return totalEvents_; }
    void setTotalEvents(std::int64_t value) { totalEvents_ = value; }
    std::int64_t getSuccessfulEvents() const { return successfulEvents_; }
    void setSuccessfulEvents(std::int64_t value) { successfulEvents_ = value; }
    std::int64_t getFailedEvents() const { return failedEvents_; }
    void setFailedEvents(std::int64_t value) { failedEvents_ = value; }
    std::int64_t getPendingEvents() const { return pendingEvents_; }
    void setPendingEvents(std::int64_t value) { pendingEvents_ = value; }
    std::int64_t getRetryEvents() const { return retryEvents_; }
    void setRetryEvents(std::int64_t value) { retryEvents_ = value; }
    double getSuccessRate() const { return successRate_; }
    void setSuccessRate(double value) { successRate_ = value; }
    double getFailureRate() const { return failureRate_; }
    void setFailureRate(double value) { failureRate_ = value; }
    std::int64_t getSystemUptime() const { return systemUptime_; }
    void setSystemUptime(std::int64_t value) { systemUptime_ = value; }
    std::int64_t getAverageResponseTime() const { return averageResponseTime_; }
    void setAverageResponseTime(std::int64_t value) { averageResponseTime_ = value; }
    bool isRunning() const { return running_; }
    void setRunning(bool value) { running_ = value; }

    // Both rates from the counts; both 0 without events.
    void calculateSuccessRate();
    // Events neither succeeded, failed nor pending.
    std::int64_t getProcessingEvents() const;
    // Succeeded and failed over all; 0 without events.
    double getCompletionRate() const;
    double getRetryRate() const;

    // "ReportSystemStats{total=4, successful=3, failed=1, pending=0, retry=0, successRate=75.00%,
    // failureRate=25.00%, uptime=0, running=true}".
    std::string description() const;
    std::string getDetailedReport() const;

private:
    std::int64_t totalEvents_ = 0;
    std::int64_t successfulEvents_ = 0;
    std::int64_t failedEvents_ = 0;
    std::int64_t pendingEvents_ = 0;
    std::int64_t retryEvents_ = 0;
    double successRate_ = 0;
    double failureRate_ = 0;
    std::int64_t systemUptime_ = 0;
    std::int64_t averageResponseTime_ = 0;
    bool running_ = false;
};

}  // namespace qor
