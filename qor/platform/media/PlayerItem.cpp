/*
 * Loads one piece of media and reports the outcome to its player and its observers. The first
 * attach starts loading on one of four paths: a background open of arriving media, an open in
 * place on a manual clock, a background open by URL, or a timer set by the script. A load that
 * ends does so in finishLoading, run as a job on the main queue, which stores the result under
 * mutex_ and calls observers and player only after unlocking. Queued jobs hold the item weakly, so
 * a pending load does not keep it alive.
 */
#include "qor/platform/media/PlayerItem.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "qor/platform/media/ArrivingMedia.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/media/ObserverDelivery.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform::media {

namespace {

// How the player treats decoded media: ready when the decoder has opened it, its first frame (decoded while
// opening) shown as soon as it plays, nothing scripted on the way.
MediaScript decodedMedia() {
    MediaScript script;
    script.readyAfterSeconds = 0;
    // Not used as the duration of decoded media: finishLoading takes that from the decoder.
    script.durationSeconds = std::numeric_limits<double>::quiet_NaN();
    script.firstFrameAfterSeconds = 0;
    return script;
}

// One counter for all items; the function-local static is initialised on first use, also when
// several threads get here at once.
std::atomic<std::size_t>& arrivingOpens() {
    static std::atomic<std::size_t> count{0};
    return count;
}

}  // namespace

std::size_t PlayerItem::arrivingOpensInFlight() { return arrivingOpens().load(); }

std::shared_ptr<PlayerItem> PlayerItem::make(URL url) {
    // The lookup must come before the next line, which moves url away.
    auto script = MediaScriptRegistry::shared().scriptFor(url);
    return std::make_shared<PlayerItem>(Key{}, std::move(url), std::move(script));
}

std::shared_ptr<PlayerItem> PlayerItem::make(URL url, std::shared_ptr<ArrivingMedia> arriving) {
    // Passing no script makes the item a decoded one without asking the registry. arriving_ is set
    // before anyone else can hold the item, so it needs no lock.
    auto item = std::make_shared<PlayerItem>(Key{}, std::move(url), std::nullopt);
    item->arriving_ = std::move(arriving);
    return item;
}

// Moving out of *script leaves the optional engaged, so decoded_ still sees whether a script was
// given although script_ is initialised first.
PlayerItem::PlayerItem(Key, URL url, std::optional<MediaScript> script)
    : url_(std::move(url)),
      script_(script ? std::move(*script) : decodedMedia()),
      decoded_(!script),
      duration_(std::numeric_limits<double>::quiet_NaN()) {}

PlayerItem::~PlayerItem() { loadingStop_.request_stop(); }

// attach reads the limits once, when loading starts, so a later call changes nothing for this
// item.
void PlayerItem::setRemoteLimits(const VideoDecoder::RemoteLimits& limits) {
    std::lock_guard lock(mutex_);
    remoteLimits_ = limits;
}

// Needs no lock, as a stop source may be used from several threads. The status does not change
// here but when the open reports its error to finishLoading. Only opens by URL get this token.
void PlayerItem::cancelLoading() { loadingStop_.request_stop(); }

ui::Size PlayerItem::presentationSize() const {
    std::lock_guard lock(mutex_);
    return presentationSize_;
}

std::shared_ptr<VideoDecoder> PlayerItem::decoder() const {
    std::lock_guard lock(mutex_);
    return decoder_;
}

PlayerItem::Status PlayerItem::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<MediaError> PlayerItem::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

double PlayerItem::duration() const {
    std::lock_guard lock(mutex_);
    return duration_;
}

KeyValueObservation PlayerItem::observeStatus(std::function<void(const Status&)> handler, ObservingOptions options) {
    return observeValue(mutex_, statusObservers_, status_, options, std::move(handler));
}

KeyValueObservation PlayerItem::observeDuration(std::function<void(const double&)> handler, ObservingOptions options) {
    return observeValue(mutex_, durationObservers_, duration_, options, std::move(handler));
}

