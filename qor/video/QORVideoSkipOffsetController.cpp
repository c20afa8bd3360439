/*
 * Decides whether a video ad may be skipped and how many whole seconds remain. configure() starts
 * a new count, recordElapsed() moves the position forward, and the two queries read both fields
 * without changing them.
 */
#include "qor/video/QORVideoSkipOffsetController.h"

#include <algorithm>
#include <cmath>

namespace qor {

void QORVideoSkipOffsetController::reset() {
    skipAfterSeconds.reset();
    elapsedSeconds = 0;
}

void QORVideoSkipOffsetController::configure(std::optional<std::int64_t> offset) {
    skipAfterSeconds = offset ? std::optional<std::int64_t>(std::max<std::int64_t>(*offset, 0)) : std::nullopt;
    elapsedSeconds = 0;
}

void QORVideoSkipOffsetController::recordElapsed(double seconds) {
    // An infinity let through would stay the maximum and unlock the skip.
    if (!std::isfinite(seconds) || seconds < 0) return;
    elapsedSeconds = std::max(elapsedSeconds, seconds);
}

bool QORVideoSkipOffsetController::canSkip() const {
    return !skipAfterSeconds || elapsedSeconds >= static_cast<double>(*skipAfterSeconds);
}

std::int64_t QORVideoSkipOffsetController::remainingSeconds() const {
    if (!skipAfterSeconds) return 0;
    // Rounded up, so 0 is not shown early: offset 5 at 4.2 gives ceil(0.8) = 1.
    double r = std::ceil(static_cast<double>(*skipAfterSeconds) - elapsedSeconds);
    if (std::isnan(r) || r < 0) r = 0;
    // Beyond 2^53 a double no longer counts whole seconds; the offset itself is the honest answer there.
    constexpr double kExact = 9007199254740992.0;
    if (!std::isfinite(r) || r > kExact) return *skipAfterSeconds;
    return static_cast<std::int64_t>(r);
}

}  // namespace qor
