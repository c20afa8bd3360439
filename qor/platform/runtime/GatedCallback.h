#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qor::platform {

// Something a registration token can switch off.
class Closable {
public:
    virtual ~Closable() = default;
    // Once close() returns, the callback neither runs nor starts again.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// A callback that can be switched off for good, called from any thread. The check and the start of a call
// happen under the lock, so a close either comes first (the call is skipped) or waits for calls running on
// other threads to finish; a call that closes its own callback does not wait for itself. A callback must
// therefore not wait for a thread that closes it. Closing releases the callback (a call still running keeps it
// until it returns).
template <class... Args>
class GatedCallback final : public Closable {
public:
    explicit GatedCallback(std::function<void(Args...)> body)
        : body_(std::make_shared<const std::function<void(Args...)>>(std::move(body))) {}

    // Calls the callback unless it was closed; returns whether it ran.
    bool call(Args... args) {
        std::shared_ptr<const std::function<void(Args...)>> body;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return false;
            running_.push_back(std::this_thread::get_id());
            body = body_;
        }
        if (*body) (*body)(std::forward<Args>(args)...);
        std::lock_guard lock(mutex_);
        running_.erase(std::find(running_.begin(), running_.end(), std::this_thread::get_id()));
        // Under the lock: once a waiting close returns, the owner may destroy this object.
        idle_.notify_all();
        return true;
    }

    void close() override { closeAndWait(true); }
    // For an owner going away while calls may still be queued: they are skipped, none is waited for.
    void closeWithoutWaiting() { closeAndWait(false); }

    bool isOpen() const override {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    void closeAndWait(bool wait) {
        std::shared_ptr<const std::function<void(Args...)>> released;
        {
            std::unique_lock lock(mutex_);
            open_ = false;
            const auto self = std::this_thread::get_id();
            if (wait) {
                idle_.wait(lock, [&] {
                    return std::all_of(running_.begin(), running_.end(), [&](auto id) { return id == self; });
                });
            }
            released = std::move(body_);
        }
        // The callback and what it captured go here, outside the lock (or with the last call still running).
    }

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::shared_ptr<const std::function<void(Args...)>> body_;
    bool open_ = true;
    std::vector<std::thread::id> running_;
};

}  // namespace qor::platform
