// Internal: the view the SDK's videos play in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "qor/diagnostics/QORError.h"
#include "qor/platform/app/NotificationCenter.h"
#include "qor/platform/media/PlayerLayer.h"
#include "qor/platform/runtime/KeyValueObservation.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/url/URL.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/video/QORVASTQuartileTracker.h"
#include "qor/video/QORVideoFirstFrameTimeoutController.h"

namespace qor {

namespace platform::media {
class ArrivingMedia;
class Player;
class PlayerItem;
}  // namespace platform::media

class QORVideoCacheRequest;
class QORVideoDiskCache;

// The view the SDK's videos play in: wraps the platform player, item and player layer (its own layer) and turns
// their notifications into callbacks — ready, started, paused, completed, failed, progress — and the VAST events
// only a player sees (quartiles, mute and unmute, owner pauses and resumes, one error per load). Media that is not
// ready within 15 s of the load, or ready media whose first frame does not come within 15 s of play(), fails the
// load. A failed load is over at once, as after reset(): its player is stopped and released, and the owner hears
// that one failure and nothing of the load after it. Every load carries a token; answers of an earlier load are
// dropped. Main thread; callbacks run there.
//
// Every load asks the video disk cache first and plays what it hands back: a verified local copy (the one fetch
// of the video, shared with whoever else shows it) or the remote URL when the cache keeps none. A fetch that
// failed fails the load without a fetch of its own; a local copy that does not decode fails the load, and the
// cache drops it and remembers the failure, so the same bytes are not fetched again to fail again.
class QORVideoPlayerView final : public platform::ui::View {
public:
    static constexpr double firstFrameTimeoutSeconds = 15;
    static constexpr double progressIntervalSeconds = 0.25;

    explicit QORVideoPlayerView(const platform::ui::Rect& frame = {});
    ~QORVideoPlayerView() override;

    std::function<void()> onReadyToPlay;
    // The first playing state since the load or the last seekToStart.
    std::function<void()> onPlayStarted;
    std::function<void()> onPlayPaused;
    std::function<void()> onPlayCompleted;
    std::function<void(const QORError&)> onFailed;
    // Elapsed and duration seconds; the duration may be NaN while unknown.
    std::function<void(double, double)> onPlaybackProgress;
    std::function<void(QORVideoEvent)> onVASTTrackingEvent;

    // Starts a new load (ending the current one); returns at once, and never fails by itself.
    void load(const platform::URL& url, bool muted);
    void play();
    void pause();
    void setMuted(bool muted);
    void seekToStart();
    // Ends the current load completely; the callbacks stay.
    void reset();

    platform::media::VideoGravity videoGravity() const { return videoGravity_; }
    // Also applied to the layer at once.
    void setVideoGravity(platform::media::VideoGravity gravity);
    platform::media::PlayerLayer& playerLayer() const;
    const std::shared_ptr<platform::media::Player>& player() const { return player_; }
    // The current clip's picture size in pixels once ready; zero before, after a reset and for scripted media.
    platform::ui::Size presentationSize() const;
    bool isPlayRequested() const { return playRequested_; }
    // The cache loads ask; the process-wide one unless set.
    void setVideoCache(std::shared_ptr<QORVideoDiskCache> cache) { videoCache_ = std::move(cache); }

private:
    void startPlayback(const platform::URL& url, bool muted, platform::Uuid token,
                       const std::shared_ptr<platform::media::ArrivingMedia>& arriving);
    void tearDownPlayer();
    void itemReady(const platform::Uuid& token, const std::weak_ptr<platform::media::PlayerItem>& item);
    // `undecodedDownload`: the item played the cache's download as it arrived, and its bytes did not decode.
    void itemFailed(const platform::Uuid& token, const std::weak_ptr<platform::media::PlayerItem>& item,
                    const platform::URL& playedURL, const QORError& error, bool undecodedDownload);
    void failLoad(const QORError& error);
    QORVideoDiskCache& videoCache();
    void timeControlChanged(const std::weak_ptr<platform::media::Player>& player, int status);
    void progress(double seconds);
    void reachedEnd(const platform::Uuid& token, const std::weak_ptr<platform::media::PlayerItem>& item);
    void armFirstFrameTimeout();
    void disarmFirstFrameTimeout();
    void firstFrameTimedOut(const platform::Uuid& token);
    void writeFirstFrameMetric(const char* outcome);
    void emitError();
    void emit(QORVideoEvent event);
    std::weak_ptr<QORVideoPlayerView> weakSelf();

    std::shared_ptr<platform::media::Player> player_;
    std::shared_ptr<platform::media::PlayerItem> playerItem_;
    platform::KeyValueObservation itemStatusObserver_;
    platform::KeyValueObservation timeControlObserver_;
    platform::KeyValueObservation readyForDisplayObserver_;
    std::optional<platform::NotificationToken> endObserver_;
    platform::KeyValueObservation periodicTimeObserver_;
    bool didNotifyPlayStart_ = false;
    bool didNotifyPlaybackError_ = false;
    bool pauseEventPending_ = false;
    QORVASTQuartileTracker quartileTracker_;
    std::optional<std::int64_t> videoLoadStartedAtNanoseconds_;
    bool didLogFirstFrameMetric_ = false;
    std::optional<platform::Uuid> videoMetricToken_;
    QORVideoFirstFrameTimeoutController firstFrameTimeoutController_;
    bool isFirstFrameTimeoutScheduled_ = false;
    std::optional<platform::URL> videoSourceURL_;
    std::shared_ptr<QORVideoDiskCache> videoCache_;
    std::shared_ptr<QORVideoCacheRequest> videoCacheRequest_;
    // The current item became ready to play.
    bool mediaReady_ = false;
    bool playRequested_ = false;
    platform::media::VideoGravity videoGravity_ = platform::media::VideoGravity::resizeAspect;
};

}  // namespace qor
