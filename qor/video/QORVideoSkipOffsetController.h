// Public: when a video ad may be skipped.
#pragma once

#include <cstdint>
#include <optional>

namespace qor {

// When a video ad may be skipped: the offset in whole seconds (none: at once) against the furthest position
// seen, so a seek back or a replay never makes an ad unskippable again.
struct QORVideoSkipOffsetController {
    std::optional<std::int64_t> skipAfterSeconds;
    double elapsedSeconds = 0;

    void reset();
    // A negative offset counts as 0.
    void configure(std::optional<std::int64_t> skipAfterSeconds);
    // Positions that are not finite or are negative are ignored.
    void recordElapsed(double seconds);
    bool canSkip() const;
    std::int64_t remainingSeconds() const;

    bool operator==(const QORVideoSkipOffsetController&) const = default;
};

}  // namespace qor
