#include "qor/platform/media/Player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "qor/platform/app/NotificationCenter.h"
#include "qor/platform/media/ObserverDelivery.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/GatedCallback.h"
#include "qor/platform/ui/Layer.h"

namespace qor::platform::media {

namespace {
constexpr std::int64_t kMinimumTickNanos = 1'000'000;
constexpr double kNanosPerSecond = 1e9;
// How far past the current time media played as it arrives must have come before a wait for it ends: a slow
// arrival plays in stretches, not a frame at a time.
constexpr std::int64_t kResumeAheadNanos = 500'000'000;

double seconds(std::int64_t nanos) { return static_cast<double>(nanos) / kNanosPerSecond; }
}  // namespace

// Something the clock brings about, in the order below when several fall on one instant.
struct Player::Event {
    enum class Kind { frame, tick, stallEnd, platformPause, stall, starve, end };
    Kind kind;
    std::int64_t uptime;
    std::size_t index = 0;  // of the periodic observer, stall or platform pause
};

struct Player::State {
    struct Periodic {
        std::int64_t intervalNanos = 0;
        std::int64_t nextTickNanos = 0;
        std::shared_ptr<DispatchQueue> queue;
        std::shared_ptr<GatedCallback<double>> callback;
    };

    std::shared_ptr<PlayerItem> item;
    double rate = 0;
    bool muted = false;
    ActionAtItemEnd actionAtItemEnd = ActionAtItemEnd::pause;
    TimeControlStatus status = TimeControlStatus::paused;
    // The position at `anchorUptime`; it moves on from there while playing.
    std::int64_t positionNanos = 0;
    std::int64_t anchorUptime = 0;
    bool atEnd = false;
    bool stalled = false;
    // The time reached the end of what has arrived of media played as it arrives: it waits for more.
    bool starved = false;
    std::optional<std::int64_t> stallEndsAt;  // while stalled and playback is wanted
    std::int64_t stallRemainingNanos = 0;     // while stalled and paused
    std::vector<bool> stallsDone;
    std::vector<bool> platformPausesDone;
    bool playedOnce = false;
    bool frameShown = false;
    std::optional<std::int64_t> frameDueAt;
    std::vector<Periodic> periodic;
    ObserverList<TimeControlStatus> statusObservers;
    ObserverList<double> rateObservers;
    ObserverList<bool> frameObservers;
    std::shared_ptr<WorkItem> wake;
    std::int64_t wakeAt = 0;

