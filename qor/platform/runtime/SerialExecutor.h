// Internal: runs a service object's operations one at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "qor/platform/runtime/DispatchQueue.h"

namespace qor::platform {

// The executor of a serialized service object: its operations run one at a time, in submission order.
// An operation that calls back into the same object runs inline instead of deadlocking on itself.
class SerialExecutor {
public:
    explicit SerialExecutor(std::string label) : queue_(DispatchQueue::makeSerial(std::move(label))) {}

    // Runs `operation` on the executor and returns its value; blocks the caller until it has run.
    template <class F>
    auto perform(F&& operation) -> std::invoke_result_t<F&> {
        return queue_->sync(std::forward<F>(operation));
    }

    // Queues `operation` without waiting.
    void post(std::function<void()> operation) { queue_->async(std::move(operation)); }

    bool isCurrent() const { return queue_->isCurrent(); }
    const std::string& label() const { return queue_->label(); }
    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

private:
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace qor::platform
