/*
 * Samples an ad's visibility on the observer's ticks and adds up the time between consecutive
 * visible samples. Each tick runs evaluate, which either breaks the stretch, dropping time and
 * last timestamp together, or extends it and checks the minimum. Firing sets a flag that blocks
 * later samples until reset.
 */
#include "qor/display/QORExposureTracker.h"

#include <utility>

namespace qor {

QORExposureTracker::QORExposureTracker(QORExposureConfig config, std::shared_ptr<QORExposureObserving> observer,
                                       SnapshotProvider snapshotProvider, std::function<void()> onExposed)
    : config_(config),
      observer_(std::move(observer)),
      snapshotProvider_(std::move(snapshotProvider)),
      onExposed_(std::move(onExposed)) {}

void QORExposureTracker::start() {
    if (isRunning_) return;
    isRunning_ = true;
    // The callback locks a weak pointer, so a tick that outlives the tracker does nothing and the
    // observer does not keep its owner alive.
    observer_->start(config_.checkInterval, [weak = weak_from_this()] {
        if (const auto tracker = weak.lock()) tracker->evaluate(platform::Date::now());
    });
}

void QORExposureTracker::stop() {
    isRunning_ = false;
    observer_->stop();
    breakStretch();
}

void QORExposureTracker::reset() {
    breakStretch();
    hasTriggeredExposure_ = false;
    isPaused_ = false;
}

void QORExposureTracker::pause() {
    isPaused_ = true;
    breakStretch();
}

void QORExposureTracker::resume() { isPaused_ = false; }

void QORExposureTracker::evaluate(platform::Date now) {
    if (!isRunning_ || isPaused_ || hasTriggeredExposure_) return;
    const QORVisibilitySnapshot sample = snapshotProvider_ ? snapshotProvider_() : QORVisibilitySnapshot{};
    // A ratio equal to the threshold counts as visible.
    if (!sample.isEligible || !(sample.visibleRatio >= config_.visibleRatioThreshold)) {
        // The negated comparison above sends a NaN ratio here too, as not visible.
        breakStretch();
        return;
    }
    if (lastVisibleAt_) {
        // A wall clock set back adds nothing rather than taking visible time away.
        const double elapsed = now.timeIntervalSince(*lastVisibleAt_);
        if (elapsed > 0) accumulatedVisibleDuration_ += elapsed;
    }
    lastVisibleAt_ = now;
    if (accumulatedVisibleDuration_ >= config_.minimumVisibleDuration) {
        // Set before the callback runs, so a nested evaluate cannot fire again and a reset made
        // inside the callback is not overwritten.
        hasTriggeredExposure_ = true;
        if (onExposed_) onExposed_();
    }
}

void QORExposureTracker::breakStretch() {
    lastVisibleAt_.reset();
    accumulatedVisibleDuration_ = 0;
}

}  // namespace qor
