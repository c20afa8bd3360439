/*
 * Copies the callback out under the lock and calls it after unlocking, so onResetLocHelper() may
 * call back into the helper without deadlocking.
 */
#include "qor/compat/LocationHelper.h"

namespace qor {

void LocationHelper::setLocationCallback(const std::shared_ptr<QORLocationHelperCallback>& callback) {
    std::lock_guard guard(lock_);
    locationCallback_ = callback;
}

void LocationHelper::requestLocation() {
    std::shared_ptr<QORLocationHelperCallback> callback;
    {
        std::lock_guard guard(lock_);
        callback = locationCallback_.lock();
    }
    if (callback) callback->onResetLocHelper();
}

}  // namespace qor