void PlayerItem::attach(const std::shared_ptr<Player>& owner) {
    std::unique_lock lock(mutex_);
    owner_ = owner;
    // A second attach, say when the item moves to another player, only replaces the owner; the
    // load already started reports to whoever owns the item when it ends.
    if (loading_) return;
    loading_ = true;
    if (decoded_) {
        // Copied while the lock is held, because the opening below runs without it and may take
        // long.
        const auto limits = remoteLimits_.value_or(VideoDecoder::defaultRemoteLimits());
        lock.unlock();
        std::weak_ptr<PlayerItem> weak = weak_from_this();
        const bool manualClock = std::dynamic_pointer_cast<ManualClock>(Clock::current()) != nullptr;
        // Media still arriving opens in the background whatever the clock: its bytes take real time.
        const bool waits = arriving_ && arriving_->progress().state == ArrivingMedia::State::arriving;
        if (arriving_) {
            // The hop to the main queue puts the failure in line with finishLoading, which runs
            // there too.
            arriving_->onFailure([weak] {
                DispatchQueue::main()->async([weak] {
                    if (auto self = weak.lock()) self->arrivingFailed();
                });
            });
        }
        // On a manual clock, media still arriving takes this path, while media no longer arriving
        // is opened in place below.
        if (arriving_ && (waits || !manualClock)) {
            // The open waits for the bytes of the first frame, as long as they keep coming: the pool replaces the
            // thread meanwhile, so the jobs that bring them run.
            arrivingOpens().fetch_add(1);
            // Counted before the job is queued, so the open is never pending without showing in
            // arrivingOpensInFlight.
            DispatchQueue::global()->async([weak, arriving = arriving_] {
                auto opened = [&] {
                    BlockingScope blocking;
                    return VideoDecoder::openArriving(arriving);
                }();
                DispatchQueue::main()->async([weak, opened = std::move(opened)]() mutable {
                    if (auto self = weak.lock())
                        self->finishLoading(Clock::current()->uptimeNanos(), std::move(opened));
                    // Runs after finishLoading, and also when the item is gone, so each increment
                    // is matched and a count of zero means the results have been handed over.
                    arrivingOpens().fetch_sub(1);
                });
            });
            return;
        }
        if (manualClock) {
            // Tests and the demo run on a manual clock: decoding takes no time on it.
            auto opened = arriving_ ? VideoDecoder::openArriving(arriving_)
                                    : VideoDecoder::open(url_, limits, loadingStop_.get_token());
            // Read after the open. Even here finishLoading is queued and not called, so attach
            // returns before the item changes status.
            const std::int64_t at = Clock::current()->uptimeNanos();
            DispatchQueue::main()->asyncAt(at, [weak, at, opened = std::move(opened)]() mutable {
                if (auto self = weak.lock()) self->finishLoading(at, std::move(opened));
            });
        } else {
            // No thread waits for the network: an item released meanwhile ends its fetch.
            VideoDecoder::startOpening(url_, limits, loadingStop_.get_token(), [weak](VideoDecoder::Opened opened) {
                DispatchQueue::main()->async([weak, opened = std::move(opened)]() mutable {
                    if (auto self = weak.lock())
                        self->finishLoading(Clock::current()->uptimeNanos(), std::move(opened));
                });
            });
        }
        return;
    }
    // An infinite delay is media that never finishes loading.
    if (std::isinf(script_.readyAfterSeconds) && script_.readyAfterSeconds > 0) return;
    std::weak_ptr<PlayerItem> weak = weak_from_this();
    // NaN and negative infinity count as no delay; a script with 2.5 is due 2.5 seconds from now
    // on the current clock.
    const double delay = std::isfinite(script_.readyAfterSeconds) ? script_.readyAfterSeconds : 0;
    const std::int64_t readyAt = Clock::current()->deadlineAfter(delay);
    // Passes on the planned time and not the time the job runs, so the player hears the scripted
    // moment even if the main queue gets to it late.
    DispatchQueue::main()->asyncAt(readyAt, [weak, readyAt] {
        if (auto self = weak.lock()) self->finishLoading(readyAt, nullptr);
    });
}

void PlayerItem::detach(const Player& owner) {
    std::lock_guard lock(mutex_);
    // Only the present owner is cleared: if the item was given to player B before player A
    // detaches, B stays the owner.
    if (owner_.lock().get() == &owner) owner_.reset();
}

// Scripted items pass nullptr, which makes `opened` hold a value, so decoded_ has to be tested
// along with it; otherwise the script's failure would be skipped and a null decoder used.
void PlayerItem::finishLoading(std::int64_t readyAt, std::expected<std::shared_ptr<VideoDecoder>, MediaError> opened) {
    std::unique_lock lock(mutex_);
    if (decoded_ && opened) {
        status_ = Status::readyToPlay;
        decoder_ = *opened;
        duration_ = decoder_->durationSeconds();
        presentationSize_ = decoder_->presentationSize();
    } else if (decoded_) {
        status_ = Status::failed;
        error_ = opened.error();
    } else if (script_.failure) {
        status_ = Status::failed;
        error_ = MediaError{*script_.failure};
    } else {
        status_ = Status::readyToPlay;
        duration_ = script_.durationSeconds;
    }
    // Snapshots taken under the lock. Handlers and the player may then call status() or
    // duration(), which lock the same non-recursive mutex.
    const Status status = status_;
    const double duration = duration_;
    auto statusEntries = statusObservers_.live();
    auto durationEntries = durationObservers_.live();
    auto owner = owner_.lock();
    lock.unlock();

    // Duration first, as the platform makes it known before it reports the item ready.
    if (!std::isnan(duration) && !durationEntries.empty()) {
        deliverObservation(script_.observerThread, [entries = std::move(durationEntries), duration] {
            ObserverList<double>::notify(entries, duration);
        });
    }
    if (!statusEntries.empty()) {
        deliverObservation(script_.observerThread, [entries = std::move(statusEntries), status] {
            ObserverList<Status>::notify(entries, status);
        });
    }
    // Comes last, with the new status already stored, so the player can query the item from this
    // call.
    if (owner) owner->itemDidFinishLoading(*this, readyAt);
}

void PlayerItem::arrivingFailed() {
    std::unique_lock lock(mutex_);
    // Before it is ready, the open fails by itself.
    if (status_ != Status::readyToPlay) return;
    // Duration, presentation size and decoder keep their values; only status and error change.
    status_ = Status::failed;
    error_ = MediaError{VideoDecoder::cannotOpenDescription};
    auto statusEntries = statusObservers_.live();
    lock.unlock();
    if (!statusEntries.empty()) {
        deliverObservation(script_.observerThread, [entries = std::move(statusEntries)] {
            ObserverList<Status>::notify(entries, Status::failed);
        });
    }
}

const char* toString(PlayerItem::Status status) {
    switch (status) {
        case PlayerItem::Status::unknown: return "unknown";
        case PlayerItem::Status::readyToPlay: return "readyToPlay";
        case PlayerItem::Status::failed: return "failed";
    }
    return "unknown";
}

}  // namespace qor::platform::media
