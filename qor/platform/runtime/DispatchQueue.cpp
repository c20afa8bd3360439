/*
 * Runs closures on the main loop, on a shared worker pool or on serial queues built over that
 * pool, and hands them over at clock deadlines, once or repeatedly. A serial queue keeps its jobs
 * in a locked deque with at most one drain owed at a time, and a thread-local marker tells code
 * which serial queue it runs on. Delayed jobs and timer ticks run in two steps: the clock's
 * callback posts to the target queue, and the queue runs the job. Timers stamp each arming with a
 * generation number, so a tick from an earlier arming is recognised and dropped.
 */
#include "qor/platform/runtime/DispatchQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {

namespace {

thread_local DispatchQueue* tlsCurrentSerial = nullptr;

// Sets the thread's serial-queue marker for one scope and puts the earlier value back, also when a
// job throws. Scopes nest: a job of serial queue A that syncs onto an idle queue B sees B while
// inside and A again afterwards.
class CurrentSerialScope {
public:
    explicit CurrentSerialScope(DispatchQueue* queue) : previous_(std::exchange(tlsCurrentSerial, queue)) {}
    ~CurrentSerialScope() { tlsCurrentSerial = previous_; }
    CurrentSerialScope(const CurrentSerialScope&) = delete;
    CurrentSerialScope& operator=(const CurrentSerialScope&) = delete;

private:
    DispatchQueue* previous_;
};

// Runs `job` through `post` and blocks until it has run; exceptions pass to the caller.
void postAndWait(const std::function<void(std::function<void()>)>& post, const std::function<void()>& job) {
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    };
    // Shared, because the waiter may return while the posted closure is still unlocking the mutex.
    // The job itself can be captured by reference, since the caller stays blocked until it has
    // run.
    auto state = std::make_shared<State>();
    post([state, &job] {
        try {
            job();
        } catch (...) {
            state->error = std::current_exception();
        }
        // The error is stored before this lock is taken, so a waiter that sees `finished` also
        // sees the exception.
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    {
        BlockingScope blocking;
        std::unique_lock lock(state->mutex);
        state->done.wait(lock, [&] { return state->finished; });
    }
    if (state->error) std::rethrow_exception(state->error);
}

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("com.riraduzozave.main", Kind::main) {}
    void async(std::function<void()> job) override { MainLoop::shared().post(std::move(job)); }
    // The main thread can run a serial queue's job inline through sync, so being on the main
    // thread does not suffice: the marker must be empty too.
    bool isCurrent() const override { return MainLoop::isMainThread() && tlsCurrentSerial == nullptr; }

protected:
    void syncErased(const std::function<void()>& job) override {
        // Waiting for the main loop from the main thread would wait for itself, so the job runs at
        // once.
        if (MainLoop::isMainThread()) {
            job();
            return;
        }
        MainLoop::shared().runSync(job);
    }
};

// A global-queue job: it runs outside any serial queue, whichever thread the pool gives it.
std::function<void()> outsideSerial(std::function<void()> job) {
    return [job = std::move(job)] {
        CurrentSerialScope scope(nullptr);
        job();
    };
}

class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue() : DispatchQueue("com.riraduzozave.global", Kind::global) {}
    void async(std::function<void()> job) override { WorkerPool::shared().submit(outsideSerial(std::move(job))); }
    void asyncDeferred(std::function<void()> job) override {
        WorkerPool::shared().submitDeferred(outsideSerial(std::move(job)));
    }
    bool isCurrent() const override { return WorkerPool::isWorkerThread() && tlsCurrentSerial == nullptr; }

protected:
    // A concurrent queue runs synchronous work on the caller's thread.
    void syncErased(const std::function<void()>& job) override {
        // Hides the caller's serial queue while the job runs, so that currentSerial() returns null
        // inside it just as it does for an async job of this queue.
        CurrentSerialScope scope(nullptr);
        job();
    }
};

