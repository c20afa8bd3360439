// Public: when a shown banner replaces its ad.
#pragma once

#include <cstdint>
#include <optional>

namespace qor {

// When a shown banner replaces its ad: every `interval` seconds, at most `maxRefreshPerSession` times per start
// of its refresh timer (no limit when absent). The constructor keeps `minInterval` at 1 s or more and `interval`
// at `minInterval` or more (NaN becomes the bound); the fields store what they are given, unchecked.
struct QORBannerRefreshPolicy {
    bool isEnabled = true;
    double interval = 30.0;
    double minInterval = 5.0;
    std::optional<std::int64_t> maxRefreshPerSession;

    // The SDK's own default: on, every 30 s, at least 5 s, no cap.
    QORBannerRefreshPolicy() = default;
    QORBannerRefreshPolicy(bool isEnabled, double interval, double minInterval,
                           std::optional<std::int64_t> maxRefreshPerSession)
        : isEnabled(isEnabled), maxRefreshPerSession(maxRefreshPerSession) {
        // Comparisons that a NaN fails, so NaN takes the bound.
        this->minInterval = minInterval > 1.0 ? minInterval : 1.0;
        this->interval = interval >= this->minInterval ? interval : this->minInterval;
    }

    bool operator==(const QORBannerRefreshPolicy&) const = default;
};

}  // namespace qor
