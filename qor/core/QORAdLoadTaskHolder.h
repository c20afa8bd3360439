// Internal: one running load's task and cancelled flag.
#pragma once

#include <mutex>
#include <optional>

#include "qor/platform/runtime/Task.h"

namespace qor {

// The task of one running ad load together with a cancelled flag, so a load can be cancelled before or after its
// task exists. Used for one load only: once cancelled, it cancels every task handed to it. Cancellation runs
// outside the lock.
class QORAdLoadTaskHolder {
public:
    QORAdLoadTaskHolder() = default;
    QORAdLoadTaskHolder(const QORAdLoadTaskHolder&) = delete;
    QORAdLoadTaskHolder& operator=(const QORAdLoadTaskHolder&) = delete;

    // Stores the task (replacing an earlier one without cancelling it); after cancel() cancels it instead.
    void setTask(std::optional<platform::Task<void>> task);
    void cancel();

    bool isCancelled() const;
    std::optional<platform::Task<void>> task() const;

private:
    mutable std::mutex lock_;
    std::optional<platform::Task<void>> task_;
    bool cancelled_ = false;
};

}  // namespace qor