    // The decoder of media still arriving, whose frames are there only so far.
    std::shared_ptr<VideoDecoder> arrivingDecoder() const {
        return item && item->playsArrivingMedia() ? item->decoder() : nullptr;
    }
    ObserverThread observerThread() const {
        return item ? item->script().observerThread : ObserverThread::changingThread;
    }
    // The item's duration in nanoseconds when it is known and finite.
    std::optional<std::int64_t> endNanos() const {
        if (!item) return std::nullopt;
        const double d = item->duration();
        if (!std::isfinite(d)) return std::nullopt;
        return secondsToNanos(std::max(d, 0.0));
    }
};

std::shared_ptr<Player> Player::make(std::shared_ptr<PlayerItem> item) {
    auto player = std::make_shared<Player>(Key{});
    if (item) player->replaceCurrentItem(std::move(item));
    return player;
}

Player::Player(Key) : state_(std::make_unique<State>()) { state_->anchorUptime = Clock::current()->uptimeNanos(); }

Player::~Player() {
    if (state_->wake) state_->wake->cancel();
    if (state_->item) state_->item->detach(*this);
}

std::int64_t Player::now() const { return Clock::current()->uptimeNanos(); }

std::int64_t Player::positionAt(std::int64_t uptime) const {
    const State& s = *state_;
    if (s.status != TimeControlStatus::playing) return s.positionNanos;
    return saturatingAdd(s.positionNanos, std::max<std::int64_t>(uptime - s.anchorUptime, 0));
}

std::optional<Player::Event> Player::nextEvent() const {
    const State& s = *state_;
    std::optional<Event> next;
    const auto consider = [&](Event::Kind kind, std::int64_t uptime, std::size_t index = 0) {
        if (!next || uptime < next->uptime || (uptime == next->uptime && kind < next->kind)) {
            next = Event{kind, uptime, index};
        }
    };
    if (s.frameDueAt) consider(Event::Kind::frame, *s.frameDueAt);
    if (s.stallEndsAt) consider(Event::Kind::stallEnd, *s.stallEndsAt);
    if (s.status == TimeControlStatus::playing && s.item) {
        const std::int64_t p = s.positionNanos;
        const auto when = [&](std::int64_t position) { return saturatingAdd(s.anchorUptime, position - p); };
        const auto end = s.endNanos();
        for (std::size_t i = 0; i < s.periodic.size(); ++i) {
            const auto& observer = s.periodic[i];
            if (!observer.callback->isOpen() || observer.nextTickNanos < p) continue;
            if (end && observer.nextTickNanos >= *end) continue;
            consider(Event::Kind::tick, when(observer.nextTickNanos), i);
        }
        const MediaScript& script = s.item->script();
        for (std::size_t i = 0; i < script.stalls.size(); ++i) {
            const std::int64_t at = secondsToNanos(script.stalls[i].atSeconds);
            if (!s.stallsDone[i] && at >= p && (!end || at < *end)) consider(Event::Kind::stall, when(at), i);
        }
        for (std::size_t i = 0; i < script.platformPausesAtSeconds.size(); ++i) {
            const std::int64_t at = secondsToNanos(script.platformPausesAtSeconds[i]);
            if (!s.platformPausesDone[i] && at >= p && (!end || at < *end)) {
                consider(Event::Kind::platformPause, when(at), i);
            }
        }
        if (end && *end >= p) consider(Event::Kind::end, when(*end));
        if (const auto decoder = s.arrivingDecoder()) {
            if (const auto until = decoder->arrivedUntilNanos(); until && (!end || *until < *end)) {
                consider(Event::Kind::starve, when(std::max(*until, p)));
            }
        }
    }
    return next;
}

void Player::process(std::int64_t uptime, Effects& effects) {
    // Each event happens at its own time, so a clock that jumped far ahead replays them in order.
    for (auto event = nextEvent(); event && event->uptime <= uptime; event = nextEvent()) {
        State& s = *state_;
        s.positionNanos = positionAt(event->uptime);
        s.anchorUptime = event->uptime;
        handle(*event, effects);
    }
}

void Player::handle(const Event& event, Effects& effects) {
    State& s = *state_;
    const std::int64_t at = event.uptime;
    switch (event.kind) {
        case Event::Kind::frame:
            s.frameDueAt.reset();
            setFrameForDisplay(true, effects);
            break;
        case Event::Kind::tick: {
            auto& observer = s.periodic[event.index];
            observer.nextTickNanos = saturatingAdd(observer.nextTickNanos, observer.intervalNanos);
            effects.push_back([queue = observer.queue, callback = observer.callback, time = seconds(s.positionNanos)] {
                queue->async([callback, time] { callback->call(time); });
            });
            break;
        }
        case Event::Kind::stall:
            s.stallsDone[event.index] = true;
            s.stalled = true;
            s.stallEndsAt =
                saturatingAdd(at, secondsToNanos(std::max(s.item->script().stalls[event.index].forSeconds, 0.0)));
            updateStatus(at, effects);
            break;
        case Event::Kind::stallEnd:
            s.stalled = false;
            s.stallEndsAt.reset();
            updateStatus(at, effects);
            break;
        case Event::Kind::platformPause:
            s.platformPausesDone[event.index] = true;
            setRate(0, effects);
            updateStatus(at, effects);
            break;
        case Event::Kind::starve: {
            s.starved = true;
            updateStatus(at, effects);
            // Woken when more has come; the wake-up sees whether it is enough.
            effects.push_back([weak = weak_from_this(), decoder = s.arrivingDecoder(), position = s.positionNanos] {
                if (!decoder) return;
                decoder->whenArrivedBeyond(saturatingAdd(position, kResumeAheadNanos), [weak] {
                    DispatchQueue::main()->async([weak] {
                        if (auto self = weak.lock()) self->wakeUp();
                    });
                });
            });
            break;
        }
        case Event::Kind::end:
            s.atEnd = true;
            effects.push_back([item = s.item] {
                NotificationCenter::defaultCenter().post(PlayerItem::didPlayToEndTimeNotification, item.get());
            });
            if (s.actionAtItemEnd == ActionAtItemEnd::pause) setRate(0, effects);
            updateStatus(at, effects);
            break;
    }
}

void Player::updateStatus(std::int64_t uptime, Effects& effects) {
    State& s = *state_;
    TimeControlStatus wanted = TimeControlStatus::playing;
    if (s.rate == 0) {
        wanted = TimeControlStatus::paused;
    } else if (!s.item || s.item->status() != PlayerItem::Status::readyToPlay || s.stalled || s.starved || s.atEnd) {
        wanted = TimeControlStatus::waitingToPlayAtSpecifiedRate;
    }
    // A stall runs its time only while playback is wanted.
    if (s.stalled && s.rate == 0 && s.stallEndsAt) {
        s.stallRemainingNanos = std::max<std::int64_t>(*s.stallEndsAt - uptime, 0);
        s.stallEndsAt.reset();
    } else if (s.stalled && s.rate != 0 && !s.stallEndsAt) {
        s.stallEndsAt = saturatingAdd(uptime, s.stallRemainingNanos);
    }
    if (wanted == s.status) return;
    s.positionNanos = positionAt(uptime);
    s.anchorUptime = uptime;
    s.status = wanted;
    if (wanted == TimeControlStatus::playing && !s.playedOnce) {
        s.playedOnce = true;
        const auto& delay = s.item->script().firstFrameAfterSeconds;
        if (delay && !s.frameShown) s.frameDueAt = saturatingAdd(uptime, secondsToNanos(std::max(*delay, 0.0)));
    }
    announce(s.statusObservers, s.status, effects);
}

void Player::setRate(double rate, Effects& effects) {
    if (state_->rate == rate) return;
    state_->rate = rate;
    announce(state_->rateObservers, rate, effects);
}

void Player::setFrameForDisplay(bool shown, Effects& effects) {
    if (state_->frameShown == shown) return;
    state_->frameShown = shown;
    announce(state_->frameObservers, shown, effects);
}

template <class T>
void Player::announce(ObserverList<T>& list, const T& value, Effects& effects) {
    auto entries = list.live();
    if (entries.empty()) return;
    effects.push_back([thread = state_->observerThread(), entries = std::move(entries), value] {
        deliverObservation(thread, [entries, value] { ObserverList<T>::notify(entries, value); });
    });
}

void Player::restartTicks() {
    State& s = *state_;
    std::erase_if(s.periodic, [](const auto& observer) { return !observer.callback->isOpen(); });
    for (auto& observer : s.periodic) {
        observer.nextTickNanos = (s.positionNanos / observer.intervalNanos + 1) * observer.intervalNanos;
    }
}

void Player::reschedule() {
    State& s = *state_;
    const auto next = nextEvent();
    if (next && s.wake && !s.wake->isCancelled() && s.wakeAt == next->uptime) return;
    if (s.wake) s.wake->cancel();
    s.wake.reset();
    if (!next) return;
    std::weak_ptr<Player> weak = weak_from_this();
    s.wake = WorkItem::make([weak] {
        if (auto self = weak.lock()) self->wakeUp();
    });
    s.wakeAt = next->uptime;
    DispatchQueue::main()->asyncAt(next->uptime, [wake = s.wake] { wake->perform(); });
}

namespace {
void run(std::vector<std::function<void()>>& effects) {
    for (auto& effect : effects) effect();
}
}  // namespace

template <class F>
void Player::change(F&& body) {
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t t = now();
        process(t, effects);
        body(t, effects);
        reschedule();
    }
    run(effects);
}

