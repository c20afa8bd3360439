#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"

namespace qor {

// The once-flags of one display of one banner: each mark returns true only to its first caller, so the host
// hears show, exposure, click and close at most once, attach and detach alternate, and destroy is final. The
// flags are read without the lock.
class QORBannerDisplaySession {
public:
    QORBannerDisplaySession(std::string sessionId, std::string bidId)
        : sessionId_(std::move(sessionId)), bidId_(std::move(bidId)) {}
    QORBannerDisplaySession(const QORBannerDisplaySession&) = delete;
    QORBannerDisplaySession& operator=(const QORBannerDisplaySession&) = delete;

    // Not after destroy, not while attached.
    bool markAttached();
    bool markShown();
    bool markDetached();
    // Also detaches.
    bool markDestroyed();
    bool markExposed();
    // Only while attached and not destroyed.
    bool markClicked();
    bool markCloseReported();

    const std::string& sessionId() const { return sessionId_; }
    const std::string& bidId() const { return bidId_; }
    bool attached() const { return attached_.load(); }
    bool shown() const { return shown_.load(); }
    bool exposed() const { return exposed_.load(); }
    bool clicked() const { return clicked_.load(); }
    bool closeReported() const { return closeReported_.load(); }
    bool destroyed() const { return destroyed_.load(); }

private:
    std::mutex lock_;
    const std::string sessionId_;
    const std::string bidId_;
    std::atomic<bool> attached_{false};
    std::atomic<bool> shown_{false};
    std::atomic<bool> exposed_{false};
    std::atomic<bool> clicked_{false};
    std::atomic<bool> closeReported_{false};
    std::atomic<bool> destroyed_{false};
};

// Owns a banner's lifecycle monitor: window attachment, host page visibility and app foreground folded into one
// active flag, told to the callback on every change request, changed or not. Main thread.
class QORBannerLifecycleController {
public:
    QORBannerLifecycleController(std::shared_ptr<QORAppVisibilityObserving> appVisibilityObserver,
                                 std::function<void(bool)> onActiveChanged);

    const std::shared_ptr<QORDisplayLifecycleMonitor>& monitor() const { return monitor_; }
    // Starts the monitor, then sets both flags: the callback runs three times.
    void start(bool attachedToWindow, bool hostVisible);
    void setAttachedToWindow(bool attached) { monitor_->setAttachedToWindow(attached); }
    void setHostVisible(bool visible) { monitor_->setHostVisible(visible); }
    // Stops observing the app; the flags keep their values.
    void stop() { monitor_->stop(); }

private:
    std::shared_ptr<QORDisplayLifecycleMonitor> monitor_;
};

}  // namespace qor