// Runs jobs one at a time without owning a thread. The queue is held either by a drain on the pool
// or by a sync caller that claimed it, and `scheduled_` is true in both cases, which keeps a
// second runner out.
class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label) : DispatchQueue(std::move(label), Kind::serial) {}

    void async(std::function<void()> job) override {
        if (enqueue(std::move(job))) submitDrain();
    }

    void asyncDeferred(std::function<void()> job) override {
        // The deferral matters when this job is the one that schedules the drain. If the queue is
        // already held, the job just joins the deque and runs with the current holder's drain.
        if (enqueue(std::move(job))) WorkerPool::shared().submitDeferred(drainJob());
    }

    // With a drain pending or the queue claimed by a sync caller, no wake is owed and the handle
    // is empty: the current holder sees to the new job.
    QueueWake asyncWakingLater(std::function<void()> job) override {
        return enqueue(std::move(job)) ? owedWake(this) : QueueWake();
    }

    bool isCurrent() const override { return tlsCurrentSerial == this; }

protected:
    void sendOwedWake() override { submitDrain(); }

    void syncErased(const std::function<void()>& job) override {
        if (isCurrent()) {
            job();
            return;
        }
        // An idle queue is taken by the caller, which runs the job itself: the wait then needs no worker of the
        // pool, which a pool with every thread blocked could not give. A busy queue's drain is on its way.
        if (claimIdle()) {
            // Declared before the marker scope so that it is destroyed after it: the marker is
            // restored first, then the queue is given back. A destructor does this so that a
            // throwing job cannot leave the queue claimed.
            struct Release {
                SerialQueue* queue;
                ~Release() { queue->releaseClaim(); }
            } release{this};
            CurrentSerialScope scope(this);
            job();
            return;
        }
        // Going through async puts the job behind those already queued, so a waiting caller does
        // not overtake earlier work.
        postAndWait([this](std::function<void()> wrapped) { async(std::move(wrapped)); }, job);
    }

private:
    // The number of jobs one drain runs before it goes back to the pool. With 100 jobs queued, the
    // first drain runs 64 and resubmits; the second runs 36 and finds the queue empty on its next
    // pass.
    static constexpr int kBatch = 64;

    // Queues the job; true when no drain is scheduled yet, so the caller must schedule one. A scheduled drain
    // holds the queue (drainHold_) until it finds the queue empty.
    bool enqueue(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (scheduled_) return false;
        scheduled_ = true;
        drainHold_ = std::static_pointer_cast<SerialQueue>(shared_from_this());
        return true;
    }

    // Takes the queue for the calling thread when nothing is queued or running: jobs queued meanwhile wait behind.
    bool claimIdle() {
        // Sets no drainHold_, so the caller of sync must keep the queue alive for the length of
        // the job.
        std::lock_guard lock(mutex_);
        if (scheduled_ || !jobs_.empty()) return false;
        scheduled_ = true;
        return true;
    }

    // Gives a claimed queue back: what was queued meanwhile gets its drain now.
    void releaseClaim() {
        {
            // Testing for jobs and clearing `scheduled_` under one lock leaves no gap: a job
            // queued before it is seen here, and one queued after it finds the flag false and
            // schedules its own drain.
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                scheduled_ = false;
                return;
            }
            drainHold_ = std::static_pointer_cast<SerialQueue>(shared_from_this());
        }
        submitDrain();
    }

    // Captures only a pointer, which the pool's queue stores without allocating; drainHold_ keeps it valid.
    std::function<void()> drainJob() {
        return [queue = this] { queue->drainSome(); };
    }

    void submitDrain() { WorkerPool::shared().submit(drainJob()); }

    // Pops under the lock but runs each job outside it, so a job may queue more work here without
    // deadlock. `scheduled_` stays true across the batch and the resubmission, so no second drain
    // starts and order holds.
    void drainSome() {
        CurrentSerialScope scope(this);
        for (int i = 0; i < kBatch; ++i) {
            std::function<void()> job;
            std::shared_ptr<SerialQueue> released;  // may be the last owner: dropped after the lock, last
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) {
                    scheduled_ = false;
                    released = std::move(drainHold_);
                } else {
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
            }
            // A non-null hold doubles as the sign that the queue was empty. This relies on
            // drainHold_ being set before any drain is submitted, as enqueue and releaseClaim do.
            // No member may be touched after this point.
            if (released) return;
            job();
        }
        // Yield the pool thread to other queues and come back.
        submitDrain();
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    // True from the moment a drain is owed or a sync caller claims the queue until the holder
    // finds no jobs left. Guarded by mutex_, like the deque and the hold.
    bool scheduled_ = false;
    std::shared_ptr<SerialQueue> drainHold_;
};

}  // namespace

