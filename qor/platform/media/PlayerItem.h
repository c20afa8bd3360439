// Internal: one piece of media to play.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "qor/platform/media/MediaError.h"
#include "qor/platform/media/MediaScript.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/runtime/KeyValueObservation.h"
#include "qor/platform/ui/Rect.h"
#include "qor/platform/url/URL.h"

namespace qor::platform::media {

class ArrivingMedia;
class Player;

// One piece of media to play, from a file or a remote URL. It starts loading when it is first given to a player:
// the decoder opens the media (a remote one is fetched whole first) and the item becomes ready to play with the
// media's duration and presentation size, or fails with a description when the media cannot be opened or does
// not decode. On a manual clock loading happens at once, on the giving thread; on the system clock in the
// background. Its duration is NaN until it is ready. Media with a script of its own (MediaScriptRegistry, a test
// facility) is not decoded: the script says when it is ready or fails and with what duration, and it may be
// infinite. Status and duration can be observed; observers run where the script says (see ObserverThread), for
// decoded media on the changing thread. A remote fetch still running when the item is released or its loading is
// cancelled ends at once.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
    struct Key {};

public:
    enum class Status { unknown, readyToPlay, failed };

    // Posted on the default notification centre, with the item as sender, each time playback reaches its end.
    static constexpr const char* didPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

    static std::shared_ptr<PlayerItem> make(URL url);
    // Media of `url` still arriving through its one transfer: the decoder reads what has arrived and waits for the
    // rest; media that stops arriving fails the item, also once it is playing.
    static std::shared_ptr<PlayerItem> make(URL url, std::shared_ptr<ArrivingMedia> arriving);
    // Items of arriving media opening in the background, until their readiness or failure is on the main queue
    // (they take real time, also on a manual clock); for tests that let media settle.
    static std::size_t arrivingOpensInFlight();
    // Scripted (a script) or decoded (none).
    PlayerItem(Key, URL url, std::optional<MediaScript> script);
    ~PlayerItem();
    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    // The limits of a remote fetch of this item, set before it is given to a player; the decoder's defaults unless
    // set.
    void setRemoteLimits(const VideoDecoder::RemoteLimits& limits);
    // Ends a remote fetch in progress: the item fails with the decoder's cannotOpenDescription.
    void cancelLoading();

    const URL& url() const { return url_; }
    // Plays the bytes of its URL's one transfer as they arrive.
    bool playsArrivingMedia() const { return arriving_ != nullptr; }
    const MediaScript& script() const { return script_; }

    Status status() const;
    // Set once the item failed.
    std::optional<MediaError> error() const;
    double duration() const;
    // The decoded picture's size in pixels once ready; zero before, and for scripted media.
    ui::Size presentationSize() const;
    // The media's decoder once ready; none for scripted media.
    std::shared_ptr<VideoDecoder> decoder() const;

    KeyValueObservation observeStatus(std::function<void(const Status&)> handler,
                                      ObservingOptions options = ObservingOptions::newValues);
    KeyValueObservation observeDuration(std::function<void(const double&)> handler,
                                        ObservingOptions options = ObservingOptions::newValues);

private:
    friend class Player;
    // The item now belongs to `owner`, which hears when it is ready or failed; the first call starts loading.
    void attach(const std::shared_ptr<Player>& owner);
    void detach(const Player& owner);
    // At `readyAt` on the clock (its job may run later, when the main queue gets to it); `opened` is the
    // decoder's answer for decoded media.
    void finishLoading(std::int64_t readyAt, std::expected<std::shared_ptr<VideoDecoder>, MediaError> opened);

    // Fails a ready item whose media stopped arriving.
    void arrivingFailed();

    const URL url_;
    std::shared_ptr<ArrivingMedia> arriving_;
    const MediaScript script_;
    const bool decoded_;
    std::shared_ptr<VideoDecoder> decoder_;
    ui::Size presentationSize_{0, 0};
    mutable std::mutex mutex_;
    Status status_ = Status::unknown;
    std::optional<MediaError> error_;
    double duration_;
    bool loading_ = false;
    std::weak_ptr<Player> owner_;
    std::optional<VideoDecoder::RemoteLimits> remoteLimits_;
    std::stop_source loadingStop_;
    ObserverList<Status> statusObservers_;
    ObserverList<double> durationObservers_;
};

const char* toString(PlayerItem::Status status);

}  // namespace qor::platform::media
