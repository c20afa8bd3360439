// Internal: tasks on the worker pool, their endings and task groups.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {

namespace detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Completion state shared by a task and everyone awaiting it.
template <class T>
struct TaskState {
    std::shared_ptr<TaskContext> context;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    std::vector<std::function<void()>> continuations;

    // The first call ends the task; later ones do nothing.
    void complete(std::optional<Stored<T>> result, std::exception_ptr failure) {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            value = std::move(result);
            error = failure;
            finished = true;
            callbacks.swap(continuations);
        }
        done.notify_all();
        for (auto& callback : callbacks) callback();
    }

    void wait() {
        std::unique_lock lock(mutex);
        if (finished) return;
        BlockingScope blocking;
        done.wait(lock, [&] { return finished; });
    }
};

template <class T, class F>
void runTaskBody(const std::shared_ptr<TaskState<T>>& state, F& body) {
    CurrentTaskScope scope(state->context);
    try {
        if constexpr (std::is_void_v<T>) {
            body();
            state->complete(std::monostate{}, nullptr);
        } else {
            state->complete(Stored<T>(body()), nullptr);
        }
    } catch (...) {
        state->complete(std::nullopt, std::current_exception());
    }
}

// A task's state together with its body, in one allocation. Until the body has run, the queued job holds the task
// through `self`: the job itself captures only a pointer, which the pool's queue stores without allocating. The
// body is dropped once it has run, as a finished job's captures are.
template <class T, class F>
struct TaskRun final : TaskState<T> {
    std::optional<F> body;
    std::shared_ptr<TaskRun> self;

    void run() {
        std::shared_ptr<TaskRun> hold = std::move(self);
        runTaskBody<T>(hold, *body);
        body.reset();
    }
};

// The same, for a body that hands the task's end on: the body gets the task's Finish and the task ends when it
// is called, not when the body returns; a body that throws ends it at once with what it threw.
template <class F>
struct HandedOnRun final : TaskState<void> {
    std::optional<F> body;
    std::shared_ptr<HandedOnRun> self;

    void run();
};

}  // namespace detail

// Ends a task started with runHandingOn. The first call ends it; later calls and copies do nothing.
// Callable from any thread; what waits on the task or runs when it finishes runs on the calling thread.
class TaskFinish {
public:
    TaskFinish() = default;
    explicit TaskFinish(std::shared_ptr<detail::TaskState<void>> state) : state_(std::move(state)) {}

    void operator()() const {
        if (state_) state_->complete(std::monostate{}, nullptr);
    }
    // The context of the task this ends: what a continuation of the task runs under.
    const std::shared_ptr<TaskContext>& context() const { return state_->context; }

private:
    std::shared_ptr<detail::TaskState<void>> state_;
};

namespace detail {
template <class F>
void HandedOnRun<F>::run() {
    std::shared_ptr<HandedOnRun> hold = std::move(self);
    CurrentTaskScope scope(hold->context);
    try {
        (*body)(TaskFinish(hold));
    } catch (...) {
        hold->complete(std::nullopt, std::current_exception());
    }
    body.reset();
}
}  // namespace detail

// An asynchronous operation on the worker pool, written as sequential code that may block. Cancellation is
// cooperative: cancel() sets the flag and wakes the task's sleeps and transfers; the body checks
// this_task::isCancelled() and decides what to return. A Task is a cheap handle; copies share one task.
template <class T = void>
class Task {
public:
    using Value = T;

    Task() = default;

    // Starts `body` on the pool as a new top-level task (cancelling the caller does not cancel it).
    template <class F>
    static Task run(F&& body) {
        return runWithContext(TaskContext::make(), std::forward<F>(body));
    }

    // Starts `body` as a child of `context`: cancelling the context cancels the task.
    template <class F>
    static Task runWithContext(std::shared_ptr<TaskContext> context, F&& body) {
        return start<detail::TaskRun<T, std::decay_t<F>>>(std::move(context), std::forward<F>(body));
    }

