/*
 * Keeps two maps keyed by trimmed ad id, one of close records and one of listeners, under a single
 * mutex. User and automatic closes meet in handleClose, which settles under the lock who closes
 * the ad first and calls the listener after letting go of it. The getters read a copy of the
 * record through recordOf. Blank ids are ignored on the way in and read as not closed.
 */
#include "qor/compat/CloseEventManager.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "qor/platform/text/Text.h"
#include "qor/util/TimeUtils.h"

namespace qor {

// The maps are independent: an ad can be closed without a listener, and a listener can wait for an
// ad with no record.
struct CloseEventManager::State {
    std::mutex lock_;
    std::unordered_map<std::string, CloseRecord> closeStateMap_;
    std::unordered_map<std::string, std::shared_ptr<CloseEventListener>> listenerMap_;
};

CloseEventManager::CloseEventManager() : state_(std::make_unique<State>()) {}
CloseEventManager::~CloseEventManager() = default;

CloseEventManager& CloseEventManager::shared() {
    // Not deleted, so it stays usable during static destruction.
    static auto* instance = new CloseEventManager();
    return *instance;
}

void CloseEventManager::registerCloseListener(std::optional<std::string_view> adId,
                                              const std::shared_ptr<CloseEventListener>& listener) {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id || !listener) return;
    std::lock_guard guard(state_->lock_);
    // The close record is not consulted, so a listener registered after the close hears nothing
    // about it.
    state_->listenerMap_[*id] = listener;
}

void CloseEventManager::unregisterCloseListener(std::optional<std::string_view> adId) {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id) return;
    // Takes the map's reference out of the locked block. A listener whose destructor calls back
    // into this manager would otherwise lock a non-recursive mutex twice.
    std::shared_ptr<CloseEventListener> released;
    {
        std::lock_guard guard(state_->lock_);
        if (auto it = state_->listenerMap_.find(*id); it != state_->listenerMap_.end()) {
            released = std::move(it->second);
            state_->listenerMap_.erase(it);
        }
        // Runs even when no listener was registered, so this call also reopens an ad that merely
        // has a record.
        state_->closeStateMap_.erase(*id);
    }
    // The host's listener is destroyed outside the lock.
}

bool CloseEventManager::handleUserClose(std::optional<std::string_view> adId, const std::any& /*context*/,
                                        std::optional<std::string_view> /*budgetId*/,
                                        const std::shared_ptr<SdkSupplier>& /*supplier*/) {
    return handleClose(adId, CloseType::userClose, "");
}

bool CloseEventManager::handleAutoClose(std::optional<std::string_view> adId, std::optional<std::string_view> reason) {
    return handleClose(adId, CloseType::autoClose, reason.value_or(""));
}

bool CloseEventManager::handleClose(std::optional<std::string_view> adId, CloseType type, std::string_view reason) {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id) return false;
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    // A strong copy keeps the listener alive if another thread unregisters it between the unlock
    // and the call.
    std::shared_ptr<CloseEventListener> listener;
    {
        std::lock_guard guard(state_->lock_);
        // Creates the record on the first close. Test and change happen under one lock, so of
        // several concurrent closes exactly one goes on and returns true.
        CloseRecord& record = state_->closeStateMap_[*id];
        // The first close keeps its type, reason and time.
        if (record.closed) return false;
        record.closed = true;
        record.closeType = type;
        record.closeReason = std::string(reason);
        record.closeTime = now;
        if (auto it = state_->listenerMap_.find(*id); it != state_->listenerMap_.end()) listener = it->second;
    }
    // Called without the lock, so the listener may query, unregister or register on this manager
    // without deadlock. It already sees the ad as closed.
    if (listener) listener->onAdClosed(*id, type);
    return true;
}

// Returns a copy, so the caller can read it after the lock is released.
std::optional<CloseEventManager::CloseRecord> CloseEventManager::recordOf(std::optional<std::string_view> adId) const {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id) return std::nullopt;
    std::lock_guard guard(state_->lock_);
    auto it = state_->closeStateMap_.find(*id);
    if (it == state_->closeStateMap_.end()) return std::nullopt;
    return it->second;
}

bool CloseEventManager::isClosed(std::optional<std::string_view> adId) const {
    auto record = recordOf(adId);
    return record && record->closed;
}

// Each getter takes its own snapshot: type, reason and time read in separate calls can straddle an
// unregistration on another thread.
CloseEventManager::CloseType CloseEventManager::getCloseType(std::optional<std::string_view> adId) const {
    auto record = recordOf(adId);
    return record ? record->closeType : CloseType::notClosed;
}

std::string CloseEventManager::getCloseReason(std::optional<std::string_view> adId) const {
    auto record = recordOf(adId);
    return record ? record->closeReason : std::string();
}

std::int64_t CloseEventManager::getCloseTime(std::optional<std::string_view> adId) const {
    auto record = recordOf(adId);
    return record ? record->closeTime : 0;
}

}  // namespace qor
