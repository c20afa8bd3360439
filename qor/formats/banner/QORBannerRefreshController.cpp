/*
 * Drives the repeated reloads of a banner from one dispatch timer. start() replaces any earlier
 * timer, and each tick is counted and then calls the action, until the policy's cap ends the
 * timer. One mutex guards the timer, the counter and both flags, while the action and the log line
 * run outside it.
 */
#include "qor/formats/banner/QORBannerRefreshController.h"

#include "qor/diagnostics/QORLogger.h"

namespace qor {

QORBannerRefreshController::QORBannerRefreshController(std::shared_ptr<platform::DispatchQueue> queue,
                                                       std::function<void()> onRefresh)
    : queue_(std::move(queue)), onRefresh_(std::move(onRefresh)) {}

QORBannerRefreshController::~QORBannerRefreshController() {
    std::lock_guard guard(lock_);
    stopTimerLocked();
}

void QORBannerRefreshController::stopTimerLocked() {
    if (!timer_) return;
    // A suspended timer is resumed before it is cancelled, keeping suspend and resume balanced.
    if (isPaused_) timer_->resume();
    timer_->cancel();
    timer_.reset();
    // Having no timer counts as paused, so isPaused() is true after a stop.
    isPaused_ = true;
}

void QORBannerRefreshController::start(const QORBannerRefreshPolicy& policy) {
    std::lock_guard guard(lock_);
    stopTimerLocked();
    if (!policy.isEnabled) {
        isPaused_ = true;
        return;
    }
    refreshCount_ = 0;
    maxRefreshPerSession_ = policy.maxRefreshPerSession;
    // The timer belongs to the controller, so a strong capture would keep both alive for good.
    timer_ = platform::DispatchTimer::make(queue_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->onBannerRefreshTick();
    });
    // The first tick comes one full interval after the start, not at once.
    timer_->schedule(policy.interval, policy.interval);
    isPaused_ = false;
}

void QORBannerRefreshController::pause() {
    std::lock_guard guard(lock_);
    // The flag allows one suspend at a time, so a single resume is enough to undo repeated pauses.
    if (!timer_ || isPaused_) return;
    timer_->suspend();
    isPaused_ = true;
}

void QORBannerRefreshController::resume() {
    std::lock_guard guard(lock_);
    if (!timer_ || !isPaused_) return;
    timer_->resume();
    isPaused_ = false;
}

void QORBannerRefreshController::stop() {
    std::lock_guard guard(lock_);
    stopTimerLocked();
    isLoading_ = false;
    refreshCount_ = 0;
    maxRefreshPerSession_.reset();
}

bool QORBannerRefreshController::beginLoadIfNeeded() {
    std::lock_guard guard(lock_);
    if (isLoading_) return false;
    isLoading_ = true;
    return true;
}

void QORBannerRefreshController::endLoad() {
    std::lock_guard guard(lock_);
    isLoading_ = false;
}

bool QORBannerRefreshController::isPaused() const {
    std::lock_guard guard(lock_);
    return isPaused_;
}

bool QORBannerRefreshController::isLoading() const {
    std::lock_guard guard(lock_);
    return isLoading_;
}

std::int64_t QORBannerRefreshController::refreshCount() const {
    std::lock_guard guard(lock_);
    return refreshCount_;
}

void QORBannerRefreshController::onBannerRefreshTick() {
    {
        std::unique_lock guard(lock_);
        // Checked before counting: with a cap of 2, ticks one and two raise the count to 2, and
        // the third stops the timer without calling the action. A cap of 0 stops at the first
        // tick.
        if (maxRefreshPerSession_ && refreshCount_ >= *maxRefreshPerSession_) {
            stopTimerLocked();
            guard.unlock();
            QORLogMetadata metadata;
            metadata.event = "strategy_frequency_limited";
            QORLogger::shared().log(QORLogLevel::info, "banner refresh stopped reason=maxRefreshPerSession",
                                    QORErrorModule::sdk, "bannerRefresh", std::nullopt, metadata);
            return;
        }
        ++refreshCount_;
    }
    // Called without the lock, because an action that calls beginLoadIfNeeded() takes the same
    // non-recursive mutex and would deadlock.
    if (onRefresh_) onRefresh_();
}

}  // namespace qor
