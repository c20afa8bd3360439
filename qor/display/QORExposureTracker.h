// Internal: counts an ad as exposed once it stayed visible long enough.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "qor/base/QORExposureConfig.h"
#include "qor/display/QORExposureObserver.h"
#include "qor/display/QORVisibilitySnapshot.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// Counts an ad as exposed once it has stayed at or above the visible-ratio threshold for the minimum duration,
// sampled on the observer's ticks, and then calls `onExposed` once until reset. Main thread only; lives in a
// std::shared_ptr (its ticks hold it weakly).
class QORExposureTracker : public std::enable_shared_from_this<QORExposureTracker> {
public:
    using SnapshotProvider = std::function<QORVisibilitySnapshot()>;

    QORExposureTracker(QORExposureConfig config, std::shared_ptr<QORExposureObserving> observer,
                       SnapshotProvider snapshotProvider, std::function<void()> onExposed);
    QORExposureTracker(const QORExposureTracker&) = delete;
    QORExposureTracker& operator=(const QORExposureTracker&) = delete;

    const QORExposureConfig& config() const { return config_; }

    // Starts sampling every check interval; does nothing while running. Keeps the fired flag, the pause and the
    // time gathered so far.
    void start();
    // Stops sampling and drops the time gathered; the fired flag and the pause stay.
    void stop();
    // Clears the time gathered, the fired flag and the pause; sampling goes on as it was.
    void reset();
    // Ignores samples and drops the time gathered so far.
    void pause();
    void resume();

    // One sample at `now`.
    void evaluate(platform::Date now);

    bool didTriggerExposure() const { return hasTriggeredExposure_; }
    bool isRunning() const { return isRunning_; }
    bool isPaused() const { return isPaused_; }
    double accumulatedVisibleDuration() const { return accumulatedVisibleDuration_; }

private:
    void breakStretch();

    const QORExposureConfig config_;
    const std::shared_ptr<QORExposureObserving> observer_;
    const SnapshotProvider snapshotProvider_;
    const std::function<void()> onExposed_;
    double accumulatedVisibleDuration_ = 0;
    std::optional<platform::Date> lastVisibleAt_;
    bool isRunning_ = false;
    bool isPaused_ = false;
    bool hasTriggeredExposure_ = false;
};

}  // namespace qor
