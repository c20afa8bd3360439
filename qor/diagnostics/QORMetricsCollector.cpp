#include "qor/diagnostics/QORMetricsCollector.h"

#include <limits>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Once.h"

namespace qor {
namespace {

std::map<QORMetricKey, std::int64_t> zeroCounters() {
    std::map<QORMetricKey, std::int64_t> counters;
    for (auto key : allCases<QORMetricKey>()) counters.emplace(key, 0);
    return counters;
}

}  // namespace

std::int64_t QORMetricsSnapshot::valueFor(QORMetricKey key) const {
    const auto it = counters.find(key);
    return it == counters.end() ? 0 : it->second;
}

QORMetricsCollector::QORMetricsCollector() : counters_(zeroCounters()) {}

QORMetricsCollector& QORMetricsCollector::shared() { return platform::processSingleton<QORMetricsCollector>(); }

void QORMetricsCollector::increment(QORMetricKey key, std::int64_t amount) {
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    auto& count = counters_[key];
    std::int64_t sum = 0;
    if (__builtin_add_overflow(count, amount, &sum)) {
        sum = amount > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    count = sum < 1 ? 0 : sum;
}

void QORMetricsCollector::reset() {
    std::lock_guard lock(mutex_);
    counters_ = zeroCounters();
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
    std::lock_guard lock(mutex_);
    return QORMetricsSnapshot{now, counters_};
}

}  // namespace qor
