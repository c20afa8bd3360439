/*
 * Passes path changes from the process-wide store to a handler on a chosen queue. The store's
 * observer calls enqueue, which posts a task, and that task calls deliver, which runs the handler.
 * Observer and tasks hold the shared state weakly, so neither keeps a destroyed monitor's state
 * alive.
 */
#include "qor/platform/device/NetworkPathMonitor.h"

#include <mutex>
#include <optional>

namespace qor::platform {

// Must be owned by a shared_ptr, since enqueue relies on weak_from_this.
struct NetworkPathMonitor::State : std::enable_shared_from_this<State> {
    std::mutex mutex;
    UpdateHandler handler;
    std::shared_ptr<DispatchQueue> queue;
    std::optional<FactStore<NetworkPath>::ObserverId> observer;
    bool started = false;
    bool cancelled = false;

    void deliver(const NetworkPath& path) {
        UpdateHandler current;
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
            // Copied under the lock but called outside it, so a handler may itself call
            // setUpdateHandler or cancel without deadlocking.
            current = handler;
        }
        if (current) current(path);
    }

    void enqueue(NetworkPath path) {
        std::shared_ptr<DispatchQueue> target;
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
            // start sets the queue before it registers the observer, so it is not null here.
            target = queue;
        }
        target->async([weak = weak_from_this(), path = std::move(path)] {
            if (auto self = weak.lock()) self->deliver(path);
        });
    }
};

NetworkPathMonitor::NetworkPathMonitor() : state_(std::make_shared<State>()) {}

NetworkPathMonitor::~NetworkPathMonitor() { cancel(); }

void NetworkPathMonitor::setUpdateHandler(UpdateHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void NetworkPathMonitor::start(std::shared_ptr<DispatchQueue> queue) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->started || state_->cancelled || !queue) return;
        state_->started = true;
        state_->queue = std::move(queue);
    }
    // The store hands the current path over first, so it is queued before any later change.
    std::weak_ptr<State> weak = state_;
    auto& store = NetworkPath::store();
    // Called without the mutex held, because the observer enters enqueue, which locks the same
    // mutex.
    const auto id = store.addObserver(
        [weak](const NetworkPath& path) {
            if (auto self = weak.lock()) self->enqueue(path);
        },
        true);
    bool cancelledMeanwhile = false;
    {
        std::lock_guard lock(state_->mutex);
        // A cancel that ran before the id was stored had nothing to remove, so start removes the
        // observer itself.
        cancelledMeanwhile = state_->cancelled;
        if (!cancelledMeanwhile) state_->observer = id;
    }
    if (cancelledMeanwhile) store.removeObserver(id);
}

void NetworkPathMonitor::cancel() {
    std::optional<FactStore<NetworkPath>::ObserverId> observer;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        observer = state_->observer;
        // Clearing the id makes a second cancel, such as the destructor's, skip the removal.
        state_->observer.reset();
    }
    if (observer) NetworkPath::store().removeObserver(*observer);
}

}  // namespace qor::platform
