// Internal: the cancellation state of one task.
#pragma once

#include <atomic>
#include <utility>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace qor::platform {

// Cancellation state of one task. Cancelling sets the flag, cancels child contexts and calls the registered
// wakers; a waker only wakes a wait (signal a condition, abort a transfer) and never runs user callbacks, so
// cancel() is safe to call while holding any lock.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
public:
    using WakerId = std::uint64_t;

    static std::shared_ptr<TaskContext> make(const std::shared_ptr<TaskContext>& parent = nullptr);

    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // Registers a waker; returns nullopt (and keeps nothing) when the context is already cancelled.
    std::optional<WakerId> addWaker(std::function<void()> waker);
    void removeWaker(WakerId id);

    // The context of the task running on this thread, if any.
    static std::shared_ptr<TaskContext> current();

private:
    friend class CurrentTaskScope;
    TaskContext() = default;
    void addChild(const std::shared_ptr<TaskContext>& child);

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    WakerId lastId_ = 0;
    // Most tasks wait on one thing at a time: the first waker has a place of its own, the rest a list.
    std::pair<WakerId, std::function<void()>> firstWaker_;
    std::vector<std::pair<WakerId, std::function<void()>>> wakers_;
    std::vector<std::weak_ptr<TaskContext>> children_;
};

// Makes a context current on this thread for the scope's lifetime.
class CurrentTaskScope {
public:
    explicit CurrentTaskScope(std::shared_ptr<TaskContext> context);
    ~CurrentTaskScope();
    CurrentTaskScope(const CurrentTaskScope&) = delete;
    CurrentTaskScope& operator=(const CurrentTaskScope&) = delete;

private:
    std::shared_ptr<TaskContext> previous_;
};

// Keeps a waker registered with the current task (if any) for its lifetime. `cancelledAtStart()` tells
// whether the task was already cancelled, in which case nothing was registered.
class CancellationWaker {
public:
    // Outside any task the waker is never made into a std::function (which allocates for most lambdas).
    template <class Waker, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Waker>, CancellationWaker>>>
    explicit CancellationWaker(Waker&& waker) : context_(TaskContext::current()) {
        if (context_) registerWaker(std::function<void()>(std::forward<Waker>(waker)));
    }
    ~CancellationWaker();
    CancellationWaker(const CancellationWaker&) = delete;
    CancellationWaker& operator=(const CancellationWaker&) = delete;

    bool cancelledAtStart() const { return cancelledAtStart_; }

private:
    void registerWaker(std::function<void()> waker);

    std::shared_ptr<TaskContext> context_;
    std::optional<TaskContext::WakerId> id_;
    bool cancelledAtStart_ = false;
};

namespace this_task {
// True when the task running on this thread has been cancelled; false outside tasks.
bool isCancelled();
// Sleeps on the installed clock. Returns true when the time elapsed, false when the task was cancelled
// (before or during the sleep).
[[nodiscard]] bool sleepFor(double seconds);
[[nodiscard]] bool sleepUntil(std::int64_t uptimeNanos);
}  // namespace this_task

}  // namespace qor::platform
