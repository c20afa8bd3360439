#include "qor/platform/runtime/WorkerPool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qor::platform {

namespace {
thread_local bool tlsIsWorker = false;
thread_local int tlsBlockDepth = 0;
// Submitting brief jobs (BriefSubmitScope); running the brief part of one.
thread_local bool tlsSubmitBrief = false;
thread_local bool tlsInBrief = false;
// Queued jobs one worker running a brief job stands in for: it takes them one after another, so the last of
// them waits for a few short starts. For 20 loads started together 8 cost fewer switches than 2, in no more time.
constexpr std::size_t kJobsPerBriefWorker = 8;
// Threads past the running target only stand in for blocked ones. The bound keeps a burst of blocking work from
// costing a host hundreds of threads (each with its stack and a share of the scheduler) while leaving room for
// the deepest waits the SDK makes: loads waiting on their fetches and sends, tasks awaiting chains of tasks.
constexpr std::size_t kThreadFloor = 128;
constexpr std::size_t kThreadsPerProcessor = 4;
constexpr auto kIdleRetire = std::chrono::seconds(20);
}  // namespace

struct WorkerPool::Impl {
    // One parked worker. Shared, so a submitter may wake it after releasing the pool's lock. It sleeps on a futex
    // word of its own, not on a condition variable: waking from one leaves the pool's mutex marked contended, and
    // every wake-up of a worker then cost a second system call as it let the mutex go.
    struct Idler {
        // Under the pool's mutex: engaged for queued work.
        bool signalled = false;
        // 1 once the engaging thread has woken it; a wake-up that comes after the worker found its work goes
        // unheeded (it is set back under the mutex).
        std::atomic<std::uint32_t> word{0};

        void wake() {
            word.store(1, std::memory_order_release);
            ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0U);
        }
        // Until woken, the deadline or a spurious return; the caller looks at `signalled` again under the mutex.
        void sleepUntil(std::chrono::steady_clock::time_point deadline) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            timespec relative{};
            relative.tv_sec = static_cast<time_t>(seconds.count());
            relative.tv_nsec =
                static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
            ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, 0U, &relative, nullptr,
                      0U);
        }
    };

    struct Queued {
        std::function<void()> job;
        bool brief = false;
    };

    mutable std::mutex mutex;
    std::deque<Queued> jobs;
    // Whether `jobs` holds any, set under the mutex as it changes: read without the lock by the callers that ask
    // at every transfer they start, which would otherwise queue on the mutex the workers take for every job.
    std::atomic<bool> jobsWaiting{false};
    // Taken only when `jobs` is empty; see submitDeferred.
    std::deque<std::function<void()>> deferred;
    // Parked workers; the one parked last is woken first. Its stack, heap arena and cache lines are the
    // warmest: an ad load woken this way costs about a tenth less CPU than one that rotates through every
    // worker, and workers beyond the target that are not needed stay parked long enough to retire.
    std::vector<std::shared_ptr<Idler>> idlers;
    std::size_t threads = 0;
    std::size_t blocked = 0;
    // Parked workers engaged and not back at the queue yet: each takes one queued job, so a job that finds one
    // on its way needs no wake-up of its own. (A running worker never stands in for a queued job: its job may
    // wait on the one queued.)
    std::size_t waking = 0;
    // Workers running the brief part of a job, not blocked.
    std::size_t briefBusy = 0;
    std::size_t target = 4;
    std::size_t limit = kThreadFloor + kThreadsPerProcessor * 4;

    std::size_t queued() const { return jobs.size() + deferred.size(); }

    // Caller holds the mutex.
    bool shouldSpawn() const {
        if (threads >= limit) return false;
        if (queued() <= idlers.size()) return false;
        const std::size_t running = threads - idlers.size() - blocked;
        return running < target;
    }

    void spawn() {
        ++threads;
        std::thread([this] { work(); }).detach();
    }

    // Caller holds the mutex. Finds a thread for queued work that no engaged worker is on its way to: a parked
    // worker, signalled by the caller after it releases the mutex, or a new thread.
    std::shared_ptr<Idler> engage() {
        if (queued() <= waking) return nullptr;
        if (idlers.empty()) {
            if (shouldSpawn()) spawn();
            return nullptr;
        }
        auto idler = std::move(idlers.back());
        idlers.pop_back();
        idler->signalled = true;
        ++waking;
        return idler;
    }

    // Caller holds the mutex. Engages threads until every queued job has one on its way, or a worker running a
    // brief job that takes it within a few; answers those to wake once the mutex is let go. Deferred work is
    // not counted: the worker that deferred it runs it, or hands it on when it waits.
    void cover(std::vector<std::shared_ptr<Idler>>& wake) {
        while (jobs.size() > waking + kJobsPerBriefWorker * briefBusy) {
            auto idler = engage();
            if (!idler) return;
            wake.push_back(std::move(idler));
        }
    }

    // Caller holds the mutex: the running job leaves its brief part; what it stood in for needs other threads.
    void leaveBrief(std::vector<std::shared_ptr<Idler>>& wake) {
        if (!std::exchange(tlsInBrief, false)) return;
        --briefBusy;
        cover(wake);
    }

    static void wakeAll(const std::vector<std::shared_ptr<Idler>>& wake) {
        for (const auto& idler : wake) idler->wake();
    }

    void work() {
        tlsIsWorker = true;
        auto self = std::make_shared<Idler>();
        std::unique_lock lock(mutex);
        for (;;) {
            while (jobs.empty() && deferred.empty()) {
                self->signalled = false;
                self->word.store(0, std::memory_order_relaxed);
                idlers.push_back(self);
                const auto deadline = std::chrono::steady_clock::now() + kIdleRetire;
                bool woke = false;
                for (;;) {
                    lock.unlock();
                    self->sleepUntil(deadline);
                    lock.lock();
                    if (self->signalled) {
                        --waking;
                        woke = true;
                        break;
                    }
                    if (std::chrono::steady_clock::now() >= deadline) break;
                    // Not engaged: what woke it was spurious, or the late wake-up of an earlier engagement.
                    self->word.store(0, std::memory_order_relaxed);
                }
                if (!woke) {
                    std::erase(idlers, self);
                    if (jobs.empty() && deferred.empty() && threads > target) {
                        --threads;
                        return;
                    }
                }
            }
            const bool isDeferred = jobs.empty();
            std::function<void()> job;
            std::vector<std::shared_ptr<Idler>> wake;
            if (isDeferred) {
                job = std::move(deferred.front());
                deferred.pop_front();
            } else {
                job = std::move(jobs.front().job);
                tlsInBrief = jobs.front().brief;
                jobs.pop_front();
                jobsWaiting.store(!jobs.empty(), std::memory_order_relaxed);
                if (tlsInBrief) ++briefBusy;
            }
            // A worker that took other work no longer stands in for what is queued.
            if (!tlsInBrief) cover(wake);
            lock.unlock();
            wakeAll(wake);
            // A job that just handed its result to another thread often has that thread queued on this core;
            // let it run before work that can wait.
            if (isDeferred) sched_yield();
            job();
            job = nullptr;  // release captures before taking the lock again
            lock.lock();
            if (std::exchange(tlsInBrief, false)) --briefBusy;
        }
    }
};

