// Internal: a counting semaphore on the installed clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qor::platform {

// A counting semaphore whose timed waits run on the installed clock.
class Semaphore {
public:
    explicit Semaphore(long initial = 0) : state_(std::make_shared<State>()) { state_->count = initial; }

    void signal();
    void wait();
    // Returns false when the time ran out first. A timeout of zero or less only tries.
    bool waitFor(double seconds);
    bool waitUntil(std::int64_t uptimeNanos);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        long count = 0;
    };
    std::shared_ptr<State> state_;
};

}  // namespace qor::platform
