/*
 * Implements the main thread's job queue. post() appends under a mutex and wakes the loop, while
 * run(), runUntil() and drain() adopt the calling thread as main and take jobs off there. Once
 * another event loop is attached, its ready events run between jobs and idle sleeps happen inside
 * it, so post() and stop() wake both it and the condition variable. runSync() builds on post() by
 * blocking until its job reports the end. Jobs run with the mutex released, so they may themselves
 * post, stop or query the queue.
 */
#include "qor/platform/runtime/MainLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {

namespace {
// On Linux the first thread's id equals the process id, which identifies it without anything
// having been recorded at startup.
bool isProcessInitialThread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }
}  // namespace

// The mutex guards jobs and stopRequested; the atomics are read without it, from any thread.
struct MainLoop::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopRequested = false;
    std::atomic<bool> adopted{false};
    std::atomic<std::thread::id> mainId;
    std::atomic<MainLoopEvents*> events{nullptr};

    // Runs at most the jobs queued now; returns how many ran.
    std::size_t runReady() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex);
            // Swapping takes the whole queue in one step, so jobs posted by the batch wait for the
            // next call. With A and B queued and A posting C, this call returns 2 and leaves C.
            batch.swap(jobs);
        }
        std::size_t count = 0;
        while (!batch.empty()) {
            auto job = std::move(batch.front());
            batch.pop_front();
            job();
            ++count;
        }
        return count;
    }
};

MainLoop::MainLoop() : impl_(new Impl) {}

MainLoop& MainLoop::shared() {
    // Never destroyed: workers may post to it while the process exits.
    static auto* loop = new MainLoop;
    return *loop;
}

bool MainLoop::isMainThread() {
    auto& impl = *shared().impl_;
    // Before adoption mainId holds the default id, which matches no running thread, so the
    // process's initial thread stands in.
    if (!impl.adopted.load(std::memory_order_acquire)) return isProcessInitialThread();
    return impl.mainId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void MainLoop::adoptCurrentThread() {
    // The id goes in before the flag: a thread that sees adopted set in isMainThread() then also
    // sees an id.
    impl_->mainId.store(std::this_thread::get_id(), std::memory_order_release);
    impl_->adopted.store(true, std::memory_order_release);
}

void MainLoop::post(std::function<void()> job) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->jobs.push_back(std::move(job));
    }
    impl_->wake.notify_all();
    // A loop with attached events sleeps in their waitFor(), where the condition variable cannot
    // reach it.
    if (auto* events = impl_->events.load(std::memory_order_acquire)) events->wake();
}

void MainLoop::attachEvents(MainLoopEvents* events) {
    MainLoopEvents* none = nullptr;
    // The exchange succeeds only while the pointer is still null, so the first attached loop
    // stays.
    impl_->events.compare_exchange_strong(none, events, std::memory_order_acq_rel);
}

void MainLoop::run() {
    adoptCurrentThread();
    for (;;) {
        impl_->runReady();
        auto* events = impl_->events.load(std::memory_order_acquire);
        // Events may have queued jobs, so run those before thinking of sleeping or stopping.
        if (events && events->dispatchReady()) continue;
        std::unique_lock lock(impl_->mutex);
        if (events) {
            if (!impl_->stopRequested && impl_->jobs.empty()) {
                // post() and stop() need the mutex, so it cannot be held during the sleep. The
                // one-second limit bounds the time until the queue and the stop flag are looked at
                // again.
                lock.unlock();
                events->waitFor(1.0);
                lock.lock();
            }
        } else {
            impl_->wake.wait(lock, [&] { return impl_->stopRequested || !impl_->jobs.empty(); });
        }
        // A stop takes effect only on an empty queue, so jobs queued before it still run, as do
        // those they post. Clearing the flag lets run() be called again; a stop() made before
        // run() ends that run once the queue is empty.
        if (impl_->stopRequested && impl_->jobs.empty()) {
            impl_->stopRequested = false;
            return;
        }
    }
}

void MainLoop::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the mutex so that it cannot fall between run()'s check of the flag and its
        // sleep on the condition variable, which would lose the wakeup.
        impl_->stopRequested = true;
    }
    impl_->wake.notify_all();
    if (auto* events = impl_->events.load(std::memory_order_acquire)) events->wake();
}

