// Internal: the timer that samples an ad's visibility.
#pragma once

#include <functional>
#include <memory>

namespace qor {

namespace platform {
class DispatchQueue;
class DispatchTimer;
}  // namespace platform

// What samples visibility: calls `onTick` every `interval` seconds until stopped.
class QORExposureObserving {
public:
    virtual ~QORExposureObserving() = default;
    virtual void start(double interval, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
};

// Ticks on a dispatch timer on the main queue: first one interval after start, then every interval, no leeway.
// Destroying it stops it.
class QORExposureObserver final : public QORExposureObserving {
public:
    QORExposureObserver();
    ~QORExposureObserver() override;
    QORExposureObserver(const QORExposureObserver&) = delete;
    QORExposureObserver& operator=(const QORExposureObserver&) = delete;

    // Replaces any running timer.
    void start(double interval, std::function<void()> onTick) override;
    // A tick already queued does not run.
    void stop() override;

private:
    std::shared_ptr<platform::DispatchTimer> timer_;
    std::shared_ptr<platform::DispatchQueue> queue_;
};

}  // namespace qor
