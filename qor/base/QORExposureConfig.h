// Public: when a shown ad counts as exposed.
#pragma once

namespace qor {

// When a shown ad counts as exposed: the share of its area that must be visible, for how long, how often that
// is sampled, the lowest alpha that counts as visible, and whether tracking starts at once. The caller that
// binds or shows an ad supplies every value.
struct QORExposureConfig {
    double visibleRatioThreshold = 0;
    // Seconds.
    double minimumVisibleDuration = 0;
    // Seconds.
    double checkInterval = 0;
    double minimumAlpha = 0;
    bool autoStart = false;

    bool operator==(const QORExposureConfig&) const = default;
};

}  // namespace qor
