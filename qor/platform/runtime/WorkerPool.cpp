#include "qor/platform/runtime/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qor::platform {

namespace {
thread_local bool tlsIsWorker = false;
thread_local int tlsBlockDepth = 0;
constexpr std::size_t kMaxThreads = 1024;
constexpr auto kIdleRetire = std::chrono::seconds(20);
}  // namespace

struct WorkerPool::Impl {
    mutable std::mutex mutex;
    std::condition_variable available;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t blocked = 0;
    std::size_t target = 4;

    // Caller holds the mutex.
    bool shouldSpawn() const {
        if (threads >= kMaxThreads) return false;
        if (jobs.size() <= idle) return false;
        const std::size_t running = threads - idle - blocked;
        return running < target;
    }

    void spawn() {
        ++threads;
        std::thread([this] { work(); }).detach();
    }

    void work() {
        tlsIsWorker = true;
        std::unique_lock lock(mutex);
        for (;;) {
            while (jobs.empty()) {
                ++idle;
                const bool woke = available.wait_for(lock, kIdleRetire, [this] { return !jobs.empty(); });
                --idle;
                if (!woke && threads > target) {
                    --threads;
                    return;
                }
            }
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // release captures before taking the lock again
            lock.lock();
        }
    }
};

WorkerPool::WorkerPool() : impl_(new Impl) {
    impl_->target = std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: detached workers may still be waiting while the process exits.
    static auto* pool = new WorkerPool;
    return *pool;
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->jobs.push_back(std::move(job));
        if (impl_->shouldSpawn()) impl_->spawn();
    }
    // After unlocking, so the woken worker does not wake only to wait for the lock. The pool is never destroyed.
    impl_->available.notify_one();
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->threads;
}

std::size_t WorkerPool::targetConcurrency() const { return impl_->target; }

bool WorkerPool::isWorkerThread() { return tlsIsWorker; }

void WorkerPool::willBlock() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->blocked;
    if (impl_->shouldSpawn()) impl_->spawn();
}

void WorkerPool::didUnblock() {
    std::lock_guard lock(impl_->mutex);
    --impl_->blocked;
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
