// Internal: the entry stage of the in-memory report pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qor/reporting/ReportConfigManager.h"
#include "qor/reporting/ReportEvent.h"
#include "qor/reporting/ReportSchedulerCallback.h"

namespace qor {

// The entry stage of the in-memory report pipeline. Every accepted event joins one queue ordered by creation time,
// whatever its priority (no priority delays, no timers), and is handed to the callback on the scheduling thread
// before the scheduling call returns. Events also gather into fixed-size batches for the callback's batch
// operation. Any thread may call; the callback always runs after the lock is released.
class ReportScheduler {
public:
    struct ReportSchedulerStats {
        std::int64_t scheduledCount = 0;
        std::int64_t processedCount = 0;
        std::size_t highPriorityQueueSize = 0;
        // The medium and low queues are never filled; they are reported and cleared with the others.
        std::size_t mediumPriorityQueueSize = 0;
        std::size_t lowPriorityQueueSize = 0;
        bool isRunning = false;

        // The three queues; the batch queue is not counted.
        std::size_t getTotalQueueSize() const;
        // "ReportSchedulerStats{scheduled=1, processed=1, queues=[0,0,0], running=true}".
        std::string description() const;
    };

    explicit ReportScheduler(std::shared_ptr<ReportConfigManager> configManager);
    ReportScheduler(const ReportScheduler&) = delete;
    ReportScheduler& operator=(const ReportScheduler&) = delete;

    void initialize();
    // Keeps the queues and counters; scheduling is refused until initialized again.
    void shutdown();
    // Held weakly; nothing clears it.
    void setCallback(std::weak_ptr<ReportSchedulerCallback> callback);

    // Accepted while running; the accepted event (or an older queued one) is then handed over at once.
    bool scheduleEvent(const std::shared_ptr<ReportEvent>& event);
    // Each event in order as scheduleEvent; the number accepted.
    std::size_t scheduleEvents(const std::vector<std::shared_ptr<ReportEvent>>& events);
    // Empties all queues; the counters stay.
    void clearAllPendingTasks();
    ReportSchedulerStats getStats() const;

    // Queues the events for batching, running or not, and hands over at most one full batch of the configured size
    // (a size below 1 makes no batch and keeps the events queued).
    void enqueueBatchForTesting(const std::vector<std::shared_ptr<ReportEvent>>& events);

private:
    void dispatchNext();

    const std::shared_ptr<ReportConfigManager> configManager_;
    mutable std::mutex mutex_;
    bool isRunning_ = false;
    std::int64_t scheduledCount_ = 0;
    std::int64_t processedCount_ = 0;
    std::vector<std::shared_ptr<ReportEvent>> highPriorityQueue_;
    std::vector<std::shared_ptr<ReportEvent>> mediumPriorityQueue_;
    std::vector<std::shared_ptr<ReportEvent>> lowPriorityQueue_;
    std::vector<std::shared_ptr<ReportEvent>> batchQueue_;
    std::weak_ptr<ReportSchedulerCallback> callback_;
};

}  // namespace qor
