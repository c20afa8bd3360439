// Internal: a minimum time between two allowed clicks of one display.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qor/platform/runtime/Date.h"

namespace qor {

// A minimum time between two allowed clicks of one display session. One per shown ad; callable from any thread.
class QORActionThrottle {
public:
    // Seconds.
    explicit QORActionThrottle(double clickInterval);
    QORActionThrottle(const QORActionThrottle&) = delete;
    QORActionThrottle& operator=(const QORActionThrottle&) = delete;

    double clickInterval() const { return clickInterval_; }

    // Whether the click may go on. The override (seconds) replaces the interval for this call; a negative one
    // counts as 0. Only an allowed click moves the stored time, so refused clicks do not extend the wait; a date
    // earlier than the stored one is refused.
    bool shouldAllowClick(std::string_view sessionId, platform::Date now,
                          std::optional<double> clickIntervalOverride = std::nullopt);
    // Forgets every stored time.
    void reset();

private:
    const double clickInterval_;
    std::mutex mutex_;
    // "<session id>#click" -> the last allowed click.
    std::unordered_map<std::string, platform::Date> lastActionAt_;
};

}  // namespace qor
