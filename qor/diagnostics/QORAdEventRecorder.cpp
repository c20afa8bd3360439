/*
 * Keeps bounded lists of recent trace events and errors behind one mutex. Recording appends at the
 * back and drops from the front, so the lists stay in arrival order and a snapshot can copy their
 * tails. The enabled flag is atomic so that a disabled recorder can turn events away before
 * building or locking anything, but the check that decides is the one made under the lock.
 */
#include "qor/diagnostics/QORAdEventRecorder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "qor/platform/runtime/Once.h"

namespace qor {
namespace {

// Copies the tail in its existing order. Asking for 30 of 10 entries gives 10, so the iterator
// never moves before the beginning. Callers must hold the lock that guards the list.
template <class T>
std::vector<T> lastEntries(const std::deque<T>& list, std::size_t count) {
    const auto n = std::min(count, list.size());
    return std::vector<T>(list.end() - static_cast<std::ptrdiff_t>(n), list.end());
}

}  // namespace

QORAdEventRecorder& QORAdEventRecorder::shared() { return platform::processSingleton<QORAdEventRecorder>(); }

void QORAdEventRecorder::configure(bool enabled, std::int64_t maxEventCount, std::int64_t maxErrorCount) {
    std::lock_guard lock(mutex_);
    enabled_.store(enabled, std::memory_order_release);
    // The floor is applied while the value is still signed; a negative limit cast first would
    // become a huge size.
    maxEventCount_ = static_cast<std::size_t>(std::max(maxEventCount, kMinEventCount));
    maxErrorCount_ = static_cast<std::size_t>(std::max(maxErrorCount, kMinErrorCount));
    if (!enabled) {
        totalRecorded_ = 0;
        events_.clear();
        errors_.clear();
    }
}

bool QORAdEventRecorder::isEnabled() const { return enabled_.load(std::memory_order_acquire); }

void QORAdEventRecorder::record(const QORAdTraceEvent& event) {
    if (!isEnabled()) return;
    // Wraps the plain event in the shared record form, then leaves counting and trimming to the
    // overload below. The early check above avoids these two allocations while disabled.
    record(std::make_shared<const QORAdTraceRecord>(QORAdTraceRecord{
        .identity = std::make_shared<const QORAdTraceIdentity>(QORAdTraceIdentity{.traceId = event.traceId,
                                                                                  .requestId = event.requestId,
                                                                                  .adType = event.adType,
                                                                                  .placementId = event.placementId}),
        .stage = event.stage,
        .timestamp = event.timestamp,
        .detail = event.detail}));
}

void QORAdEventRecorder::record(std::shared_ptr<const QORAdTraceRecord> event) {
    if (!event) return;
    std::lock_guard lock(mutex_);
    // Checked again because configure may have switched recording off before the lock was taken;
    // without this an event could land in a list just cleared. Relaxed order is enough, as the
    // mutex orders the writes.
    if (!enabled_.load(std::memory_order_relaxed)) return;
    // Stops at the largest value, since signed overflow is undefined. The count covers events that
    // have since been dropped.
    if (totalRecorded_ < std::numeric_limits<std::int64_t>::max()) ++totalRecorded_;
    events_.push_back(std::move(event));
    while (events_.size() > maxEventCount_) events_.pop_front();
}

void QORAdEventRecorder::record(const QORError& error) {
    std::lock_guard lock(mutex_);
    if (!enabled_.load(std::memory_order_relaxed)) return;
    errors_.push_back(error);
    while (errors_.size() > maxErrorCount_) errors_.pop_front();
}

QORAdEventRecorderSnapshot QORAdEventRecorder::snapshot(std::int64_t limit) const {
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    QORAdEventRecorderSnapshot snapshot;
    std::vector<std::shared_ptr<const QORAdTraceRecord>> events;
    {
        // One lock covers the count and both lists, so they describe the same moment. Events are
        // copied as pointers, which keeps this section short.
        std::lock_guard lock(mutex_);
        snapshot.totalRecorded = totalRecorded_;
        events = lastEntries(events_, n);
        snapshot.recentErrors = lastEntries(errors_, n);
    }
    // The events are immutable once recorded: read outside the lock.
    snapshot.recentEvents.reserve(events.size());
    for (const auto& event : events) snapshot.recentEvents.push_back(event->event());
    return snapshot;
}

}  // namespace qor
