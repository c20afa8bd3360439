/*
 * Implements the semaphore as a count guarded by a mutex, with a condition variable for sleepers.
 * Timed waits also schedule a timer on the current clock, which sets a flag and wakes the same
 * condition variable, so they expire by that clock.
 */
#include "qor/platform/runtime/Semaphore.h"

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {

void Semaphore::signal() {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->count;
    }
    state_->changed.notify_one();
}

void Semaphore::wait() {
    std::unique_lock lock(state_->mutex);
    if (state_->count <= 0) {
        BlockingScope blocking;
        state_->changed.wait(lock, [&] { return state_->count > 0; });
    }
    --state_->count;
}

bool Semaphore::waitFor(double seconds) { return waitUntil(Clock::current()->deadlineAfter(seconds)); }

bool Semaphore::waitUntil(std::int64_t uptimeNanos) {
    auto clock = Clock::current();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            --state_->count;
            return true;
        }
    }
    if (uptimeNanos <= clock->uptimeNanos()) return false;

    // Shared with the timer callback, as is the state, so both outlive this call if the callback
    // still holds them.
    auto expired = std::make_shared<bool>(false);
    const auto timer = clock->schedule(uptimeNanos, [state = state_, expired] {
        {
            std::lock_guard lock(state->mutex);
            *expired = true;
        }
        // Wakes all waiters, because notify_one might pick one whose own flag is not set.
        state->changed.notify_all();
    });
    bool acquired = false;
    {
        BlockingScope blocking;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->count > 0 || *expired; });
        // The count decides, not the flag: if a signal and the expiry both arrived, the wait
        // succeeds.
        if (state_->count > 0) {
            --state_->count;
            acquired = true;
        }
    }
    clock->cancel(timer);
    return acquired;
}

}  // namespace qor::platform
