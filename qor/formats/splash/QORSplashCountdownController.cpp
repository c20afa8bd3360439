/*
 * Counts whole seconds down on a timer and posts each value, then the end, to the main queue. The
 * state is shared, guarded by one mutex and held only weakly by the timer, so a tick may outlive
 * the controller. Each arming carries a generation number, and ticks of a retired generation are
 * dropped. Callbacks are copied under the lock and posted after it is released. An ended or
 * stopped countdown starts again only after a reset, which does not itself start it.
 */
#include "qor/formats/splash/QORSplashCountdownController.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {

struct QORSplashCountdownController::State {
    explicit State(std::shared_ptr<platform::DispatchQueue> queue) : queue(std::move(queue)) {}

    mutable std::mutex lock;
    const std::shared_ptr<platform::DispatchQueue> queue;
    std::shared_ptr<platform::DispatchTimer> timer;
    // True from start until the end, a stop or a reset, and also while paused.
    bool started = false;
    bool paused = false;
    // Set by a stop as well as by running out; it blocks start until a reset.
    bool finished = false;
    std::int64_t totalSeconds = 1;
    // Starts at the total, which is at least 1, and reaches 0 only when the countdown runs out.
    std::int64_t remainingSeconds = 1;
    // Which arming the live timer belongs to; every stop and reset moves it on.
    std::uint64_t generation = 0;
    std::function<void(std::int64_t)> onTick;
    std::function<void()> onFinished;

    // Drops the timer (the caller cancels it after unlocking) and retires its ticks.
    std::shared_ptr<platform::DispatchTimer> takeTimerLocked() {
        // The caller must already hold `lock`, which is not recursive.
        ++generation;
        return std::exchange(timer, nullptr);
    }
};

namespace {

// Posting means the callback never runs inside start or a tick. The posted block owns its copy, so
// a value already queued still arrives after a stop.
void splashCountdownPostTick(const std::function<void(std::int64_t)>& onTick, std::int64_t value) {
    if (!onTick) return;
    platform::DispatchQueue::main()->async([onTick, value] { onTick(value); });
}

void splashCountdownTick(const std::weak_ptr<QORSplashCountdownController::State>& weak, std::uint64_t generation) {
    const auto state = weak.lock();
    if (!state) return;
    std::function<void(std::int64_t)> onTick;
    std::function<void()> onFinished;
    std::shared_ptr<platform::DispatchTimer> ended;
    std::int64_t value = 0;
    {
        std::lock_guard guard(state->lock);
        // A paused tick returns before the decrement: the timer keeps beating, no seconds are
        // lost, and resume has nothing to re-arm.
        if (generation != state->generation || !state->started || state->finished || state->paused) return;
        value = --state->remainingSeconds;
        // With a total of 3, start posts 3, the first two ticks post 2 and 1, and the third
        // reaches 0 and posts the end instead of a value.
        if (value >= 1) {
            onTick = state->onTick;
        } else {
            state->finished = true;
            state->started = false;
            ended = state->takeTimerLocked();
            // Copied rather than moved out, so the same callback serves again after a reset.
            onFinished = state->onFinished;
        }
    }
    if (ended) ended->cancel();
    if (onTick) splashCountdownPostTick(onTick, value);
    if (onFinished) platform::DispatchQueue::main()->async(std::move(onFinished));
}

}  // namespace

QORSplashCountdownController::QORSplashCountdownController(std::int64_t totalSeconds,
                                                           std::shared_ptr<platform::DispatchQueue> queue)
    : state_(std::make_shared<State>(std::move(queue))) {
    // Zero or a negative total becomes 1, so there is always one value to show before the end.
    state_->totalSeconds = std::max<std::int64_t>(totalSeconds, 1);
    state_->remainingSeconds = state_->totalSeconds;
}