// Clears the pointer before sending, so a second call or the later destructor does nothing. After
// the send the drain may empty and free the queue, so the pointer must not be used again.
void QueueWake::wake() {
    if (DispatchQueue* queue = std::exchange(queue_, nullptr)) queue->sendOwedWake();
}

struct DispatchQueue::Specifics {
    mutable std::mutex mutex;
    std::map<const void*, std::shared_ptr<void>> values;
};

DispatchQueue::DispatchQueue(std::string label, Kind kind)
    : label_(std::move(label)), kind_(kind), specifics_(std::make_shared<Specifics>()) {}

// The pointer is allocated once and never freed, so the returned reference stays valid even during
// static destruction at exit.
const std::shared_ptr<DispatchQueue>& DispatchQueue::main() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return *queue;
}

const std::shared_ptr<DispatchQueue>& DispatchQueue::global() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<GlobalQueue>());
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

// Cancellation is checked when the item's turn comes, not here: a cancelled item still passes
// through the queue but its body is skipped.
void DispatchQueue::async(const std::shared_ptr<WorkItem>& item) {
    async([item] { item->perform(); });
}

void DispatchQueue::asyncAfter(double delaySeconds, std::function<void()> job) {
    asyncAt(Clock::current()->deadlineAfter(delaySeconds), std::move(job));
}

void DispatchQueue::asyncAfter(double delaySeconds, const std::shared_ptr<WorkItem>& item) {
    asyncAfter(delaySeconds, [item] { item->perform(); });
}

namespace {

// A sum over all queues. Each decrement releases and clockJobsInFlight acquires, so a reader that
// sees zero also sees what the counted jobs wrote.
std::atomic<int> jobsOfTheClockInFlight{0};

// Counts one job of the clock from its hand-over to its queue until it is gone, run or dropped with the queue.
struct ClockJobInFlight {
    ClockJobInFlight() { jobsOfTheClockInFlight.fetch_add(1, std::memory_order_relaxed); }
    ~ClockJobInFlight() { jobsOfTheClockInFlight.fetch_sub(1, std::memory_order_acq_rel); }
    ClockJobInFlight(const ClockJobInFlight&) = delete;
    ClockJobInFlight& operator=(const ClockJobInFlight&) = delete;
};

}  // namespace

int DispatchQueue::clockJobsInFlight() { return jobsOfTheClockInFlight.load(std::memory_order_acquire); }

// A deadline already reached skips the clock and is queued directly, uncounted. Otherwise the
// clock's callback holds the queue strongly, so a delayed job keeps its queue alive until the
// deadline.
void DispatchQueue::asyncAt(std::int64_t uptimeNanos, std::function<void()> job) {
    auto clock = Clock::current();
    if (uptimeNanos <= clock->uptimeNanos()) {
        async(std::move(job));
        return;
    }
    clock->schedule(uptimeNanos, [self = shared_from_this(), job = std::move(job)]() mutable {
        // The count rises before async is called, so a thread that has just advanced a manual
        // clock cannot read zero in between. It sits in a shared_ptr because std::function needs a
        // copyable closure; copies share one count, which falls when the last is gone.
        self->async([job = std::move(job), counted = std::make_shared<ClockJobInFlight>()] { job(); });
    });
}

std::shared_ptr<DispatchQueue> DispatchQueue::currentSerial() {
    return tlsCurrentSerial ? tlsCurrentSerial->shared_from_this() : nullptr;
}

void DispatchQueue::setSpecific(const void* key, std::shared_ptr<void> value) {
    std::lock_guard lock(specifics_->mutex);
    // A null value removes the entry.
    if (value) {
        specifics_->values[key] = std::move(value);
    } else {
        specifics_->values.erase(key);
    }
}

std::shared_ptr<void> DispatchQueue::specific(const void* key) const {
    std::lock_guard lock(specifics_->mutex);
    auto it = specifics_->values.find(key);
    return it == specifics_->values.end() ? nullptr : it->second;
}

