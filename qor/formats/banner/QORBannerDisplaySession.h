// Internal: the once-flags of one display of one banner.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "qor/display/QORDisplayLifecycleController.h"
#include "qor/display/QORDisplayOnceFlags.h"

namespace qor {

// The once-flags of one display of one banner: each mark returns true only to its first caller, so the host
// hears show, exposure, click and close at most once, attach and detach alternate, and destroy is final. The
// flags are read without the lock.
class QORBannerDisplaySession final : public QORDisplayOnceFlags {
public:
    using QORDisplayOnceFlags::QORDisplayOnceFlags;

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

    bool attached() const { return attached_.load(); }
    bool shown() const { return shown_.load(); }
    bool exposed() const { return exposed_.load(); }
    bool clicked() const { return clicked_.load(); }
    bool closeReported() const { return closeReported_.load(); }
    bool destroyed() const { return destroyed_.load(); }

private:
    std::atomic<bool> attached_{false};
    std::atomic<bool> shown_{false};
    std::atomic<bool> exposed_{false};
    std::atomic<bool> clicked_{false};
    std::atomic<bool> closeReported_{false};
    std::atomic<bool> destroyed_{false};
};

using QORBannerLifecycleController = QORDisplayLifecycleController;

}  // namespace qor
