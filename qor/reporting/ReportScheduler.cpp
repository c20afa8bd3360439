/*
 * Takes events in, queues them by creation time and passes them straight on to a callback.
 * scheduleEvent inserts under the mutex, lets the lock go, then calls dispatchNext, which locks
 * again, takes the front event and hands it over unlocked. Batching is a separate path with its
 * own queue: it shares the mutex, the callback and the config, but neither the running flag nor
 * the counters. initialize must come first, or scheduling is refused.
 */
#include "qor/reporting/ReportScheduler.h"

#include <algorithm>
#include <utility>

namespace qor {

std::size_t ReportScheduler::ReportSchedulerStats::getTotalQueueSize() const {
    return highPriorityQueueSize + mediumPriorityQueueSize + lowPriorityQueueSize;
}

std::string ReportScheduler::ReportSchedulerStats::description() const {
    return "ReportSchedulerStats{scheduled=" + std::to_string(scheduledCount) +
           ", processed=" + std::to_string(processedCount) + ", queues=[" + std::to_string(highPriorityQueueSize) +
           "," + std::to_string(mediumPriorityQueueSize) + "," + std::to_string(lowPriorityQueueSize) +
           "], running=" + (isRunning ? "true" : "false") + "}";
}

ReportScheduler::ReportScheduler(std::shared_ptr<ReportConfigManager> configManager)
    : configManager_(std::move(configManager)) {}

void ReportScheduler::initialize() {
    std::lock_guard lock(mutex_);
    isRunning_ = true;
}

void ReportScheduler::shutdown() {
    std::lock_guard lock(mutex_);
    isRunning_ = false;
}

void ReportScheduler::setCallback(std::weak_ptr<ReportSchedulerCallback> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

bool ReportScheduler::scheduleEvent(const std::shared_ptr<ReportEvent>& event) {
    if (event == nullptr) return false;
    {
        std::lock_guard lock(mutex_);
        if (!isRunning_) return false;
        // The queue stays ordered by creation time; an event joins after those created at the same time.
        const auto at = std::upper_bound(
            highPriorityQueue_.begin(), highPriorityQueue_.end(), event->getCreateTime(),
            [](std::int64_t createTime, const auto& queued) { return createTime < queued->getCreateTime(); });
        // With queued times 10, 20, 20, 30, a new event of time 20 lands just before the 30.
        highPriorityQueue_.insert(at, event);
        ++scheduledCount_;
    }
    // The block above has to end first, because dispatchNext takes the same non-recursive mutex. A
    // shutdown in between leaves the event queued, and this call still returns true.
    dispatchNext();
    return true;
}

std::size_t ReportScheduler::scheduleEvents(const std::vector<std::shared_ptr<ReportEvent>>& events) {
    std::size_t accepted = 0;
    for (const auto& event : events) {
        if (scheduleEvent(event)) ++accepted;
    }
    return accepted;
}

// Takes at most one event per call, so two threads scheduling at once may each hand over the event
// the other queued.
void ReportScheduler::dispatchNext() {
    std::shared_ptr<ReportEvent> event;
    std::shared_ptr<ReportSchedulerCallback> callback;
    {
        std::lock_guard lock(mutex_);
        if (!isRunning_ || highPriorityQueue_.empty()) return;
        event = std::move(highPriorityQueue_.front());
        highPriorityQueue_.erase(highPriorityQueue_.begin());
        ++processedCount_;
        // Locking the weak pointer yields an owning one, which keeps the receiver alive through
        // the unlocked call below.
        callback = callback_.lock();
    }
    // Set before the callback runs, so the receiver already sees the new status.
    event->setStatus(ReportEventStatus::processing);
    if (callback != nullptr) callback->onEventProcessing(event);
}

void ReportScheduler::clearAllPendingTasks() {
    std::lock_guard lock(mutex_);
    highPriorityQueue_.clear();
    mediumPriorityQueue_.clear();
    lowPriorityQueue_.clear();
    batchQueue_.clear();
}

ReportScheduler::ReportSchedulerStats ReportScheduler::getStats() const {
    // One lock around all the reads keeps the counters and queue sizes consistent with each other.
    std::lock_guard lock(mutex_);
    return ReportSchedulerStats{.scheduledCount = scheduledCount_,
                                .processedCount = processedCount_,
                                .highPriorityQueueSize = highPriorityQueue_.size(),
                                .mediumPriorityQueueSize = mediumPriorityQueue_.size(),
                                .lowPriorityQueueSize = lowPriorityQueue_.size(),
                                .isRunning = isRunning_};
}

void ReportScheduler::enqueueBatchForTesting(const std::vector<std::shared_ptr<ReportEvent>>& events) {
    std::vector<std::shared_ptr<ReportEvent>> batch;
    std::shared_ptr<ReportSchedulerCallback> callback;
    {
        std::lock_guard lock(mutex_);
        for (const auto& event : events) {
            if (event != nullptr) batchQueue_.push_back(event);
        }
        callback = callback_.lock();
        const std::int64_t batchSize = configManager_->getBatchSize();
        if (batchSize >= 1 && batchQueue_.size() >= static_cast<std::uint64_t>(batchSize)) {
            const auto end = batchQueue_.begin() + static_cast<std::ptrdiff_t>(batchSize);
            // Moving leaves null pointers in the front slots, so the erase must follow under the
            // same lock or a later batch would pick them up.
            batch.assign(std::make_move_iterator(batchQueue_.begin()), std::make_move_iterator(end));
            batchQueue_.erase(batchQueue_.begin(), end);
        }
    }
    if (!batch.empty() && callback != nullptr) callback->onBatchProcessing(batch);
}

}  // namespace qor
