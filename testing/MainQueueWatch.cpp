/*
 * A background thread posts timestamped jobs to the main loop, and each job folds its own lateness
 * into atomics that the accessors read without the mutex, which guards only the stop flag.
 */
#include "testing/MainQueueWatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qor/platform/runtime/MainLoop.h"

namespace qor::testkit {

struct MainQueueWatch::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<long> longestNanos{0};
    std::atomic<long> jobsRun{0};
    std::thread thread;
};

MainQueueWatch::MainQueueWatch() : state_(std::make_shared<State>()) {
    state_->thread = std::thread([state = state_] {
        std::unique_lock lock(state->mutex);
        while (!state->wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return state->stopping; })) {
            const auto posted = std::chrono::steady_clock::now();
            // Holding the state by shared pointer lets a job still queued after the watch is
            // destroyed write to live memory.
            platform::MainLoop::shared().post([state, posted] {
                const long late = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - posted)
                        .count());
                long seen = state->longestNanos.load();
                // A failed exchange reloads `seen`: with late 5 ms and seen 3 ms, another job
                // storing 7 ms ends the loop and 7 stays.
                while (late > seen && !state->longestNanos.compare_exchange_weak(seen, late)) {
                }
                state->jobsRun.fetch_add(1);
            });
        }
    });
}

MainQueueWatch::~MainQueueWatch() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex so the thread cannot miss the wake between checking the flag and
        // sleeping.
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->thread.join();
}

double MainQueueWatch::longestDelaySeconds() const { return static_cast<double>(state_->longestNanos.load()) / 1e9; }

long MainQueueWatch::jobsRun() const { return state_->jobsRun.load(); }

}  // namespace qor::testkit
