/*
 * Settles the race between setTask() and cancel() under one lock: whichever comes second sees what
 * the first left, and the task gets cancelled.
 */
#include "qor/core/QORAdLoadTaskHolder.h"

#include <utility>

namespace qor {

void QORAdLoadTaskHolder::setTask(std::optional<platform::Task<void>> task) {
    {
        std::lock_guard guard(lock_);
        if (!cancelled_) {
            task_ = std::move(task);
            return;
        }
    }
    if (task) task->cancel();
}

void QORAdLoadTaskHolder::cancel() {
    std::optional<platform::Task<void>> taken;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        // Leaves task_ empty, so a second cancel() finds nothing to cancel and task() returns
        // nullopt.
        taken = std::exchange(task_, std::nullopt);
    }
    if (taken) taken->cancel();
}

bool QORAdLoadTaskHolder::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

std::optional<platform::Task<void>> QORAdLoadTaskHolder::task() const {
    std::lock_guard guard(lock_);
    return task_;
}

}  // namespace qor
