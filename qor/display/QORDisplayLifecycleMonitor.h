// Internal: whether an ad can be seen beyond its geometry: window, page and app.
#pragma once

#include <functional>
#include <memory>

#include "qor/display/QORAppVisibilityObserver.h"

namespace qor {

// Whether an ad can be seen beyond its geometry: the host says its page is visible, the ad view is in a window
// and the app is active. Publishes the combined flag at start, at every app change and at every setter call,
// whether or not it changed. Main thread only; lives in a std::shared_ptr (its app subscription holds it weakly).
class QORDisplayLifecycleMonitor : public std::enable_shared_from_this<QORDisplayLifecycleMonitor> {
public:
    QORDisplayLifecycleMonitor(std::shared_ptr<QORAppVisibilityObserving> appVisibilityObserver,
                               std::function<void(bool)> onActiveChanged);
    QORDisplayLifecycleMonitor(const QORDisplayLifecycleMonitor&) = delete;
    QORDisplayLifecycleMonitor& operator=(const QORDisplayLifecycleMonitor&) = delete;

    // Reads the app state, subscribes to its changes and publishes once.
    void start();
    void setAttachedToWindow(bool attached);
    void setHostVisible(bool visible);
    // Ends the app subscription.
    void stop();

    bool isActive() const { return hostVisible_ && attachedToWindow_ && appVisible_; }

private:
    void publish();

    const std::shared_ptr<QORAppVisibilityObserving> appVisibilityObserver_;
    const std::function<void(bool)> onActiveChanged_;
    bool hostVisible_ = true;
    // Until the view reports it, the ad is not in a window.
    bool attachedToWindow_ = false;
    bool appVisible_ = true;
};

}  // namespace qor
