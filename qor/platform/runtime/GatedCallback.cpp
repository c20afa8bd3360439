#include "qor/platform/runtime/GatedCallback.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qor::platform {

struct CallGate::State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::shared_ptr<const void> body;
    bool open = true;
    std::vector<std::thread::id> running;
};

CallGate::CallGate(std::shared_ptr<const void> body) : state_(std::make_unique<State>()) {
    state_->body = std::move(body);
}

CallGate::~CallGate() = default;

std::shared_ptr<const void> CallGate::enter() {
    std::lock_guard lock(state_->mutex);
    if (!state_->open) return nullptr;
    state_->running.push_back(std::this_thread::get_id());
    return state_->body;
}

void CallGate::leave() {
    std::lock_guard lock(state_->mutex);
    auto& running = state_->running;
    running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
    // Under the lock: once a waiting close returns, the owner may destroy this object.
    state_->idle.notify_all();
}

void CallGate::close(bool wait) {
    std::shared_ptr<const void> released;
    {
        std::unique_lock lock(state_->mutex);
        state_->open = false;
        const auto self = std::this_thread::get_id();
        if (wait) {
            state_->idle.wait(lock, [&] {
                return std::all_of(state_->running.begin(), state_->running.end(), [&](auto id) { return id == self; });
            });
        }
        released = std::move(state_->body);
    }
    // The callback and what it captured go here, outside the lock (or with the last call still running).
}

bool CallGate::isOpen() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

}  // namespace qor::platform
