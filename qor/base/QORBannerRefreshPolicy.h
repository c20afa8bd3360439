#pragma once

#include <cstdint>
#include <optional>

namespace qor {

// When a shown banner replaces its ad: every `interval` seconds, never sooner than `minInterval`, at most
// `maxRefreshPerSession` times (no limit when absent).
struct QORBannerRefreshPolicy {
    bool isEnabled = true;
    double interval = 30.0;
    double minInterval = 5.0;
    std::optional<std::int64_t> maxRefreshPerSession;

    bool operator==(const QORBannerRefreshPolicy&) const = default;
};

}  // namespace qor
