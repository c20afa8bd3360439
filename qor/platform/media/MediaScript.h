// Internal: how the simulated platform plays one URL.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor::platform::ui {
class Image;
}

namespace qor::platform::media {

// Where key-value observers of players, items and player layers run: on the thread that makes the change
// (the caller's for play, pause and the like; the main thread for everything the clock brings about), or on a
// background thread, one change after the other, as the platform is free to do.
enum class ObserverThread { changingThread, background };

// How the simulated platform plays one URL: what happens on the clock, in seconds.
struct MediaScript {
    // Something that holds playback up for a while: at a position of the media, for a time on the clock
    // while playback is wanted.
    struct Stall {
        double atSeconds = 0;
        double forSeconds = 0;
        bool operator==(const Stall&) const = default;
    };

    // From the item's attachment to a player until it is ready to play (or fails); infinity: never.
    double readyAfterSeconds = 0.1;
    // When set, the item fails with this description instead of becoming ready.
    std::optional<std::string> failure;
    // Known once ready: NaN keeps it unknown, infinity is a live stream that never ends.
    double durationSeconds = 15;
    // From the moment the item first plays until its first frame is ready for display; none: never.
    std::optional<double> firstFrameAfterSeconds = 0.05;
    std::vector<Stall> stalls;
    // Positions at which the platform pauses the player by itself (an interruption).
    std::vector<double> platformPausesAtSeconds;
    ObserverThread observerThread = ObserverThread::changingThread;
    // What an image generator takes from this media at any time; none: taking a frame fails.
    std::shared_ptr<const ui::Image> stillImage;

    // An item that fails with `description` after `afterSeconds`.
    static MediaScript failing(std::string description, double afterSeconds = 0.1) {
        MediaScript script;
        script.failure = std::move(description);
        script.readyAfterSeconds = afterSeconds;
        return script;
    }
};

}  // namespace qor::platform::media
