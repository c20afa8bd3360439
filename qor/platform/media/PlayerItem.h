#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "qor/platform/media/MediaError.h"
#include "qor/platform/media/MediaScript.h"
#include "qor/platform/runtime/KeyValueObservation.h"
#include "qor/platform/url/URL.h"

namespace qor::platform::media {

class Player;

// One piece of media to play, from a file or a remote URL, simulated by the URL's script (taken when the item
// is made). It starts loading when it is first given to a player and then becomes ready to play, or fails with
// a description, after the scripted delay; its duration is NaN until it is ready (and may be infinite).
// Status and duration can be observed; observers run where the script says (see ObserverThread).
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
    struct Key {};

public:
    enum class Status { unknown, readyToPlay, failed };

    // Posted on the default notification centre, with the item as sender, each time playback reaches its end.
    static constexpr const char* didPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

    static std::shared_ptr<PlayerItem> make(URL url);
    PlayerItem(Key, URL url, MediaScript script);
    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const URL& url() const { return url_; }
    const MediaScript& script() const { return script_; }

    Status status() const;
    // Set once the item failed.
    std::optional<MediaError> error() const;
    double duration() const;

    KeyValueObservation observeStatus(std::function<void(const Status&)> handler,
                                      ObservingOptions options = ObservingOptions::newValues);
    KeyValueObservation observeDuration(std::function<void(const double&)> handler,
                                        ObservingOptions options = ObservingOptions::newValues);

private:
    friend class Player;
    // The item now belongs to `owner`, which hears when it is ready or failed; the first call starts loading.
    void attach(const std::shared_ptr<Player>& owner);
    void detach(const Player& owner);
    // At `readyAt` on the clock (its job may run later, when the main queue gets to it).
    void finishLoading(std::int64_t readyAt);

    const URL url_;
    const MediaScript script_;
    mutable std::mutex mutex_;
    Status status_ = Status::unknown;
    std::optional<MediaError> error_;
    double duration_;
    bool loading_ = false;
    std::weak_ptr<Player> owner_;
    ObserverList<Status> statusObservers_;
    ObserverList<double> durationObservers_;
};

const char* toString(PlayerItem::Status status);

}  // namespace qor::platform::media