void Player::wakeUp() {
    change([this](std::int64_t t, Effects& effects) {
        State& s = *state_;
        s.wake.reset();
        resumeIfArrived(t, effects);
    });
}

void Player::resumeIfArrived(std::int64_t uptime, Effects& effects) {
    State& s = *state_;
    if (!s.starved) return;
    const auto decoder = s.arrivingDecoder();
    const auto until = decoder ? decoder->arrivedUntilNanos() : std::nullopt;
    if (until && *until <= saturatingAdd(s.positionNanos, kResumeAheadNanos)) return;
    s.starved = false;
    updateStatus(uptime, effects);
}

void Player::itemDidFinishLoading(const PlayerItem& item, std::int64_t at) {
    Effects effects;
    {
        std::lock_guard lock(mutex_);
        // Playback starts when the item became ready, even when the main queue got to it later; nothing moves
        // while waiting for an item, so the events after that are only replayed.
        const std::int64_t t = now();
        const std::int64_t readyAt = std::min(at, t);
        process(readyAt, effects);
        if (state_->item.get() == &item) {
            if (item.status() == PlayerItem::Status::failed) setRate(0, effects);
            updateStatus(std::max(readyAt, state_->anchorUptime), effects);
        }
        process(t, effects);
        reschedule();
    }
    run(effects);
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
    std::lock_guard lock(mutex_);
    return state_->item;
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    // Alive to the end, even if an observer lets go of the last other reference.
    const auto self = shared_from_this();
    std::shared_ptr<PlayerItem> previous;
    bool replaced = false;
    change([&](std::int64_t t, Effects& effects) {
        State& s = *state_;
        if (item == s.item) return;
        replaced = true;
        previous = std::exchange(s.item, item);
        s.positionNanos = 0;
        s.anchorUptime = t;
        s.atEnd = false;
        s.stalled = false;
        s.starved = false;
        s.stallEndsAt.reset();
        s.stallRemainingNanos = 0;
        s.stallsDone.assign(item ? item->script().stalls.size() : 0, false);
        s.platformPausesDone.assign(item ? item->script().platformPausesAtSeconds.size() : 0, false);
        s.playedOnce = false;
        s.frameDueAt.reset();
        setFrameForDisplay(false, effects);
        restartTicks();
        // The new item has not played yet: its first playing state is a change, and brings its first frame.
        if (s.status == TimeControlStatus::playing) {
            s.status = TimeControlStatus::waitingToPlayAtSpecifiedRate;
            announce(s.statusObservers, s.status, effects);
        }
        updateStatus(t, effects);
    });
    if (!replaced) return;
    if (previous) previous->detach(*this);
    if (item) item->attach(self);
}

