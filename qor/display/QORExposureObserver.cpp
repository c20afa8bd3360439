/*
 * Runs one repeating timer on the main queue that calls the given tick until it is stopped,
 * replaced or destroyed.
 */
#include "qor/display/QORExposureObserver.h"

#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {

QORExposureObserver::QORExposureObserver() : queue_(platform::DispatchQueue::main()) {}

QORExposureObserver::~QORExposureObserver() { stop(); }

void QORExposureObserver::start(double interval, std::function<void()> onTick) {
    // Cancels the old timer first, so two never tick together.
    stop();
    auto timer = platform::DispatchTimer::make(queue_, std::move(onTick));
    timer->schedule(interval, interval);
    timer_ = std::move(timer);
}

void QORExposureObserver::stop() {
    if (!timer_) return;
    timer_->cancel();
    timer_.reset();
}

}  // namespace qor
