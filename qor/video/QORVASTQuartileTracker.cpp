/*
 * Turns a playback position into a share of the duration and returns the quartile events that
 * share has reached and the emitted set does not yet hold.
 */
#include "qor/video/QORVASTQuartileTracker.h"

#include <algorithm>
#include <cmath>

namespace qor {

std::vector<QORVideoEvent> QORVASTQuartileTracker::newQuartiles(double elapsed, double duration) {
    if (!std::isfinite(elapsed) || elapsed < 0 || !std::isfinite(duration) || !(duration > 0)) return {};
    const double progress = std::clamp(elapsed / duration, 0.0, 1.0);
    struct Threshold {
        double at;
        QORVideoEvent event;
    };
    static constexpr Threshold thresholds[] = {
        {0.25, QORVideoEvent::firstQuartile}, {0.5, QORVideoEvent::midpoint}, {0.75, QORVideoEvent::thirdQuartile}};
    std::vector<QORVideoEvent> reached;
    for (const Threshold& t : thresholds) {
        // The threshold must be tested first: inserting an event before it is reached would
        // suppress it for good.
        if (progress >= t.at && emitted.insert(t.event).second) reached.push_back(t.event);
    }
    return reached;
}

}  // namespace qor