QORSplashCountdownController::~QORSplashCountdownController() {
    // Stopping first retires the timer; a tick that still holds the state then finds a newer
    // generation and does nothing.
    stop();
    std::lock_guard guard(state_->lock);
    state_->onTick = nullptr;
    state_->onFinished = nullptr;
}

void QORSplashCountdownController::setOnTick(std::function<void(std::int64_t)> onTick) {
    std::lock_guard guard(state_->lock);
    state_->onTick = std::move(onTick);
}

void QORSplashCountdownController::setOnFinished(std::function<void()> onFinished) {
    std::lock_guard guard(state_->lock);
    state_->onFinished = std::move(onFinished);
}

void QORSplashCountdownController::start() {
    std::function<void(std::int64_t)> onTick;
    std::int64_t value = 0;
    {
        std::lock_guard guard(state_->lock);
        // A second start while running or paused is ignored, and so is one after a stop or the
        // end.
        if (state_->started || state_->finished) return;
        state_->started = true;
        value = state_->remainingSeconds;
        onTick = state_->onTick;
    }
    // Posted before the timer is armed, so the full value comes ahead of the first tick.
    splashCountdownPostTick(onTick, value);

    std::shared_ptr<platform::DispatchTimer> timer;
    {
        // The lock was released in between, so the state is checked again; a timer already present
        // means that a reset and another start got here first.
        std::lock_guard guard(state_->lock);
        // A stop or reset since the first step: nothing to arm.
        if (state_->timer || !state_->started) return;
        // The generation is read under the same lock that stores the timer, so the two always
        // match.
        timer = platform::DispatchTimer::make(state_->queue,
                                              [weak = std::weak_ptr<State>(state_), generation = state_->generation] {
                                                  splashCountdownTick(weak, generation);
                                              });
        state_->timer = timer;
    }
    // Runs unlocked. If a stop slips in just before, this timer's ticks carry an old generation
    // and are dropped.
    timer->schedule(1.0, 1.0);
}

void QORSplashCountdownController::pause() {
    std::lock_guard guard(state_->lock);
    // A pause before start is not remembered.
    if (state_->started && !state_->finished) state_->paused = true;
}

void QORSplashCountdownController::resume() {
    std::lock_guard guard(state_->lock);
    if (state_->started && !state_->finished) state_->paused = false;
}

// Ends the countdown without calling `onFinished`, and leaves the remaining seconds as they were.
void QORSplashCountdownController::stop() {
    std::shared_ptr<platform::DispatchTimer> timer;
    {
        std::lock_guard guard(state_->lock);
        timer = state_->takeTimerLocked();
        state_->started = false;
        state_->paused = false;
        state_->finished = true;
    }
    if (timer) timer->cancel();
}

void QORSplashCountdownController::reset(std::optional<std::int64_t> totalSeconds) {
    std::shared_ptr<platform::DispatchTimer> timer;
    {
        std::lock_guard guard(state_->lock);
        timer = state_->takeTimerLocked();
        // Without a new total the previous one is used again.
        if (totalSeconds) state_->totalSeconds = std::max<std::int64_t>(*totalSeconds, 1);
        state_->remainingSeconds = state_->totalSeconds;
        state_->started = false;
        state_->paused = false;
        state_->finished = false;
    }
    if (timer) timer->cancel();
}

std::int64_t QORSplashCountdownController::remaining() const {
    std::lock_guard guard(state_->lock);
    return state_->remainingSeconds;
}

std::int64_t QORSplashCountdownController::totalSeconds() const {
    std::lock_guard guard(state_->lock);
    return state_->totalSeconds;
}

bool QORSplashCountdownController::isStarted() const {
    std::lock_guard guard(state_->lock);
    return state_->started;
}

bool QORSplashCountdownController::isPaused() const {
    std::lock_guard guard(state_->lock);
    return state_->paused;
}

// Also true after a stop, so it does not prove that the time ran out.
bool QORSplashCountdownController::isFinished() const {
    std::lock_guard guard(state_->lock);
    return state_->finished;
}

}  // namespace qor