namespace {

// The processors this process may run on: a host confined to some of the machine's (a container's cpuset,
// taskset) would otherwise get a worker running for every processor of the machine, and its threads would
// preempt each other.
std::size_t usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return std::thread::hardware_concurrency();
}

}  // namespace

WorkerPool::WorkerPool() : impl_(new Impl) {
    impl_->target = std::max<std::size_t>(4, usableProcessors());
    impl_->limit = kThreadFloor + kThreadsPerProcessor * impl_->target;
}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: detached workers may still be waiting while the process exits.
    static auto* pool = new WorkerPool;
    return *pool;
}

void WorkerPool::submit(std::function<void()> job) {
    if (tlsSubmitBrief) {
        std::vector<std::shared_ptr<Impl::Idler>> wake;
        {
            std::lock_guard lock(impl_->mutex);
            impl_->jobs.push_back({std::move(job), true});
            impl_->jobsWaiting.store(true, std::memory_order_relaxed);
            impl_->cover(wake);
        }
        Impl::wakeAll(wake);
        return;
    }
    std::shared_ptr<Impl::Idler> idler;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->jobs.push_back({std::move(job), false});
        impl_->jobsWaiting.store(true, std::memory_order_relaxed);
        idler = impl_->engage();
    }
    // After unlocking, so the woken worker does not wake only to wait for the lock.
    if (idler) idler->wake();
}

void WorkerPool::submitDeferred(std::function<void()> job) {
    std::shared_ptr<Impl::Idler> idler;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->deferred.push_back(std::move(job));
        // A running worker takes it when its job ends, or hands it on when it starts to wait (willBlock).
        if (tlsIsWorker && tlsBlockDepth == 0) return;
        idler = impl_->engage();
    }
    if (idler) idler->wake();
}

bool WorkerPool::hasWaitingJobs() const { return impl_->jobsWaiting.load(std::memory_order_relaxed); }

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->threads;
}

std::size_t WorkerPool::blockedCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->blocked;
}

std::size_t WorkerPool::targetConcurrency() const { return impl_->target; }

std::size_t WorkerPool::threadLimit() const { return impl_->limit; }

bool WorkerPool::isWorkerThread() { return tlsIsWorker; }

void WorkerPool::willBlock() {
    std::shared_ptr<Impl::Idler> idler;
    std::vector<std::shared_ptr<Impl::Idler>> wake;
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->blocked;
        // A brief job that waits is brief no more.
        impl_->leaveBrief(wake);
        // Deferred work waiting for this thread goes to another one now.
        if (!impl_->deferred.empty()) {
            idler = impl_->engage();
        } else if (impl_->shouldSpawn()) {
            impl_->spawn();
        }
    }
    Impl::wakeAll(wake);
    if (idler) idler->wake();
}

void WorkerPool::leaveBriefJob() {
    std::vector<std::shared_ptr<Impl::Idler>> wake;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->leaveBrief(wake);
    }
    Impl::wakeAll(wake);
}

void WorkerPool::didUnblock() {
    std::lock_guard lock(impl_->mutex);
    --impl_->blocked;
}

BriefSubmitScope::BriefSubmitScope() : previous_(std::exchange(tlsSubmitBrief, true)) {}

BriefSubmitScope::~BriefSubmitScope() { tlsSubmitBrief = previous_; }

void endBriefJob() {
    // Only a worker of the one pool runs a brief job.
    if (tlsInBrief) WorkerPool::shared().leaveBriefJob();
}

BlockingScope::BlockingScope() : active_(tlsIsWorker && tlsBlockDepth == 0) {
    ++tlsBlockDepth;
    if (active_) WorkerPool::shared().willBlock();
}

BlockingScope::~BlockingScope() {
    --tlsBlockDepth;
    if (active_) WorkerPool::shared().didUnblock();
}

}  // namespace qor::platform
