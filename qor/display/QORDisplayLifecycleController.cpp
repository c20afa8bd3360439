/*
 * Builds the monitor from the constructor's arguments and, on start, feeds it the first known
 * window and host page state.
 */
#include "qor/display/QORDisplayLifecycleController.h"

#include <utility>

namespace qor {

QORDisplayLifecycleController::QORDisplayLifecycleController(
    std::shared_ptr<QORAppVisibilityObserving> appVisibilityObserver, std::function<void(bool)> onActiveChanged)
    : monitor_(
          std::make_shared<QORDisplayLifecycleMonitor>(std::move(appVisibilityObserver), std::move(onActiveChanged))) {}

void QORDisplayLifecycleController::start(bool attachedToWindow, bool hostVisible) {
    // Started first, so the app state is already read when the two flags publish.
    monitor_->start();
    monitor_->setAttachedToWindow(attachedToWindow);
    monitor_->setHostVisible(hostVisible);
}

}  // namespace qor