    // Starts `body(TaskFinish)` on the pool as a new top-level task that ends when the body calls the finish it
    // got (now or later, from any thread), for work that goes on in callbacks after the body returns. Those
    // callbacks run under finish.context() to see the task's cancellation.
    template <class F>
        requires std::is_void_v<T>
    static Task runHandingOn(F&& body) {
        return start<detail::HandedOnRun<std::decay_t<F>>>(TaskContext::make(), std::forward<F>(body));
    }

    bool valid() const { return state_ != nullptr; }
    void cancel() const {
        if (state_) state_->context->cancel();
    }
    bool isCancelled() const { return state_ && state_->context->isCancelled(); }
    bool isFinished() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->finished;
    }

    // Blocks until the task has finished and returns its value (rethrowing what the body threw).
    // Awaiting does not cancel the task, and any number of callers may await one task.
    T value() const {
        state_->wait();
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>) return *state_->value;
    }

    void wait() const { state_->wait(); }

    // Runs `callback` once the task has finished: on the finishing thread, or at once when already finished.
    void whenFinished(std::function<void()> callback) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->finished) {
                state_->continuations.push_back(std::move(callback));
                return;
            }
        }
        callback();
    }

    const std::shared_ptr<TaskContext>& context() const { return state_->context; }

    friend bool operator==(const Task& a, const Task& b) { return a.state_ == b.state_; }

private:
    template <class Run, class F>
    static Task start(std::shared_ptr<TaskContext> context, F&& body) {
        auto run = std::make_shared<Run>();
        run->context = std::move(context);
        run->body.emplace(std::forward<F>(body));
        run->self = run;
        Task task;
        task.state_ = run;
        WorkerPool::shared().submit([queued = run.get()] { queued->run(); });
        return task;
    }

    std::shared_ptr<detail::TaskState<T>> state_;
};

// Child tasks whose results are gathered in completion order. Child tasks are cancelled with the task that
// created the group and by cancelAll(); the destructor cancels what is left and waits for it.
template <class T>
class TaskGroup {
    static_assert(!std::is_void_v<T>, "use TaskGroup<std::monostate> for tasks without a value");

public:
    TaskGroup() : context_(TaskContext::make(TaskContext::current())), shared_(std::make_shared<Shared>()) {}
    ~TaskGroup() {
        cancelAll();
        waitForAll();
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    template <class F>
    void addTask(F&& body) {
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->pending;
        }
        auto task = Task<T>::runWithContext(TaskContext::make(context_), std::forward<F>(body));
        task.whenFinished([shared = shared_, task] {
            std::optional<T> value;
            std::exception_ptr error;
            try {
                value.emplace(task.value());
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(shared->mutex);
                shared->completed.push_back(Completion{std::move(value), error});
                --shared->pending;
            }
            shared->changed.notify_all();
        });
    }

    // The next child result in completion order; nullopt once every child has been collected.
    std::optional<T> next() {
        std::unique_lock lock(shared_->mutex);
        // Checked again after each wait: another caller may have taken the result that ended it, or the last one.
        while (shared_->completed.empty()) {
            if (shared_->pending == 0) return std::nullopt;
            BlockingScope blocking;
            shared_->changed.wait(lock, [&] { return !shared_->completed.empty() || shared_->pending == 0; });
        }
        Completion completion = std::move(shared_->completed.front());
        shared_->completed.erase(shared_->completed.begin());
        lock.unlock();
        if (completion.error) std::rethrow_exception(completion.error);
        return std::move(completion.value);
    }

    // Every remaining result, in completion order.
    std::vector<T> collect() {
        std::vector<T> out;
        while (auto value = next()) out.push_back(std::move(*value));
        return out;
    }

    void cancelAll() { context_->cancel(); }
    bool isCancelled() const { return context_->isCancelled(); }
    bool isEmpty() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->pending == 0 && shared_->completed.empty();
    }

private:
    struct Completion {
        std::optional<T> value;
        std::exception_ptr error;
    };
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<Completion> completed;
        std::size_t pending = 0;
    };

    void waitForAll() {
        std::unique_lock lock(shared_->mutex);
        if (shared_->pending == 0) return;
        BlockingScope blocking;
        shared_->changed.wait(lock, [&] { return shared_->pending == 0; });
    }

    std::shared_ptr<TaskContext> context_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace qor::platform
