// Internal: dispatch queues, work items and timers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace qor::platform {

// A unit of work that can be cancelled before it runs. Cancelling a running item does not stop it.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> body) : body_(std::move(body)) {}
    static std::shared_ptr<WorkItem> make(std::function<void()> body) {
        return std::make_shared<WorkItem>(std::move(body));
    }

    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Runs the body unless the item was cancelled.
    void perform() {
        if (!isCancelled()) body_();
    }

private:
    std::function<void()> body_;
    std::atomic<bool> cancelled_{false};
};

class DispatchQueue;

// The wake-up a queue owes for a job that DispatchQueue::asyncWakingLater queued: sent by wake(), or at the latest
// as the handle goes. Empty when the queue owed none (a run was scheduled already, or the queue posted at once).
class QueueWake {
public:
    QueueWake() = default;
    QueueWake(QueueWake&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
    QueueWake& operator=(QueueWake&& other) noexcept {
        if (this != &other) {
            wake();
            queue_ = std::exchange(other.queue_, nullptr);
        }
        return *this;
    }
    ~QueueWake() { wake(); }

    void wake();
    explicit operator bool() const { return queue_ != nullptr; }

private:
    friend class DispatchQueue;
    explicit QueueWake(DispatchQueue* queue) : queue_(queue) {}
    // Kept alive by the run it owes: a serial queue holds itself until a run finds it empty.
    DispatchQueue* queue_ = nullptr;
};

// A dispatch queue: the main queue, the global (concurrent) queue, or a labelled serial queue that runs one
// job at a time, in order, on the worker pool.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { main, global, serial };

    static const std::shared_ptr<DispatchQueue>& main();
    static const std::shared_ptr<DispatchQueue>& global();
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label);

    virtual ~DispatchQueue() = default;

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }

    virtual void async(std::function<void()> job) = 0;
    void async(const std::shared_ptr<WorkItem>& item);
    // Like async, for work that may wait until the pool has nothing else to do; from a pool worker it wakes no
    // thread (WorkerPool::submitDeferred). The main queue runs it as async does.
    virtual void asyncDeferred(std::function<void()> job) { async(std::move(job)); }
    // Like async, but the thread that will run the job is woken through the returned handle: a caller holding a
    // lock queues under it, to keep its jobs in the order of what the lock guards, and wakes once it has let go, so
    // that the woken thread does not at once wait for that lock. Jobs queued meanwhile keep their order behind it.
    // Only a serial queue waits for the handle; the others post at once.
    [[nodiscard]] virtual QueueWake asyncWakingLater(std::function<void()> job) {
        async(std::move(job));
        return {};
    }

    // Runs the job on this queue once `delaySeconds` of the installed clock have passed.
    void asyncAfter(double delaySeconds, std::function<void()> job);
    void asyncAfter(double delaySeconds, const std::shared_ptr<WorkItem>& item);
    void asyncAt(std::int64_t uptimeNanos, std::function<void()> job);
    // Jobs the clock has handed to their queues (timer ticks, delayed jobs) and that have not run yet, on every
    // queue. Whoever moves a manual clock waits for none to be left before looking at what the jobs did.
    static int clockJobsInFlight();

    // Runs the job on this queue and waits for it. Runs inline when the caller is already on this queue (or
    // on the global queue), where waiting would deadlock, and on the calling thread when a serial queue is idle:
    // the queue is the caller's for the job's length, so the wait needs no worker of the pool.
    template <class F>
    auto sync(F&& job) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            syncErased([&] { job(); });
        } else {
            std::optional<R> result;
            syncErased([&] { result.emplace(job()); });
            return std::move(*result);
        }
    }

    // True when the calling code runs on this queue (for the global queue: on any pool thread outside a
    // serial queue).
    virtual bool isCurrent() const = 0;
    // The serial queue the calling code runs on, if any.
    static std::shared_ptr<DispatchQueue> currentSerial();

    // Values attached to the queue, readable by code running on it.
    void setSpecific(const void* key, std::shared_ptr<void> value);
    std::shared_ptr<void> specific(const void* key) const;
    static std::shared_ptr<void> currentSpecific(const void* key);

protected:
    DispatchQueue(std::string label, Kind kind);
    virtual void syncErased(const std::function<void()>& job) = 0;
    static QueueWake owedWake(DispatchQueue* queue) { return QueueWake(queue); }
    // Sends the wake-up that asyncWakingLater left owed.
    virtual void sendOwedWake() {}

private:
    friend class QueueWake;
    struct Specifics;
    std::string label_;
    Kind kind_;
    std::shared_ptr<Specifics> specifics_;
};

// A timer that runs its handler on a queue, once or repeatedly, on the installed clock. A repeating timer's
// first tick comes one interval after it is scheduled; later ticks keep the original cadence. A cancelled
// timer never runs its handler again, even for a tick already queued.
class DispatchTimer : public std::enable_shared_from_this<DispatchTimer> {
public:
    static std::shared_ptr<DispatchTimer> make(std::shared_ptr<DispatchQueue> queue, std::function<void()> handler);
    static std::shared_ptr<DispatchTimer> repeating(std::shared_ptr<DispatchQueue> queue, double intervalSeconds,
                                                    std::function<void()> handler);
    static std::shared_ptr<DispatchTimer> once(std::shared_ptr<DispatchQueue> queue, double delaySeconds,
                                               std::function<void()> handler);

    ~DispatchTimer();

    // Arms the timer: first tick after `delaySeconds`, then every `repeatSeconds` when given (> 0).
    // Re-arming replaces the earlier schedule.
    void schedule(double delaySeconds, std::optional<double> repeatSeconds = std::nullopt);
    void cancel();
    bool isCancelled() const;
    // Holds the ticks back until as many resume() calls have come (calls beyond that do nothing). Ticks falling
    // due meanwhile come as one, on the resume; the cadence stays the original one. A suspended timer may be
    // cancelled or re-armed.
    void suspend();
    void resume();
    bool isSuspended() const;

    struct State;

private:
    DispatchTimer() = default;
    std::shared_ptr<State> state_;
};

// A timer on the main thread's run loop, the way views drive carousels and sampling.
class RunLoopTimer {
public:
    static std::shared_ptr<RunLoopTimer> scheduled(double intervalSeconds, bool repeats,
                                                   std::function<void(RunLoopTimer&)> block);
    ~RunLoopTimer();

    void invalidate();
    bool isValid() const;
    double interval() const { return interval_; }

    RunLoopTimer(const RunLoopTimer&) = delete;
    RunLoopTimer& operator=(const RunLoopTimer&) = delete;

private:
    RunLoopTimer() = default;
    double interval_ = 0;
    std::shared_ptr<DispatchTimer> timer_;
    std::shared_ptr<std::atomic<bool>> valid_;
};

}  // namespace qor::platform
