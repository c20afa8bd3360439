// Internal: lets each tracking event of an ad through once within a window.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "qor/base/QORTrackingEvent.h"
#include "qor/platform/runtime/Date.h"
#include "qor/reporting/QORTrackingContext.h"

namespace qor {

// Lets each tracking event of an ad through once within a time window. The key is the trace id and bid id (or
// "noBid") with the event's name; both deep-link outcomes share one key, so only the first of them is fired.
// Keys are remembered from the call that lets them through until a later call finds them older than its window
// (an age equal to the window is still a duplicate) or until more than maxKeys are held (oldest first out); a
// repeated event does not refresh its key. Nothing is persisted. Thread-safe: the check and the insertion of one
// call happen under one lock, so of two concurrent calls for one key exactly one is let through.
class QORTrackingDeduplicator {
public:
    using NowProvider = std::function<platform::Date()>;

    // ttl in seconds, at least 1; maxKeys at least 1.
    QORTrackingDeduplicator(double ttl, std::int64_t maxKeys, NowProvider nowProvider);

    // True when the event is to be fired now (its key is then remembered); false for a duplicate within the
    // window. `ttlOverride` replaces the default window for this call, and applies to every remembered key.
    bool shouldTrack(QORTrackingEvent event, const QORTrackingContext& context,
                     std::optional<double> ttlOverride = std::nullopt);

    double ttl() const { return ttl_; }
    std::int64_t maxKeys() const { return maxKeys_; }

    static std::string key(QORTrackingEvent event, const QORTrackingContext& context);

private:
    void expireLocked(platform::Date now, double window);
    void evictLocked();

    const double ttl_;
    const std::int64_t maxKeys_;
    const NowProvider nowProvider_;

    std::mutex mutex_;
    std::unordered_map<std::string, platform::Date> seenAt_;
    std::deque<std::string> insertionOrder_;
};

}  // namespace qor
