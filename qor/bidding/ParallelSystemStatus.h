// Public: a snapshot of the parallel request registry.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// A snapshot of the parallel request registry: whether any session is running, how many, and when the snapshot
// was taken (epoch milliseconds).
class ParallelSystemStatus {
public:
    ParallelSystemStatus(bool active, std::int64_t activeSessionCount, std::int64_t statusTime)
        : active_(active), activeSessionCount_(activeSessionCount), statusTime_(statusTime) {}

    // The shared parallel request manager now.
    static ParallelSystemStatus current();

    bool isActive() const { return active_; }
    std::int64_t getActiveSessionCount() const { return activeSessionCount_; }
    std::int64_t getStatusTime() const { return statusTime_; }

    // "ParallelSystemStatus{isActive=true, activeSessionCount=1, statusTime=1700000000000}"
    std::string description() const;
    std::string toString() const { return description(); }

private:
    bool active_;
    std::int64_t activeSessionCount_;
    std::int64_t statusTime_;
};

}  // namespace qor
