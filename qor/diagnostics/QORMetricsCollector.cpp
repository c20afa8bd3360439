/*
 * Counts events in a fixed array, using the key's number as the slot. One mutex guards both the
 * counts and the switch, so an increment tests the switch and changes its count in a single step.
 */
#include "qor/diagnostics/QORMetricsCollector.h"

#include <limits>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Once.h"

namespace qor {
std::int64_t QORMetricsSnapshot::valueFor(QORMetricKey key) const {
    const auto it = counters.find(key);
    return it == counters.end() ? 0 : it->second;
}

QORMetricsCollector::QORMetricsCollector() = default;

QORMetricsCollector& QORMetricsCollector::shared() { return platform::processSingleton<QORMetricsCollector>(); }

void QORMetricsCollector::increment(QORMetricKey key, std::int64_t amount) {
    const auto index = static_cast<std::size_t>(key);
    if (index >= counters_.size()) return;
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    std::int64_t& count = counters_[index];
    std::int64_t sum = 0;
    // The builtin reports overflow instead of wrapping: the int64 maximum plus 1 stays at the
    // maximum.
    if (__builtin_add_overflow(count, amount, &sum)) {
        sum = amount > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    // A count of 3 with an amount of -5 gives -2, stored as 0.
    count = sum < 1 ? 0 : sum;
}

void QORMetricsCollector::reset() {
    std::lock_guard lock(mutex_);
    counters_.fill(0);
}

void QORMetricsCollector::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

bool QORMetricsCollector::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

QORMetricsSnapshot QORMetricsCollector::snapshot() const {
    const auto now = platform::Clock::current()->now();
    // Only the array copy happens under the lock; building the map allocates, and would keep
    // increments waiting.
    decltype(counters_) counters;
    {
        std::lock_guard lock(mutex_);
        counters = counters_;
    }
    QORMetricsSnapshot snapshot{now, {}};
    for (const auto key : allCases<QORMetricKey>()) {
        snapshot.counters.emplace(key, counters[static_cast<std::size_t>(key)]);
    }
    return snapshot;
}

}  // namespace qor
