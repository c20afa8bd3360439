/*
 * Holds a task's cancellation flag together with the callbacks and child contexts a cancel has to
 * reach, and builds the cancellable sleep on top of them. CurrentTaskScope puts a context in a
 * thread-local; CancellationWaker picks it up there, registers its callback and withdraws it when
 * destroyed. cancel() sets the flag before it empties the lists under the mutex, and addWaker()
 * and addChild() test the flag under that same mutex, so a registration is either found by the
 * cancel or refused.
 */
#include "qor/platform/runtime/TaskContext.h"

#include <algorithm>
#include <condition_variable>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {

namespace {
thread_local std::shared_ptr<TaskContext> tlsCurrent;
}

std::shared_ptr<TaskContext> TaskContext::make(const std::shared_ptr<TaskContext>& parent) {
    // The context and its count in one allocation; the constructor stays private to everyone else.
    struct Made final : TaskContext {};
    std::shared_ptr<TaskContext> context = std::make_shared<Made>();
    if (parent) parent->addChild(context);
    return context;
}

void TaskContext::addChild(const std::shared_ptr<TaskContext>& child) {
    {
        std::lock_guard lock(mutex_);
        // False here means a cancel has yet to take the mutex, so it will still find this child in
        // the list.
        if (!isCancelled()) {
            // Pruning on each add keeps a long-lived parent from collecting entries for children
            // that are gone.
            std::erase_if(children_, [](const auto& weak) { return weak.expired(); });
            children_.push_back(child);
            return;
        }
    }
    // The parent was cancelled first, so the child starts out cancelled. Called after unlocking,
    // as it runs the child's own wakers.
    child->cancel();
}

void TaskContext::cancel() {
    // Only the call that flips the flag goes on; a later one returns at once, perhaps while the
    // wakers are still running.
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    std::function<void()> first;
    std::vector<std::pair<WakerId, std::function<void()>>> wakers;
    std::vector<std::weak_ptr<TaskContext>> children;
    {
        std::lock_guard lock(mutex_);
        first = std::move(firstWaker_.second);
        // A moved-from std::function has no specified state, and addWaker() tells a free slot by
        // its being empty.
        firstWaker_.second = nullptr;
        wakers.swap(wakers_);
        children.swap(children_);
    }
    if (first) first();
    for (auto& [id, waker] : wakers) waker();
    for (auto& weak : children) {
        if (auto child = weak.lock()) child->cancel();
    }
}

std::optional<TaskContext::WakerId> TaskContext::addWaker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    if (isCancelled()) return std::nullopt;
    const auto id = ++lastId_;
    // The slot is refilled once freed: with ids 1 and 2 registered and 1 removed, id 3 lands here
    // and is called before 2.
    if (!firstWaker_.second) {
        firstWaker_ = {id, std::move(waker)};
    } else {
        wakers_.emplace_back(id, std::move(waker));
    }
    return id;
}

void TaskContext::removeWaker(WakerId id) {
    std::function<void()> dropped;  // destroyed after unlocking
    std::lock_guard lock(mutex_);
    if (firstWaker_.second && firstWaker_.first == id) {
        dropped = std::move(firstWaker_.second);
        firstWaker_.second = nullptr;
        return;
    }
    auto it = std::find_if(wakers_.begin(), wakers_.end(), [id](const auto& entry) { return entry.first == id; });
    if (it != wakers_.end()) {
        dropped = std::move(it->second);
        wakers_.erase(it);
    }
}

std::shared_ptr<TaskContext> TaskContext::current() { return tlsCurrent; }

CurrentTaskScope::CurrentTaskScope(std::shared_ptr<TaskContext> context)
    : previous_(std::exchange(tlsCurrent, std::move(context))) {}

CurrentTaskScope::~CurrentTaskScope() { tlsCurrent = std::move(previous_); }

void CancellationWaker::registerWaker(std::function<void()> waker) {
    id_ = context_->addWaker(std::move(waker));
    cancelledAtStart_ = !id_.has_value();
}

CancellationWaker::~CancellationWaker() {
    if (context_ && id_) context_->removeWaker(*id_);
}

namespace this_task {

bool isCancelled() {
    const auto& context = tlsCurrent;
    return context && context->isCancelled();
}

bool sleepFor(double seconds) {
    auto clock = Clock::current();
    return sleepUntil(clock->deadlineAfter(seconds));
}

bool sleepUntil(std::int64_t uptimeNanos) {
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool elapsed = false;
        bool cancelled = false;
    };
    // Shared with both callbacks, because cancel() may already have taken the waker out and still
    // be calling it after this function returned.
    auto state = std::make_shared<State>();
    auto clock = Clock::current();

    CancellationWaker waker([state] {
        std::lock_guard lock(state->mutex);
        state->cancelled = true;
        state->cv.notify_all();
    });
    if (waker.cancelledAtStart()) return false;
    // A deadline already reached needs no timer or wait, but a cancellation still decides the
    // answer.
    if (uptimeNanos <= clock->uptimeNanos()) return !isCancelled();

    const auto timer = clock->schedule(uptimeNanos, [state] {
        std::lock_guard lock(state->mutex);
        state->elapsed = true;
        state->cv.notify_all();
    });
    BlockingScope blocking;
    std::unique_lock lock(state->mutex);
    state->cv.wait(lock, [&] { return state->elapsed || state->cancelled; });
    const bool timerFired = state->elapsed;
    // When both happened before this thread woke, the cancellation wins.
    const bool elapsed = timerFired && !state->cancelled;
    lock.unlock();
    // Read under the lock above: the timer may still fire on the clock's thread after a cancellation woke us.
    if (!timerFired) clock->cancel(timer);
    return elapsed;
}

}  // namespace this_task

}  // namespace qor::platform
