/*
 * Runs each load as a chain of asynchronous steps. load() resets, takes a new token and asks the
 * cache; the answer leads to startPlayback(), which builds the item and player and attaches
 * observers whose notifications are queued to the main thread and become owner callbacks and VAST
 * events. Handlers for readiness, failure, state changes and the end first check that they still
 * concern the current item or player. Every load ends through reset(), also on failure and
 * destruction, so any new per-load state must be cleared there. The first-frame metric and its
 * timeout share one start time and one logged flag.
 */
#include "qor/video/QORVideoPlayerView.h"

#include <cmath>
#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/media/ArrivingMedia.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/video/QORVideoDiskCache.h"

namespace qor {

using platform::Uuid;
using platform::media::Player;
using platform::media::PlayerItem;
using platform::media::PlayerLayer;

namespace {

// Also used for failures the cache reports, so both kinds reach the owner in the same form. The
// media error's text becomes the debug description, with a fixed text when there is no error
// object.
QORError itemFailure(const std::optional<platform::media::MediaError>& error) {
    return QORError(QORErrorCode::unknown, QORErrorContext{QORErrorModule::sdk, "videoPlayerLoad"}, "未知错误",
                    error ? error->localizedDescription : "video item failed", QORErrorDomain::unknown,
                    QORErrorLevel::fatal, QORErrorStage::unknown);
}

QORError firstFrameTimeout() {
    return QORError(QORErrorCode::requestTimeout, QORErrorContext{QORErrorModule::sdk, "videoFirstFrame"}, "请求超时",
                    "video first frame timeout", QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
}

// Queues the job instead of running it in place. Observers registered with initialAndNew can fire
// during startPlayback(), and their handlers then run only after the setup there is complete.
void onMain(std::function<void()> job) { platform::DispatchQueue::main()->async(std::move(job)); }

// Whether a notification posted for `observed` is about the current object. Compared as owners, not addresses: a
// player torn down for the fallback is freed, and the next one may be built at its address.
template <class T>
bool isCurrent(const std::weak_ptr<T>& observed, const std::shared_ptr<T>& current) {
    // The null check matters: after a teardown both an expired `observed` and `current` are null
    // and would compare equal, letting a stale notification through.
    return current && observed.lock() == current;
}

}  // namespace

// Handing a PlayerLayer to the base class is what makes the static_cast in playerLayer() valid.
QORVideoPlayerView::QORVideoPlayerView(const platform::ui::Rect& frame) : View(std::make_shared<PlayerLayer>()) {
    setFrame(frame);
    setBackgroundColor(platform::ui::Color::clear());
}

// Ends a load still under way, which logs it as cancelled if no first-frame outcome was written.
// reset() must stay free of weakSelf(), since no shared owner is left at this point.
QORVideoPlayerView::~QORVideoPlayerView() { reset(); }

PlayerLayer& QORVideoPlayerView::playerLayer() const { return static_cast<PlayerLayer&>(layer()); }

// Needs the view to be owned by a shared_ptr, so load() cannot be used on a view that lives on the
// stack. Callbacks hold the weak pointer because the view itself keeps the observers that own
// them.
std::weak_ptr<QORVideoPlayerView> QORVideoPlayerView::weakSelf() {
    return std::static_pointer_cast<QORVideoPlayerView>(sharedFromThis());
}

platform::ui::Size QORVideoPlayerView::presentationSize() const {
    return mediaReady_ && playerItem_ ? playerItem_->presentationSize() : platform::ui::Size{0, 0};
}

void QORVideoPlayerView::setVideoGravity(platform::media::VideoGravity gravity) {
    // Kept as well as applied, because startPlayback() sets it on the layer again for each new
    // player.
    videoGravity_ = gravity;
    playerLayer().setVideoGravity(gravity);
}

void QORVideoPlayerView::load(const platform::URL& url, bool muted) {
    // Has to come first: it clears the start time, token and source URL that the next lines set
    // for the new load.
    reset();
    videoLoadStartedAtNanoseconds_ = platform::Clock::current()->uptimeNanos();
    const Uuid token = Uuid::random();
    // The token and the start time must both be set before the timeout is armed, which otherwise
    // returns without scheduling anything.
    videoMetricToken_ = token;
    videoSourceURL_ = url;
    // The limit runs from the show: an owner that waits for the media before it plays would otherwise wait for
    // good on media that never becomes ready.
    armFirstFrameTimeout();
    videoCacheRequest_ = videoCache().requestVideo(
        url, std::nullopt,
        [weak = weakSelf(), muted, token](const QORVideoCacheAnswer& answer) {
            platform::runOnMainAsync([weak, muted, token, answer] {
                auto self = weak.lock();
                // The load may have been reset or replaced while the cache was answering. The
                // token then differs or is empty, and the answer is dropped before it can create a
                // player.
                if (!self || self->videoMetricToken_ != token) return;
                if (answer.failure) {
                    self->failLoad(itemFailure(platform::media::MediaError{*answer.failure}));
                } else {
                    self->startPlayback(answer.url, muted, token, answer.arriving);
                }
            });
        },
        // A video not stored yet plays from its one download as it arrives.
        QORVideoDiskCache::Delivery::asItArrives);
}

QORVideoDiskCache& QORVideoPlayerView::videoCache() {
    // Looked up at first use rather than in the constructor, so an owner can set its own cache
    // before the first load.
    if (!videoCache_) videoCache_ = QORVideoDiskCache::shared();
    return *videoCache_;
}

void QORVideoPlayerView::startPlayback(const platform::URL& url, bool muted, Uuid token,
                                       const std::shared_ptr<platform::media::ArrivingMedia>& arriving) {
    auto item = arriving ? PlayerItem::make(url, arriving) : PlayerItem::make(url);
    auto player = Player::make(item);
    player->setMuted(muted);
    // The player pauses itself at the end, so the owner hears onPlayPaused before onPlayCompleted.
    player->setActionAtItemEnd(Player::ActionAtItemEnd::pause);
    playerItem_ = item;
    player_ = player;
    playerLayer().setPlayer(player);
    playerLayer().setVideoGravity(videoGravity_);
    playerLayer().setBackgroundColor(platform::ui::Color::clear());

    const auto weak = weakSelf();
    // Weak references let handlers ask whether the object is still the current one without keeping
    // a replaced item or player alive.
    const std::weak_ptr<PlayerItem> weakItem = item;
    const std::weak_ptr<Player> weakPlayer = player;
    periodicTimeObserver_ = player->addPeriodicTimeObserver(progressIntervalSeconds, platform::DispatchQueue::main(),
                                                            [weak](double seconds) {
                                                                platform::runOnMainAsync([weak, seconds] {
                                                                    if (auto self = weak.lock())
                                                                        self->progress(seconds);
                                                                });
                                                            });
    // The initial value is observed too, so a layer that is already ready still counts. Writing
    // the success metric is also what stops the timeout.
    readyForDisplayObserver_ = playerLayer().observeReadyForDisplay(
        [weak, token](const bool& ready) {
            if (!ready) return;
            onMain([weak, token] {
                auto self = weak.lock();
                if (self && self->videoMetricToken_ == token) self->writeFirstFrameMetric("success");
            });
        },
        platform::ObservingOptions::initialAndNew);
    itemStatusObserver_ = item->observeStatus(
        [weak, token, weakItem, url, arriving](const PlayerItem::Status& status) {
            const auto observed = weakItem.lock();
            if (!observed) return;
            if (status == PlayerItem::Status::readyToPlay) {
                onMain([weak, token, weakItem] {
                    if (auto self = weak.lock()) self->itemReady(token, weakItem);
                });
            } else if (status == PlayerItem::Status::failed) {
                // Bytes of the download that came and did not decode, rather than a download that stopped.
                const bool undecodedDownload =
                    arriving && arriving->progress().state != platform::media::ArrivingMedia::State::failed;
                // The error is read here, while the item is held, and travels with the job. The
                // played URL goes along so that itemFailed() can tell a cached file from a remote
                // source.
                onMain([weak, token, weakItem, url, error = itemFailure(observed->error()), undecodedDownload] {
                    if (auto self = weak.lock()) self->itemFailed(token, weakItem, url, error, undecodedDownload);
                });
            }
        },
        platform::ObservingOptions::initialAndNew);
    timeControlObserver_ = player->observeTimeControlStatus(
        [weak, weakPlayer](const Player::TimeControlStatus& status) {
            // The status is captured as notified rather than read later, so a quick change from
            // paused to playing is handled as two steps in order.
            onMain([weak, weakPlayer, status] {
                if (auto self = weak.lock()) self->timeControlChanged(weakPlayer, static_cast<int>(status));
            });
        },
        platform::ObservingOptions::initialAndNew);
    // Registered for this item as sender, so the end of a clip in another view is not heard here.
    endObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        PlayerItem::didPlayToEndTimeNotification, item.get(), [weak, token, weakItem](const platform::Notification&) {
            onMain([weak, token, weakItem] {
                if (auto self = weak.lock()) self->reachedEnd(token, weakItem);
            });
        });
    // Makes up for a play() that came before the player existed and could only set the flag.
    // Arming does nothing while the limit set by load() is still pending.
    if (playRequested_) {
        armFirstFrameTimeout();
        player->play();
    }
}

void QORVideoPlayerView::itemReady(const Uuid& token, const std::weak_ptr<PlayerItem>& item) {
    if (videoMetricToken_ != token || !isCurrent(item, playerItem_)) return;
    // Set before the callback, so an owner that reads presentationSize() inside it gets the clip's
    // size instead of zero.
    mediaReady_ = true;
    // Ready media waits for the owner's play(), which starts the first-frame count.
    if (!playRequested_) disarmFirstFrameTimeout();
    if (onReadyToPlay) onReadyToPlay();
}

void QORVideoPlayerView::itemFailed(const Uuid& token, const std::weak_ptr<PlayerItem>& item,
                                    const platform::URL& playedURL, const QORError& error, bool undecodedDownload) {
    if (videoMetricToken_ != token || !isCurrent(item, playerItem_)) return;
    // The cache's copy, or its download's bytes: fetching them again would fetch the same bytes, so the cache
    // forgets them and remembers the failure.
    if (videoSourceURL_ && (undecodedDownload || (playedURL.isFileURL() && *videoSourceURL_ != playedURL))) {
        videoCache().reportUndecodableVideo(*videoSourceURL_, std::nullopt, error.debugDescription);
    }
    // Follows the report to the cache because failLoad() clears videoSourceURL_.
    failLoad(error);
}

void QORVideoPlayerView::failLoad(const QORError& error) {
    // Must precede reset(), which would otherwise log this load as cancelled. The first outcome
    // written is the one that stays.
    writeFirstFrameMetric("failure");
    emitError();
    // A failed load is over: its player is stopped and released and its token forgotten, so whatever it still had
    // under way (readiness, a frame, a position tick, a decode error, a play from the owner) finds no load to
    // speak for, and the owner hears this one failure.
    reset();
    // Called last so that an owner can start a new load from inside the callback without reset()
    // wiping it out.
    if (onFailed) onFailed(error);
}

// The status comes as an int because the header only forward-declares Player and cannot name its
// nested enum.
void QORVideoPlayerView::timeControlChanged(const std::weak_ptr<Player>& player, int status) {
    if (!isCurrent(player, player_)) return;
    switch (static_cast<Player::TimeControlStatus>(status)) {
        case Player::TimeControlStatus::paused:
            if (onPlayPaused) onPlayPaused();
            break;
        case Player::TimeControlStatus::waitingToPlayAtSpecifiedRate: break;
        case Player::TimeControlStatus::playing:
            // The first playing state is the start. Later ones count as a resume only after an
            // owner's pause, so returning from a wait for data emits nothing.
            if (!didNotifyPlayStart_) {
                didNotifyPlayStart_ = true;
                if (onPlayStarted) onPlayStarted();
                // player_ is checked again because onPlayStarted may have reset the view.
                if (player_ && player_->isMuted()) emit(QORVideoEvent::mute);
            } else if (pauseEventPending_) {
                pauseEventPending_ = false;
                emit(QORVideoEvent::resume);
            }
            break;
    }
}

void QORVideoPlayerView::progress(double seconds) {
    // A tick queued before a teardown finds no item and is dropped.
    if (!playerItem_) return;
    const double duration = playerItem_->duration();
    if (std::isfinite(seconds) && seconds >= 0 && onPlaybackProgress) onPlaybackProgress(seconds, duration);
    // One call can yield several events: at 8 s of 10 s, with only the first quartile reported so
    // far, both midpoint and thirdQuartile are emitted.
    for (QORVideoEvent event : quartileTracker_.newQuartiles(seconds, duration)) emit(event);
}

void QORVideoPlayerView::reachedEnd(const Uuid& token, const std::weak_ptr<PlayerItem>& item) {
    // An end posted before a reset or a new load belongs to nobody now.
    if (videoMetricToken_ != token || !isCurrent(item, playerItem_)) return;
    // Without this, a pause just before the end would turn the next playing state of a replay into
    // a false resume.
    pauseEventPending_ = false;
    // Reports the full duration once more, so quartiles that fell between the last tick and the
    // end still come before the completion.
    progress(playerItem_->duration());
    if (onPlayCompleted) onPlayCompleted();
}

void QORVideoPlayerView::play() {
    // Remembered even without a player, for startPlayback() to act on. load() clears it through
    // reset(), so play() has to come after load().
    playRequested_ = true;
    armFirstFrameTimeout();
    if (player_) player_->play();
}

void QORVideoPlayerView::pause() {
    playRequested_ = false;
    // Media still on its way stays bound by the show's limit; ready media counts its first frame from play().
    if (mediaReady_) disarmFirstFrameTimeout();
    // Reads the status before the player is paused below. A second pause() in a row, or one before
    // the start, emits no event.
    if (didNotifyPlayStart_ && player_ && player_->timeControlStatus() == Player::TimeControlStatus::playing &&
        !pauseEventPending_) {
        pauseEventPending_ = true;
        emit(QORVideoEvent::pause);
    }
    if (player_) player_->pause();
}

void QORVideoPlayerView::setMuted(bool muted) {
    // Without a player the call is dropped, and the value given to load() decides.
    if (!player_) return;
    const bool changed = player_->isMuted() != muted;
    player_->setMuted(muted);
    // Changes before the start stay silent, because timeControlChanged() emits mute together with
    // the start when the player is muted.
    if (didNotifyPlayStart_ && changed) emit(muted ? QORVideoEvent::mute : QORVideoEvent::unmute);
}

void QORVideoPlayerView::seekToStart() {
    // Only the start flag is cleared. The quartile tracker and the metric flag stay, so a replay
    // reports its start again but neither of those.
    didNotifyPlayStart_ = false;
    if (player_) player_->seek(0);
}

void QORVideoPlayerView::reset() {
    // Runs before the start time and logged flag are cleared below. It logs nothing if there is no
    // load or an outcome was already written.
    writeFirstFrameMetric("cancelled");
    disarmFirstFrameTimeout();
    tearDownPlayer();
    // The handle is moved out first, so the member is already null while cancel() runs.
    if (auto request = std::exchange(videoCacheRequest_, nullptr)) request->cancel();
    playRequested_ = false;
    videoSourceURL_.reset();
    mediaReady_ = false;
    didNotifyPlayStart_ = false;
    didNotifyPlaybackError_ = false;
    pauseEventPending_ = false;
    quartileTracker_ = {};
    videoLoadStartedAtNanoseconds_.reset();
    didLogFirstFrameMetric_ = false;
    // From here on, queued jobs carrying the old token no longer match and drop out.
    videoMetricToken_.reset();
}

void QORVideoPlayerView::tearDownPlayer() {
    periodicTimeObserver_.invalidate();
    // The status observer may still hear this pause, but its queued handler runs once player_ is
    // gone, and isCurrent() rejects it.
    if (player_) player_->pause();
    if (endObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(*endObserver_);
        endObserver_.reset();
    }
    itemStatusObserver_.invalidate();
    timeControlObserver_.invalidate();
    readyForDisplayObserver_.invalidate();
    // The layer holds the player too, so it has to let go before the player can be freed.
    playerLayer().setPlayer(nullptr);
    playerItem_.reset();
    player_.reset();
}

void QORVideoPlayerView::armFirstFrameTimeout() {
    // A limit already running is not extended by another play(). Pausing ready media disarms it,
    // so with play() at 0 s, then pause() and play() at 10 s, the load fails at 25 s, not 15 s.
    if (didLogFirstFrameMetric_ || isFirstFrameTimeoutScheduled_ || !videoLoadStartedAtNanoseconds_ ||
        !videoMetricToken_) {
        return;
    }
    isFirstFrameTimeoutScheduled_ = true;
    firstFrameTimeoutController_.schedule(firstFrameTimeoutSeconds, [weak = weakSelf(), token = *videoMetricToken_] {
        onMain([weak, token] {
            if (auto self = weak.lock()) self->firstFrameTimedOut(token);
        });
    });
}

void QORVideoPlayerView::disarmFirstFrameTimeout() {
    // Cleared together with the cancel, or armFirstFrameTimeout() would take the limit as still
    // running and not schedule a new one.
    isFirstFrameTimeoutScheduled_ = false;
    firstFrameTimeoutController_.cancel();
}

void QORVideoPlayerView::firstFrameTimedOut(const Uuid& token) {
    // The timeout may already be queued when the first frame arrives or a new load begins; the
    // logged flag and the token cover these two cases.
    if (videoMetricToken_ != token || didLogFirstFrameMetric_) return;
    failLoad(firstFrameTimeout());
}

void QORVideoPlayerView::writeFirstFrameMetric(const char* outcome) {
    // Disarms even when nothing is logged, since any outcome ends the wait for the first frame.
    disarmFirstFrameTimeout();
    if (didLogFirstFrameMetric_ || !videoLoadStartedAtNanoseconds_) return;
    didLogFirstFrameMetric_ = true;
    // Nanoseconds are cut down to whole milliseconds, so 1,234,567,890 becomes 1234, and a zero or
    // negative difference is logged as 0.
    const std::int64_t elapsed = platform::Clock::current()->uptimeNanos() - *videoLoadStartedAtNanoseconds_;
    QORLogger::shared().log(QORLogLevel::debug,
                            std::string("metric stage=video_first_frame outcome=") + outcome +
                                " durationMs=" + std::to_string(elapsed > 0 ? elapsed / 1'000'000 : 0),
                            QORErrorModule::sdk, "performance");
}

void QORVideoPlayerView::emitError() {
    if (didNotifyPlaybackError_) return;
    didNotifyPlaybackError_ = true;
    emit(QORVideoEvent::error);
}

void QORVideoPlayerView::emit(QORVideoEvent event) {
    if (onVASTTrackingEvent) onVASTTrackingEvent(event);
}

}  // namespace qor
