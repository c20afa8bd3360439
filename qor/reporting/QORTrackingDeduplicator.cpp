/*
 * Decides whether a tracking event may fire by looking its text key up among the times at which
 * earlier keys were let through. A call drops keys older than its window, then tests, stores and
 * trims under one mutex. The map holds the times and the deque the insertion order, so both must
 * hold the same keys.
 */
#include "qor/reporting/QORTrackingDeduplicator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qor/base/EnumNames.h"

namespace qor {

namespace {

// The window is never below a second; NaN counts as the minimum too.
double atLeastOneSecond(double seconds) { return std::isnan(seconds) ? 1.0 : std::max(seconds, 1.0); }

}  // namespace

QORTrackingDeduplicator::QORTrackingDeduplicator(double ttl, std::int64_t maxKeys, NowProvider nowProvider)
    : ttl_(atLeastOneSecond(ttl)), maxKeys_(maxKeys < 2 ? 1 : maxKeys), nowProvider_(std::move(nowProvider)) {}

std::string QORTrackingDeduplicator::key(QORTrackingEvent event, const QORTrackingContext& context) {
    std::string base = context.traceId + ":" + context.bidId.value_or("noBid");
    if (event == QORTrackingEvent::deepSuccess || event == QORTrackingEvent::deepFail) {
        return "deepResult:" + base;
    }
    return "event:" + base + ":" + std::string(toString(event));
}

bool QORTrackingDeduplicator::shouldTrack(QORTrackingEvent event, const QORTrackingContext& context,
                                          std::optional<double> ttlOverride) {
    const platform::Date now = nowProvider_();
    const double window = atLeastOneSecond(ttlOverride.value_or(ttl_));
    std::string eventKey = key(event, context);

    std::lock_guard lock(mutex_);
    // Expiry comes before the lookup; otherwise a key past its window would still block its event.
    expireLocked(now, window);
    if (seenAt_.contains(eventKey)) return false;
    seenAt_.emplace(eventKey, now);
    insertionOrder_.push_back(std::move(eventKey));
    // Trimming after the insertion cannot drop the new key, since maxKeys_ is at least 1.
    evictLocked();
    return true;
}

void QORTrackingDeduplicator::expireLocked(platform::Date now, double window) {
    std::erase_if(insertionOrder_, [&](const std::string& key) {
        // The result is used unchecked: every queued key is also in the map.
        const auto it = seenAt_.find(key);
        if (now.timeIntervalSince(it->second) <= window) return false;
        seenAt_.erase(it);
        return true;
    });
}

void QORTrackingDeduplicator::evictLocked() {
    while (static_cast<std::int64_t>(seenAt_.size()) > maxKeys_ && !insertionOrder_.empty()) {
        seenAt_.erase(insertionOrder_.front());
        insertionOrder_.pop_front();
    }
}

}  // namespace qor