// The serial marker is tested first because serial jobs run on pool threads, or on the main thread
// through sync. A key missing from the serial queue gives null, with no fallback to the main or
// global queue.
std::shared_ptr<void> DispatchQueue::currentSpecific(const void* key) {
    if (tlsCurrentSerial) return tlsCurrentSerial->specific(key);
    if (MainLoop::isMainThread()) return main()->specific(key);
    if (WorkerPool::isWorkerThread()) return global()->specific(key);
    return nullptr;
}

// ---- DispatchTimer --------------------------------------------------------------------------------

struct DispatchTimer::State : std::enable_shared_from_this<DispatchTimer::State> {
    std::mutex mutex;
    std::shared_ptr<DispatchQueue> queue;
    std::function<void()> handler;
    // The clock that issued timerId. Cancelling must go to this one, even if another clock has
    // been installed since.
    std::shared_ptr<Clock> clock;
    std::optional<Clock::TimerId> timerId;
    std::int64_t nextDeadline = 0;
    std::int64_t interval = 0;  // 0: once
    // Raised by each schedule() and by cancel(). If a timer armed as 1 is re-armed as 2, a tick
    // carrying 1 no longer matches and is dropped, even if its clock callback was already under
    // way.
    std::uint64_t generation = 0;
    bool cancelled = false;
    int suspendCount = 0;
    // A tick fell due while suspended; it comes on the resume.
    bool tickHeld = false;

    // Caller holds the mutex.
    void arm(std::uint64_t gen) {
        // Called with the mutex held, so this relies on the clock not running the callback inside
        // schedule(): fire() takes the same mutex.
        timerId = clock->schedule(nextDeadline, [self = shared_from_this(), gen] { self->fire(gen); });
    }

    void fire(std::uint64_t gen) {
        std::shared_ptr<DispatchQueue> target;
        {
            std::lock_guard lock(mutex);
            if (cancelled || gen != generation) return;
            timerId.reset();
            if (interval > 0) {
                // Counts from the previous deadline, not from the present time, so lateness does
                // not add up: due at 1000 with interval 100 and fired at 1030, the next tick is
                // due at 1100. Re-arming comes before the suspension test so the cadence runs on
                // while suspended.
                nextDeadline = saturatingAdd(nextDeadline, interval);
                arm(gen);
            }
            if (suspendCount > 0) {
                // A flag, not a counter: three ticks falling due during a suspension leave one to
                // deliver.
                tickHeld = true;
                return;
            }
            target = queue;
        }
        post(target, gen);
    }

    // Runs the handler on `target` unless the timer was cancelled or re-armed meanwhile. Called without the mutex.
    void post(const std::shared_ptr<DispatchQueue>& target, std::uint64_t gen) {
        target->async([self = shared_from_this(), gen, counted = std::make_shared<ClockJobInFlight>()] {
            std::function<void()> run;
            {
                // Checked again on the queue, since the timer may have been cancelled or re-armed
                // while the tick waited. The handler is copied and run unlocked, so it may call
                // cancel() or schedule() on its own timer.
                std::lock_guard lock(self->mutex);
                if (self->cancelled || gen != self->generation) return;
                run = self->handler;
            }
            if (run) run();
        });
    }
};

std::shared_ptr<DispatchTimer> DispatchTimer::make(std::shared_ptr<DispatchQueue> queue,
                                                   std::function<void()> handler) {
    std::shared_ptr<DispatchTimer> timer(new DispatchTimer);
    timer->state_ = std::make_shared<State>();
    timer->state_->queue = std::move(queue);
    timer->state_->handler = std::move(handler);
    return timer;
}

std::shared_ptr<DispatchTimer> DispatchTimer::repeating(std::shared_ptr<DispatchQueue> queue, double intervalSeconds,
                                                        std::function<void()> handler) {
    auto timer = make(std::move(queue), std::move(handler));
    timer->schedule(intervalSeconds, intervalSeconds);
    return timer;
}

std::shared_ptr<DispatchTimer> DispatchTimer::once(std::shared_ptr<DispatchQueue> queue, double delaySeconds,
                                                   std::function<void()> handler) {
    auto timer = make(std::move(queue), std::move(handler));
    timer->schedule(delaySeconds);
    return timer;
}

