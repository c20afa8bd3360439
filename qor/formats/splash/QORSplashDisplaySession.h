#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/formats/splash/QORSplashAdDelegate.h"

namespace qor::platform {
class WorkItem;
}

namespace qor {

// The once-flags of one splash display. The first finish reason stands; a skip is a finish. Each mark is one
// check-and-set under the lock, so two threads never both win it; the flags are read without the lock.
class QORSplashDisplaySession {
public:
    QORSplashDisplaySession(std::string sessionId, std::string bidId)
        : sessionId_(std::move(sessionId)), bidId_(std::move(bidId)) {}
    QORSplashDisplaySession(const QORSplashDisplaySession&) = delete;
    QORSplashDisplaySession& operator=(const QORSplashDisplaySession&) = delete;

    // True the first time, finished or not.
    bool markExposed();
    // True for the first click of a running display.
    bool markClicked();
    // True for the first skip of a running display, which it finishes with the reason skipped.
    bool markSkipped();
    // True when this is the display's first finish.
    bool markFinishedIfNeeded(QORSplashFinishReason reason);
    bool isFinished() const;

    const std::string& sessionId() const { return sessionId_; }
    const std::string& bidId() const { return bidId_; }
    bool exposed() const { return exposed_.load(); }
    bool clicked() const { return clicked_.load(); }
    bool skipped() const { return skipped_.load(); }
    std::optional<QORSplashFinishReason> finishedReason() const;

private:
    mutable std::mutex lock_;
    const std::string sessionId_;
    const std::string bidId_;
    std::atomic<bool> exposed_{false};
    std::atomic<bool> clicked_{false};
    std::atomic<bool> skipped_{false};
    std::optional<QORSplashFinishReason> finishedReason_;
};

// Owns a splash view's lifecycle monitor: window attachment, host page visibility and app activity folded into
// one active flag, told to the callback on every change request, changed or not. Main thread.
class QORSplashLifecycleController {
public:
    QORSplashLifecycleController(std::shared_ptr<QORAppVisibilityObserving> appVisibilityObserver,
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

// A splash display's show timeout: one cancellable delay on the global queue, after which the callback runs
// (there) unless the timeout was cancelled or started again. Only the latest start can fire, even when an older
// one already fell due and waits for the lock. Going away cancels it. Any thread.
class QORSplashTimeoutController {
public:
    QORSplashTimeoutController();
    ~QORSplashTimeoutController();
    QORSplashTimeoutController(const QORSplashTimeoutController&) = delete;
    QORSplashTimeoutController& operator=(const QORSplashTimeoutController&) = delete;

    // Replaces any pending timeout. Delays below 0.1 s (NaN too) wait 0.1 s.
    void start(double timeoutSeconds, std::function<void()> onTimeout);
    void cancel();
    // The timeout fired or was cancelled.
    bool isFinished() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qor
