/*
 * Keeps the last allowed click per session and refuses a click that follows too soon. Check and
 * update happen under one lock, so two simultaneous clicks cannot both pass.
 */
#include "qor/display/QORActionThrottle.h"

namespace qor {

QORActionThrottle::QORActionThrottle(double clickInterval) : clickInterval_(clickInterval) {}

bool QORActionThrottle::shouldAllowClick(std::string_view sessionId, platform::Date now,
                                         std::optional<double> clickIntervalOverride) {
    std::string key;
    key.reserve(sessionId.size() + 6);
    key.append(sessionId).append("#click");
    double interval = clickIntervalOverride.value_or(clickInterval_);
    std::lock_guard guard(mutex_);
    if (const auto it = lastActionAt_.find(key); it != lastActionAt_.end()) {
        // Written as a negated comparison because comparisons with NaN are false; `interval <= 0`
        // would let NaN through.
        if (!(interval > 0)) interval = 0;  // negative and NaN intervals count as none
        if (now.timeIntervalSince(it->second) < interval) return false;
        it->second = now;
        return true;
    }
    lastActionAt_.emplace(std::move(key), now);
    return true;
}

void QORActionThrottle::reset() {
    std::unordered_map<std::string, platform::Date> forgotten;
    {
        // Only the swap needs the lock; the old entries are destroyed after it is released.
        std::lock_guard guard(mutex_);
        forgotten.swap(lastActionAt_);
    }
}

}  // namespace qor
