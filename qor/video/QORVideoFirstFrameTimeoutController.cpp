/*
 * Keeps at most one pending timeout by swapping work items under a mutex, so scheduling,
 * cancelling and destruction all retire the previous item.
 */
#include "qor/video/QORVideoFirstFrameTimeoutController.h"

#include <algorithm>
#include <cmath>

#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {

QORVideoFirstFrameTimeoutController::~QORVideoFirstFrameTimeoutController() { cancel(); }

void QORVideoFirstFrameTimeoutController::schedule(double timeoutSeconds, std::function<void()> onTimeout) {
    auto item = platform::WorkItem::make(std::move(onTimeout));
    std::shared_ptr<platform::WorkItem> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(workItem_, item);
    }
    // Cancelling happens after the lock is released, so no work item code runs while mutex_ is
    // held.
    if (previous) previous->cancel();
    // An endless timeout never fires.
    const double delay =
        std::isnan(timeoutSeconds) ? minimumTimeoutSeconds : std::max(timeoutSeconds, minimumTimeoutSeconds);
    // Short and negative timeouts are raised to the floor: 0.02 and -4 both wait 0.1 s.
    platform::DispatchQueue::main()->asyncAfter(delay, item);
}

void QORVideoFirstFrameTimeoutController::cancel() {
    std::shared_ptr<platform::WorkItem> item;
    {
        std::lock_guard lock(mutex_);
        item = std::exchange(workItem_, nullptr);
    }
    if (item) item->cancel();
}

}  // namespace qor
