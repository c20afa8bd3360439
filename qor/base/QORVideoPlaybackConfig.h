// Public: how a video ad plays by default.
#pragma once

namespace qor {

// How a video ad plays by default: on its own, muted, resuming when it comes back into view, and only once it
// has been seen.
struct QORVideoPlaybackConfig {
    bool autoplayEnabled = true;
    bool initialMuted = true;
    bool resumeWhenVisible = true;
    bool autoplayRequiresExposure = true;

    bool operator==(const QORVideoPlaybackConfig&) const = default;
};

}  // namespace qor
