// Internal: the quartile events of one playback already emitted.
#pragma once

#include <set>
#include <vector>

#include "qor/reporting/QORVideoEvent.h"

namespace qor {

// The quartile events of one playback already emitted, so that each comes at most once.
struct QORVASTQuartileTracker {
    std::set<QORVideoEvent> emitted;

    // The quartiles a position reaches for the first time, in order; several at once after a jump. Nothing for a
    // time that is not finite or negative, or a duration that is not finite and positive.
    std::vector<QORVideoEvent> newQuartiles(double elapsedSeconds, double durationSeconds);
};

}  // namespace qor
