// Internal: the repeating timer that makes an attached banner reload.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {

// The repeating timer that makes an attached banner reload: every tick calls the action, up to the policy's cap
// per start; it can be paused and resumed without losing its cadence, and keeps the in-flight flag the action
// uses to run one refresh at a time. Loads nothing itself. Lives in a std::shared_ptr (its ticks hold it weakly).
class QORBannerRefreshController : public std::enable_shared_from_this<QORBannerRefreshController> {
public:
    QORBannerRefreshController(std::shared_ptr<platform::DispatchQueue> queue, std::function<void()> onRefresh);
    ~QORBannerRefreshController();
    QORBannerRefreshController(const QORBannerRefreshController&) = delete;
    QORBannerRefreshController& operator=(const QORBannerRefreshController&) = delete;

    // Restarts from zero with the policy; a disabled policy leaves no timer.
    void start(const QORBannerRefreshPolicy& policy);
    void pause();
    void resume();
    // No timer, counters and in-flight flag cleared.
    void stop();
    // True, and in flight, only when no refresh is in flight.
    bool beginLoadIfNeeded();
    void endLoad();

    bool isPaused() const;
    std::int64_t refreshCount() const;
    // A refresh is in flight: between beginLoadIfNeeded() and endLoad().
    bool isLoading() const;
    // The queue its ticks run on, for a host or test that settles it before moving a clock on.
    const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

private:
    void onBannerRefreshTick();
    // Caller holds lock_.
    void stopTimerLocked();

    mutable std::mutex lock_;
    const std::shared_ptr<platform::DispatchQueue> queue_;
    std::shared_ptr<platform::DispatchTimer> timer_;
    bool isPaused_ = true;
    bool isLoading_ = false;
    std::int64_t refreshCount_ = 0;
    std::optional<std::int64_t> maxRefreshPerSession_;
    const std::function<void()> onRefresh_;
};

}  // namespace qor