DispatchTimer::~DispatchTimer() { cancel(); }

// Does nothing after cancel(), which is final. Re-arming discards a held tick but leaves the
// suspension count as it is, so a suspended timer stays suspended under the new schedule.
void DispatchTimer::schedule(double delaySeconds, std::optional<double> repeatSeconds) {
    std::uint64_t gen = 0;
    bool dueNow = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        gen = ++state_->generation;
        state_->tickHeld = false;
        if (state_->timerId) state_->clock->cancel(*state_->timerId);
        state_->timerId.reset();
        state_->clock = Clock::current();
        const auto now = state_->clock->uptimeNanos();
        state_->nextDeadline = saturatingAdd(now, secondsToNanos(delaySeconds));
        state_->interval = 0;
        // A positive repeat below a nanosecond could convert to 0, which means "once", so it is
        // raised to 1.
        if (repeatSeconds && *repeatSeconds > 0)
            state_->interval = std::max<std::int64_t>(1, secondsToNanos(*repeatSeconds));
        dueNow = state_->nextDeadline <= now;
        if (!dueNow) state_->arm(gen);
    }
    // A delay of zero or less ticks without going through the clock. It must happen after
    // unlocking, as fire() locks the mutex itself; if another thread re-arms in between, the
    // generation no longer matches and this tick is dropped.
    if (dueNow) state_->fire(gen);
}

void DispatchTimer::cancel() {
    std::function<void()> dropped;  // released after unlocking: it may own this timer's owner
    // Locals are destroyed in reverse order, so the lock declared here goes before `dropped` does.
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    ++state_->generation;
    if (state_->timerId) state_->clock->cancel(*state_->timerId);
    state_->timerId.reset();
    dropped = std::move(state_->handler);
    state_->handler = nullptr;
}

bool DispatchTimer::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void DispatchTimer::suspend() {
    std::lock_guard lock(state_->mutex);
    ++state_->suspendCount;
}

void DispatchTimer::resume() {
    std::shared_ptr<DispatchQueue> target;
    std::uint64_t gen = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->suspendCount == 0) return;
        // The count drops first, whatever the other tests say. After two suspends, the first
        // resume leaves 1 and returns; the second reaches 0 and delivers the held tick, if there
        // is one.
        if (--state_->suspendCount > 0 || !state_->tickHeld || state_->cancelled) return;
        state_->tickHeld = false;
        target = state_->queue;
        gen = state_->generation;
    }
    state_->post(target, gen);
}

bool DispatchTimer::isSuspended() const {
    std::lock_guard lock(state_->mutex);
    return state_->suspendCount > 0;
}

// ---- RunLoopTimer ---------------------------------------------------------------------------------

std::shared_ptr<RunLoopTimer> RunLoopTimer::scheduled(double intervalSeconds, bool repeats,
                                                      std::function<void(RunLoopTimer&)> block) {
    std::shared_ptr<RunLoopTimer> timer(new RunLoopTimer);
    timer->interval_ = intervalSeconds;
    timer->valid_ = std::make_shared<std::atomic<bool>>(true);
    // The scheduled timer keeps itself alive until invalidated, as a run loop retains its timers.
    timer->timer_ = DispatchTimer::make(DispatchQueue::main(), [timer, repeats, block = std::move(block)] {
        if (!timer->isValid()) return;
        // Cleared before the block runs, so the block of a one-shot timer already sees isValid()
        // as false, and a nested main-loop run cannot enter it twice.
        if (!repeats) timer->valid_->store(false);
        block(*timer);
        if (!repeats) timer->invalidate();
    });
    if (repeats) {
        timer->timer_->schedule(intervalSeconds, intervalSeconds);
    } else {
        timer->timer_->schedule(intervalSeconds);
    }
    return timer;
}

RunLoopTimer::~RunLoopTimer() = default;

// Cancelling drops the handler, which holds the timer itself; that breaks the ownership cycle and
// lets the timer be freed. A repeating timer lives until this is called. During a tick, the
// running copy of the handler still keeps the timer alive.
void RunLoopTimer::invalidate() {
    valid_->store(false);
    if (timer_) timer_->cancel();
}

bool RunLoopTimer::isValid() const { return valid_->load(); }

}  // namespace qor::platform
