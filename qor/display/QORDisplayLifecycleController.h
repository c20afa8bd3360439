// Internal: owns a shown ad view's lifecycle monitor.
#pragma once

#include <functional>
#include <memory>

#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"

namespace qor {

// Owns a shown ad view's lifecycle monitor: window attachment, host page visibility and app foreground folded into
// one active flag, told to the callback on every change request, changed or not. Main thread.
class QORDisplayLifecycleController {
public:
    QORDisplayLifecycleController(std::shared_ptr<QORAppVisibilityObserving> appVisibilityObserver,
                                  std::function<void(bool)> onActiveChanged);

    const std::shared_ptr<QORDisplayLifecycleMonitor>& monitor() const { return monitor_; }
    // Starts the monitor, then sets both flags: the callback runs three times.
    void start(bool attachedToWindow, bool hostVisible);
    void setAttachedToWindow(bool attached) { monitor_->setAttachedToWindow(attached); }
    void setHostVisible(bool visible) { monitor_->setHostVisible(visible); }
    // Stops observing the app; the flags keep their values and nothing is told.
    void stop() { monitor_->stop(); }

private:
    std::shared_ptr<QORDisplayLifecycleMonitor> monitor_;
};

}  // namespace qor
