// Internal: process-wide in-memory counters of the SDK's activity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "qor/diagnostics/QORMetricKey.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// A copy of the counters at one moment.
struct QORMetricsSnapshot {
    platform::Date generatedAt;
    std::map<QORMetricKey, std::int64_t> counters;

    // The count for the key, 0 when the key is absent.
    std::int64_t valueFor(QORMetricKey key) const;

    bool operator==(const QORMetricsSnapshot&) const = default;
};

// Process-wide in-memory counters of the SDK's activity; never persisted or sent. No counter is ever negative.
class QORMetricsCollector {
public:
    QORMetricsCollector();

    static QORMetricsCollector& shared();

    // Adds `amount` while enabled; a sum below 1 is stored as 0 and a sum past the int64 range saturates.
    void increment(QORMetricKey key, std::int64_t amount = 1);
    // Every counter back to 0; the switch is left as it is.
    void reset();
    void setEnabled(bool enabled);
    bool isEnabled() const;
    QORMetricsSnapshot snapshot() const;

private:
    mutable std::mutex mutex_;
    bool enabled_ = true;
    // One slot per key, in the keys' order: a count moves on every load, and a map walk touched several nodes.
    std::array<std::int64_t, EnumNames<QORMetricKey>::table.size()> counters_{};
};

}  // namespace qor
