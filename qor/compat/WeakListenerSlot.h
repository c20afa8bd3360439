// Internal: one host listener held weakly behind a lock.
#pragma once

#include <memory>
#include <mutex>

namespace qor {

// One host listener held weakly behind a lock. Callers take a strong reference and call it after the lock is
// released, so a listener may replace itself from inside its callback.
template <class Listener>
class WeakListenerSlot {
public:
    void set(const std::shared_ptr<Listener>& listener) {
        std::lock_guard guard(lock_);
        listener_ = listener;
    }
    std::shared_ptr<Listener> get() const {
        std::lock_guard guard(lock_);
        return listener_.lock();
    }

private:
    mutable std::mutex lock_;
    std::weak_ptr<Listener> listener_;
};

}  // namespace qor
