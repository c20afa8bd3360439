// Internal: a media player on the runtime clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "qor/platform/runtime/KeyValueObservation.h"

namespace qor::platform {
class DispatchQueue;
}

namespace qor::platform::media {

class PlayerItem;

// A media player on the runtime clock. Playing moves the current time one second per second of the clock while
// the time control status is playing (real time on the system clock; frames are decoded when a player layer is
// drawn, see PlayerLayer); it waits (status waitingToPlayAtSpecifiedRate) while the
// item is not ready, during a scripted stall, while the media played as it arrives has not come beyond the current
// time (it plays on once more has), and at the end when the action at the end is none. Reaching the
// end posts the item's did-play-to-end notification once (again only after the time moved back and reached
// it anew) and, with the default action, pauses. Scripted platform pauses stop it by themselves. The first
// frame of an item comes its scripted delay after the item first plays (see PlayerLayer).
//
// Everything the clock brings about happens on the main queue. Periodic time observers run on the queue they
// name, at every multiple of their interval that the time passes while playing (not at the end itself); key-value
// observers run where the item's script says. Methods may be called from any thread.
class Player : public std::enable_shared_from_this<Player> {
    struct Key {};

public:
    enum class TimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };
    enum class ActionAtItemEnd { pause, none };

    static std::shared_ptr<Player> make(std::shared_ptr<PlayerItem> item = nullptr);
    explicit Player(Key);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    std::shared_ptr<PlayerItem> currentItem() const;
    // The item starts loading when first given to a player; it belongs to the last player given it.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    // Asks for playback at rate 1 / at rate 0.
    void play();
    void pause();
    double rate() const;
    TimeControlStatus timeControlStatus() const;

    bool isMuted() const;
    void setMuted(bool muted);
    ActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(ActionAtItemEnd action);

    // Seconds into the current item.
    double currentTime() const;
    // Moves to `seconds` (NaN is ignored), clamped to the item's known duration.
    void seek(double seconds);

    // Calls `handler` with the current time on `queue` at every `intervalSeconds` of playback (at least 1 ms;
    // an interval that is not a positive number registers nothing). Ending the observation removes it.
    KeyValueObservation addPeriodicTimeObserver(double intervalSeconds, std::shared_ptr<DispatchQueue> queue,
                                                std::function<void(double seconds)> handler);
    KeyValueObservation observeTimeControlStatus(std::function<void(const TimeControlStatus&)> handler,
                                                 ObservingOptions options = ObservingOptions::newValues);
    KeyValueObservation observeRate(std::function<void(const double&)> handler,
                                    ObservingOptions options = ObservingOptions::newValues);

    // Whether the current item has a frame ready for display: what player layers show.
    bool hasFrameForDisplay() const;
    KeyValueObservation observeFrameForDisplay(std::function<void(const bool&)> handler,
                                               ObservingOptions options = ObservingOptions::newValues);

private:
    friend class PlayerItem;
    struct State;
    struct Event;
    using Effects = std::vector<std::function<void()>>;

    // The item became ready or failed at `at` on the clock.
    void itemDidFinishLoading(const PlayerItem& item, std::int64_t at);
    void wakeUp();
    // Ends a wait for media still arriving once more than the current time has come.
    void resumeIfArrived(std::int64_t uptime, Effects& effects);
    // Brings the player up to the clock, applies `body` (time, effects) and reschedules, under the lock; then
    // runs the effects.
    template <class F>
    void change(F&& body);

    // All below run under mutex_ and queue what must happen after it is released.
    std::int64_t now() const;
    std::int64_t positionAt(std::int64_t uptime) const;
    std::optional<Event> nextEvent() const;
    void process(std::int64_t uptime, Effects& effects);
    void handle(const Event& event, Effects& effects);
    void updateStatus(std::int64_t uptime, Effects& effects);
    void setRate(double rate, Effects& effects);
    void setFrameForDisplay(bool shown, Effects& effects);
    void restartTicks();
    void reschedule();
    template <class T>
    void announce(ObserverList<T>& list, const T& value, Effects& effects);

    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

const char* toString(Player::TimeControlStatus status);

}  // namespace qor::platform::media
