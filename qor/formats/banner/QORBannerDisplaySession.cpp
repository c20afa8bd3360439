#include "qor/formats/banner/QORBannerDisplaySession.h"

namespace qor {

namespace {

// Sets the flag when `allowed`; true when it did.
bool setOnce(std::atomic<bool>& flag, bool allowed) {
    if (!allowed || flag.load()) return false;
    flag.store(true);
    return true;
}

}  // namespace

bool QORBannerDisplaySession::markAttached() {
    std::lock_guard guard(lock_);
    return setOnce(attached_, !destroyed_.load());
}

bool QORBannerDisplaySession::markShown() {
    std::lock_guard guard(lock_);
    return setOnce(shown_, true);
}

bool QORBannerDisplaySession::markDetached() {
    std::lock_guard guard(lock_);
    if (!attached_.load()) return false;
    attached_.store(false);
    return true;
}

bool QORBannerDisplaySession::markDestroyed() {
    std::lock_guard guard(lock_);
    if (!setOnce(destroyed_, true)) return false;
    attached_.store(false);
    return true;
}

bool QORBannerDisplaySession::markExposed() {
    std::lock_guard guard(lock_);
    return setOnce(exposed_, true);
}

bool QORBannerDisplaySession::markClicked() {
    std::lock_guard guard(lock_);
    return setOnce(clicked_, attached_.load() && !destroyed_.load());
}

bool QORBannerDisplaySession::markCloseReported() {
    std::lock_guard guard(lock_);
    return setOnce(closeReported_, true);
}

QORBannerLifecycleController::QORBannerLifecycleController(
    std::shared_ptr<QORAppVisibilityObserving> appVisibilityObserver, std::function<void(bool)> onActiveChanged)
    : monitor_(std::make_shared<QORDisplayLifecycleMonitor>(std::move(appVisibilityObserver),
                                                            std::move(onActiveChanged))) {
}

void QORBannerLifecycleController::start(bool attachedToWindow, bool hostVisible) {
    monitor_->start();
    monitor_->setAttachedToWindow(attachedToWindow);
    monitor_->setHostVisible(hostVisible);
}

}  // namespace qor
