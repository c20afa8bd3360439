/*
 * Reads the shared manager's registry once and freezes the answer together with the time.
 */
#include "qor/bidding/ParallelSystemStatus.h"

#include "qor/bidding/ParallelRequestManager.h"
#include "qor/util/TimeUtils.h"

namespace qor {

ParallelSystemStatus ParallelSystemStatus::current() {
    // One read feeds both the flag and the number, so they agree even if sessions start or end
    // meanwhile.
    const std::int64_t count = ParallelRequestManager::shared().getActiveSessionCount();
    return ParallelSystemStatus(count > 0, count, TimeUtils::millisecondsTimestamp());
}

std::string ParallelSystemStatus::description() const {
    return "ParallelSystemStatus{isActive=" + std::string(active_ ? "true" : "false") +
           ", activeSessionCount=" + std::to_string(activeSessionCount_) +
           ", statusTime=" + std::to_string(statusTime_) + "}";
}

}  // namespace qor
