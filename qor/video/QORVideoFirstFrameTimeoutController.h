// Internal: a one-shot timer for a video's first frame.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace qor {

namespace platform {
class WorkItem;
}

// A one-shot timer for a video's first frame: the callback runs on the main queue after the timeout (at least
// 0.1 s) on the installed clock, unless cancelled or replaced first. Any thread.
class QORVideoFirstFrameTimeoutController {
public:
    static constexpr double minimumTimeoutSeconds = 0.1;

    ~QORVideoFirstFrameTimeoutController();

    // Replaces any armed timeout.
    void schedule(double timeoutSeconds, std::function<void()> onTimeout);
    void cancel();

private:
    std::mutex mutex_;
    std::shared_ptr<platform::WorkItem> workItem_;
};

}  // namespace qor
