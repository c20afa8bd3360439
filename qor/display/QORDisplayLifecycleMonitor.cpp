/*
 * Keeps three flags, one each for host page, window and app, and sends their conjunction to the
 * callback after each write. The app flag is fed by a subscription that lasts from start() to
 * stop(); the other two come from the setters.
 */
#include "qor/display/QORDisplayLifecycleMonitor.h"

#include <utility>

namespace qor {

QORDisplayLifecycleMonitor::QORDisplayLifecycleMonitor(std::shared_ptr<QORAppVisibilityObserving> appVisibilityObserver,
                                                       std::function<void(bool)> onActiveChanged)
    : appVisibilityObserver_(std::move(appVisibilityObserver)), onActiveChanged_(std::move(onActiveChanged)) {}

void QORDisplayLifecycleMonitor::start() {
    appVisible_ = appVisibilityObserver_->isAppVisible();
    // The weak capture lets a callback that arrives after the monitor is gone do nothing.
    appVisibilityObserver_->start([weak = weak_from_this()](bool visible) {
        if (const auto self = weak.lock()) {
            self->appVisible_ = visible;
            self->publish();
        }
    });
    publish();
}

void QORDisplayLifecycleMonitor::setAttachedToWindow(bool attached) {
    attachedToWindow_ = attached;
    publish();
}

void QORDisplayLifecycleMonitor::setHostVisible(bool visible) {
    hostVisible_ = visible;
    publish();
}

void QORDisplayLifecycleMonitor::stop() { appVisibilityObserver_->stop(); }

void QORDisplayLifecycleMonitor::publish() {
    if (onActiveChanged_) onActiveChanged_(isActive());
}

}  // namespace qor
