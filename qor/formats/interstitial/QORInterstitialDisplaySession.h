// Internal: an interstitial display's once-flags, bids on screen and show timeout.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "qor/display/QORDisplayLifecycleController.h"
#include "qor/display/QORDisplayOnceFlags.h"
#include "qor/formats/interstitial/QORInterstitialEventBridge.h"
#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {

// The once-facts of one display of one interstitial: each mark returns true only to its first caller, so the
// host hears show, exposure, click and close at most once, and the first finish reason stays. The facts are
// read without the lock.
class QORInterstitialDisplaySession final : public QORDisplayOnceFlags {
public:
    using QORDisplayOnceFlags::QORDisplayOnceFlags;

    bool markShown();
    bool markExposed();
    // Refused once the display has finished.
    bool markClicked();
    bool markCloseReported();
    // Keeps the first reason.
    bool markFinished(QORInterstitialFinishReason reason);

    bool shown() const { return shown_.load(); }
    bool exposed() const { return exposed_.load(); }
    bool clicked() const { return clicked_.load(); }
    bool closeReported() const { return closeReported_.load(); }
    std::optional<QORInterstitialFinishReason> finishReason() const;

private:
    // No reason yet.
    static constexpr int kUnfinished = -1;

    std::atomic<bool> shown_{false};
    std::atomic<bool> exposed_{false};
    std::atomic<bool> clicked_{false};
    std::atomic<bool> closeReported_{false};
    std::atomic<int> finishReason_{kUnfinished};
};

using QORInterstitialLifecycleController = QORDisplayLifecycleController;

// The bids on screen now, process-wide: a bid is shown at most once at a time. The show path's one duplicate-show
// guard. Any thread.
class QORInterstitialPresentationController {
public:
    static QORInterstitialPresentationController& shared();

    // False when the bid is already on screen.
    bool beginPresenting(const std::string& bidId);
    void endPresenting(const std::string& bidId);
    bool isPresenting(const std::string& bidId) const;

private:
    mutable std::mutex lock_;
    std::unordered_set<std::string> presentingBidIds_;
};

// One cancellable delayed job on the main queue: an interstitial's show timeout. A new start replaces the
// pending job; release cancels it. Any thread; the job runs on the main thread.
class QORInterstitialTimeoutController {
public:
    QORInterstitialTimeoutController() = default;
    ~QORInterstitialTimeoutController() { cancel(); }
    QORInterstitialTimeoutController(const QORInterstitialTimeoutController&) = delete;
    QORInterstitialTimeoutController& operator=(const QORInterstitialTimeoutController&) = delete;

    // Waits at least 0.1 s (NaN too); no upper bound.
    void start(double timeoutSeconds, std::function<void()> onTimeout);
    void cancel();
    bool isScheduled() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<platform::WorkItem> workItem_;
};

}  // namespace qor
