// Internal: a splash display's once-flags and show timeout.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qor/display/QORDisplayLifecycleController.h"
#include "qor/display/QORDisplayOnceFlags.h"
#include "qor/formats/splash/QORSplashAdDelegate.h"

namespace qor::platform {
class WorkItem;
}

namespace qor {

// The once-flags of one splash display. The first finish reason stands; a skip is a finish.
class QORSplashDisplaySession final : public QORDisplayOnceFlags {
public:
    using QORDisplayOnceFlags::QORDisplayOnceFlags;

    // True the first time, finished or not.
    bool markExposed();
    // True for the first click of a running display.
    bool markClicked();
    // True for the first skip of a running display, which it finishes with the reason skipped.
    bool markSkipped();
    // True when this is the display's first finish.
    bool markFinishedIfNeeded(QORSplashFinishReason reason);
    bool isFinished() const;

    bool exposed() const { return exposed_.load(); }
    bool clicked() const { return clicked_.load(); }
    bool skipped() const { return skipped_.load(); }
    std::optional<QORSplashFinishReason> finishedReason() const;

private:
    std::atomic<bool> exposed_{false};
    std::atomic<bool> clicked_{false};
    std::atomic<bool> skipped_{false};
    std::optional<QORSplashFinishReason> finishedReason_;
};

using QORSplashLifecycleController = QORDisplayLifecycleController;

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