void Player::play() {
    change([this](std::int64_t t, Effects& effects) {
        setRate(1, effects);
        updateStatus(t, effects);
    });
}

void Player::pause() {
    change([this](std::int64_t t, Effects& effects) {
        setRate(0, effects);
        updateStatus(t, effects);
    });
}

double Player::rate() const {
    std::lock_guard lock(mutex_);
    return state_->rate;
}

Player::TimeControlStatus Player::timeControlStatus() const {
    std::lock_guard lock(mutex_);
    return state_->status;
}

bool Player::isMuted() const {
    std::lock_guard lock(mutex_);
    return state_->muted;
}

void Player::setMuted(bool muted) {
    std::lock_guard lock(mutex_);
    state_->muted = muted;
}

Player::ActionAtItemEnd Player::actionAtItemEnd() const {
    std::lock_guard lock(mutex_);
    return state_->actionAtItemEnd;
}

void Player::setActionAtItemEnd(ActionAtItemEnd action) {
    std::lock_guard lock(mutex_);
    state_->actionAtItemEnd = action;
}

double Player::currentTime() const {
    std::lock_guard lock(mutex_);
    // Not beyond an event that is due but has not been handled yet.
    std::int64_t position = positionAt(now());
    if (const auto next = nextEvent(); next && next->kind != Event::Kind::tick && next->kind != Event::Kind::frame &&
                                       state_->status == TimeControlStatus::playing) {
        position = std::min(position, positionAt(next->uptime));
    }
    return seconds(position);
}

void Player::seek(double target) {
    if (std::isnan(target)) return;
    change([&](std::int64_t t, Effects& effects) {
        State& s = *state_;
        std::int64_t position = secondsToNanos(std::max(target, 0.0));
        if (const auto end = s.endNanos()) position = std::min(position, *end);
        s.positionNanos = position;
        s.anchorUptime = t;
        s.atEnd = false;
        // Looked at anew from the new time.
        s.starved = false;
        restartTicks();
        updateStatus(t, effects);
    });
}

KeyValueObservation Player::addPeriodicTimeObserver(double intervalSeconds, std::shared_ptr<DispatchQueue> queue,
                                                    std::function<void(double)> handler) {
    if (!(intervalSeconds > 0) || !queue || !handler) return {};
    auto callback = std::make_shared<GatedCallback<double>>(std::move(handler));
    change([&](std::int64_t t, Effects&) {
        State::Periodic observer;
        observer.intervalNanos = std::max(secondsToNanos(intervalSeconds), kMinimumTickNanos);
        observer.nextTickNanos = (positionAt(t) / observer.intervalNanos + 1) * observer.intervalNanos;
        observer.queue = std::move(queue);
        observer.callback = callback;
        state_->periodic.push_back(std::move(observer));
    });
    return KeyValueObservation(callback);
}

KeyValueObservation Player::observeTimeControlStatus(std::function<void(const TimeControlStatus&)> handler,
                                                     ObservingOptions options) {
    return observeValue(mutex_, state_->statusObservers, state_->status, options, std::move(handler));
}

KeyValueObservation Player::observeRate(std::function<void(const double&)> handler, ObservingOptions options) {
    return observeValue(mutex_, state_->rateObservers, state_->rate, options, std::move(handler));
}

bool Player::hasFrameForDisplay() const {
    std::lock_guard lock(mutex_);
    return state_->frameShown;
}

KeyValueObservation Player::observeFrameForDisplay(std::function<void(const bool&)> handler, ObservingOptions options) {
    return observeValue(mutex_, state_->frameObservers, state_->frameShown, options, std::move(handler));
}

const char* toString(Player::TimeControlStatus status) {
    switch (status) {
        case Player::TimeControlStatus::paused: return "paused";
        case Player::TimeControlStatus::waitingToPlayAtSpecifiedRate: return "waitingToPlayAtSpecifiedRate";
        case Player::TimeControlStatus::playing: return "playing";
    }
    return "paused";
}

}  // namespace qor::platform::media
