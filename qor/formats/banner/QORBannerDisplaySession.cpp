/*
 * Each mark takes the lock, so testing a flag and changing it is one step for competing callers.
 * Attach and click also depend on other flags, which the lock keeps still meanwhile.
 */
#include "qor/formats/banner/QORBannerDisplaySession.h"

namespace qor {

bool QORBannerDisplaySession::markAttached() {
    std::lock_guard guard(lock_);
    return setOnce(attached_, !destroyed_.load());
}

bool QORBannerDisplaySession::markShown() {
    std::lock_guard guard(lock_);
    return setOnce(shown_);
}

bool QORBannerDisplaySession::markDetached() {
    std::lock_guard guard(lock_);
    // No once-flag here: attached_ goes back to false so that a later attach can succeed.
    if (!attached_.load()) return false;
    attached_.store(false);
    return true;
}

bool QORBannerDisplaySession::markDestroyed() {
    std::lock_guard guard(lock_);
    if (!setOnce(destroyed_)) return false;
    // After this a later detach returns false.
    attached_.store(false);
    return true;
}

bool QORBannerDisplaySession::markExposed() {
    std::lock_guard guard(lock_);
    return setOnce(exposed_);
}

bool QORBannerDisplaySession::markClicked() {
    std::lock_guard guard(lock_);
    return setOnce(clicked_, attached_.load() && !destroyed_.load());
}

bool QORBannerDisplaySession::markCloseReported() {
    std::lock_guard guard(lock_);
    return setOnce(closeReported_);
}

}  // namespace qor