// Takes one job at a time, unlike runReady(), so that the predicate is checked after each. It does
// not look at stopRequested, so stop() does not end it.
bool MainLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    adoptCurrentThread();
    // Infinite or huge timeouts mean "wait as long as it takes": cap them (about 30 years) before converting,
    // so the deadline stays representable.
    constexpr double kMaxTimeoutSeconds = 1e9;
    // A timeout of -1 or NaN fails the comparison and becomes 0, while infinity becomes 1e9. Even
    // with 0 the predicate is checked at least once.
    const double seconds = timeoutSeconds > 0 ? std::min(timeoutSeconds, kMaxTimeoutSeconds) : 0.0;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    // Looked at after every job and event too: a loop that always has work ready would otherwise never reach the
    // check below, and a wait meant to give up would run for ever.
    const auto overdue = [&] { return std::chrono::steady_clock::now() >= deadline; };
    for (;;) {
        {
            std::function<void()> job;
            {
                std::lock_guard lock(impl_->mutex);
                if (!impl_->jobs.empty()) {
                    job = std::move(impl_->jobs.front());
                    impl_->jobs.pop_front();
                }
            }
            if (job) {
                job();
                if (predicate()) return true;
                if (overdue()) return false;
                continue;
            }
        }
        auto* events = impl_->events.load(std::memory_order_acquire);
        if (events && events->dispatchReady()) {
            if (predicate()) return true;
            if (overdue()) return false;
            continue;
        }
        if (predicate()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // The predicate may turn true on another thread without posting here, so wake up now and then.
        if (events) {
            // Sleeps 2 ms at most, or less near the deadline: with 0.5 ms left it asks for 0.5 ms.
            events->waitFor(std::min(0.002, std::chrono::duration<double>(deadline - now).count()));
            continue;
        }
        std::unique_lock lock(impl_->mutex);
        impl_->wake.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(2)),
                               [&] { return !impl_->jobs.empty(); });
    }
}

std::size_t MainLoop::drain(double maxReplySeconds) {
    adoptCurrentThread();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::clamp(maxReplySeconds, 0.0, 1e9)));
    // An engine may keep idle work ready for ever; after this many passes that ran only such work, drain stops.
    constexpr int kMaxEventOnlyPasses = 1000;
    int eventOnlyPasses = 0;
    std::size_t total = 0;
    for (;;) {
        const std::size_t ran = impl_->runReady();
        total += ran;
        // A job may have attached the events just now.
        auto* events = impl_->events.load(std::memory_order_acquire);
        const bool dispatched = events && events->dispatchReady();
        if (ran > 0) {
            eventOnlyPasses = 0;
            continue;
        }
        // Owed replies keep the loop going until the deadline, even with no jobs. It sleeps only
        // after a pass that dispatched nothing, since otherwise more may be ready already.
        if (events && events->owesReplies() && std::chrono::steady_clock::now() < deadline) {
            if (!dispatched) events->waitFor(0.005);
            continue;
        }
        // Event-only passes 1 to 999 go round again and the 1000th returns. A pass that ran a job
        // resets the count, and passes spent on owed replies never reach it.
        if (dispatched && ++eventOnlyPasses < kMaxEventOnlyPasses) continue;
        return total;
    }
}

std::size_t MainLoop::pendingCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->jobs.size();
}

// Must be called off the main thread, which would otherwise wait for a job only it can run;
// runOnMainSync() checks this first.
void MainLoop::runSync(const std::function<void()>& body) {
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    // The state is shared because the job may still be using its mutex and condition variable when
    // the caller wakes and returns. The body can be held by reference, since the caller stays
    // blocked until it has ended.
    post([state, &body] {
        try {
            body();
        } catch (...) {
            state->error = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    {
        BlockingScope blocking;
        std::unique_lock lock(state->mutex);
        state->done.wait(lock, [&] { return state->finished; });
    }
    // Readable without the lock: the job stores the error before it sets finished under the mutex.
    if (state->error) std::rethrow_exception(state->error);
}

void runOnMainAsync(std::function<void()> body) {
    if (MainLoop::isMainThread()) {
        body();
        return;
    }
    MainLoop::shared().post(std::move(body));
}

}  // namespace qor::platform
