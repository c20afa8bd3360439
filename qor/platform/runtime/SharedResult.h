// Internal: a result set once and awaited by many.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "qor/platform/runtime/WorkerPool.h"

namespace qor::platform {

// A result that is set once and awaited by any number of callers, e.g. one in-flight fetch that several
// requests share. Copies share one result.
template <class T>
class SharedResult {
public:
    SharedResult() : state_(std::make_shared<State>()) {}

    // Stores the value and wakes every waiter. Returns false (and changes nothing) when already set.
    bool set(T value) const {
        std::vector<std::function<void(const T&)>> callbacks;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->value) return false;
            state_->value.emplace(std::move(value));
            callbacks.swap(state_->callbacks);
        }
        state_->ready.notify_all();
        for (auto& callback : callbacks) callback(*state_->value);
        return true;
    }

    bool isReady() const {
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value();
    }

    // Blocks until the value is set. The value never changes once set, so the reference stays valid for as
    // long as a copy of this handle lives.
    const T& value() const {
        std::unique_lock lock(state_->mutex);
        if (!state_->value) {
            BlockingScope blocking;
            state_->ready.wait(lock, [&] { return state_->value.has_value(); });
        }
        return *state_->value;
    }

    // Calls `callback` with the value once set: on the setting thread, or at once when already set.
    void onReady(std::function<void(const T&)> callback) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->value) {
                state_->callbacks.push_back(std::move(callback));
                return;
            }
        }
        callback(*state_->value);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
        std::vector<std::function<void(const T&)>> callbacks;
    };
    std::shared_ptr<State> state_;
};

}  // namespace qor::platform
