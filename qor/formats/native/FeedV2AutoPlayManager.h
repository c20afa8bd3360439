// Internal: when a feed video may play.
#pragma once

namespace qor {

// When a feed video may play: auto-play on, the feed at rest, and at least half of the cell visible.
class FeedV2AutoPlayManager {
public:
    static constexpr float visibleThreshold = 0.5f;

    FeedV2AutoPlayManager() = delete;

    // A ratio that is not a number never plays.
    static constexpr bool shouldPlay(float visibleRatio, bool isScrolling, bool autoPlayEnabled) {
        return autoPlayEnabled && !isScrolling && visibleRatio >= visibleThreshold;
    }
};

}  // namespace qor
