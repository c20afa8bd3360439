/*
 * Keeps one CloseState per trimmed ad id in a map behind a mutex and carries an accepted close
 * through two tasks on the main queue. requestCloseAd marks the state as closing under the lock
 * and posts runCloseStep, which calls onAdClose and schedules runConfirmStep to finish the job.
 * Both steps hold the CloseState itself rather than the id, so they work on after the ad is
 * unregistered or registered anew. Listeners are called with the lock free, because std::mutex is
 * not recursive and a callback may query the manager.
 */
#include "qor/compat/AdCloseManager.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Text.h"
#include "qor/util/TimeUtils.h"

namespace qor {

std::string_view getDescription(AdCloseManager::CloseReason reason) { return enumRow(reason).description; }

// lock_ guards the map and also the fields of the CloseState objects in it, which other threads
// may reach through shared pointers.
struct AdCloseManager::State {
    std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<CloseState>> adCloseStates_;
};

AdCloseManager::AdCloseManager() : state_(std::make_unique<State>()) {}
AdCloseManager::~AdCloseManager() = default;

// Uses new because the constructor is private and out of make_shared's reach. Shared ownership is
// required: the posted steps find the manager through weak_from_this.
std::shared_ptr<AdCloseManager> AdCloseManager::create() {
    return std::shared_ptr<AdCloseManager>(new AdCloseManager());
}

AdCloseManager& AdCloseManager::shared() {
    // Never released, so posted steps always find it.
    static auto* instance = new std::shared_ptr<AdCloseManager>(create());
    return **instance;
}

// Returns null for a blank or unknown id. It takes and releases the lock itself, so a caller must
// not hold it already and has to lock again before touching the fields. The shared pointer keeps
// the state alive if the ad is unregistered in between.
std::shared_ptr<AdCloseManager::CloseState> AdCloseManager::stateOf(const std::optional<std::string_view>& adId) const {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id) return nullptr;
    std::lock_guard guard(state_->lock_);
    auto it = state_->adCloseStates_.find(*id);
    return it == state_->adCloseStates_.end() ? nullptr : it->second;
}

void AdCloseManager::registerAdClose(std::optional<std::string_view> adId,
                                     const std::shared_ptr<AdCloseListener>& listener) {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id || !listener) return;
    auto state = std::make_shared<CloseState>();
    state->adId = *id;
    std::lock_guard guard(state_->lock_);
    // Swaps in a fresh object instead of resetting the old one. A handshake under way keeps
    // writing to the old object, while the new one starts with no click, no close and no earlier
    // attempt.
    state_->adCloseStates_[*id] = std::move(state);
}

void AdCloseManager::unregisterAdClose(std::optional<std::string_view> adId) {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id) return;
    std::lock_guard guard(state_->lock_);
    state_->adCloseStates_.erase(*id);
}

void AdCloseManager::markUserClicked(std::optional<std::string_view> adId) {
    auto state = stateOf(adId);
    if (!state) return;
    std::lock_guard guard(state_->lock_);
    state->hasUserClicked = true;
}

bool AdCloseManager::hasUserClicked(std::optional<std::string_view> adId) const {
    auto state = stateOf(adId);
    if (!state) return false;
    std::lock_guard guard(state_->lock_);
    return state->hasUserClicked;
}

bool AdCloseManager::isAdClosed(std::optional<std::string_view> adId) const {
    auto state = stateOf(adId);
    if (!state) return false;
    std::lock_guard guard(state_->lock_);
    return state->isClosed;
}

bool AdCloseManager::isAdClosing(std::optional<std::string_view> adId) const {
    auto state = stateOf(adId);
    if (!state) return false;
    std::lock_guard guard(state_->lock_);
    return state->isClosing;
}

std::optional<AdCloseManager::CloseReason> AdCloseManager::getLastCloseReason(
    std::optional<std::string_view> adId) const {
    auto state = stateOf(adId);
    if (!state) return std::nullopt;
    std::lock_guard guard(state_->lock_);
    return state->lastCloseReason;
}

// The checks and the change to closing happen under one lock, so of two threads asking at once
// only one can start the handshake. A refused request changes nothing, not even the attempt time.
bool AdCloseManager::requestCloseAd(std::optional<std::string_view> adId, CloseReason reason,
                                    const std::shared_ptr<AdCloseListener>& listener) {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id || !listener) return false;
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::shared_ptr<CloseState> state;
    {
        std::lock_guard guard(state_->lock_);
        auto it = state_->adCloseStates_.find(*id);
        if (it == state_->adCloseStates_.end()) return false;
        state = it->second;
        if (state->isClosed || state->isClosing) return false;
        // The countdown does not close an ad the user has clicked into.
        if (reason == CloseReason::countdownFinished && state->hasUserClicked) return false;
        // With a request accepted at 5000, one at 5999 is refused (999 < 1000) and one at 6000
        // gets past this check.
        if (now - state->lastCloseAttemptTime < kMinCloseIntervalMs) return false;
        state->isClosing = true;
        state->lastCloseAttemptTime = now;
        state->lastCloseReason = reason;
    }
    // The steps keep the state they started on: a new registration of the ad is not touched by them.
    platform::DispatchQueue::main()->async(
        [weakSelf = weak_from_this(), state, reason, weakListener = std::weak_ptr(listener)] {
            // A manager released before the step runs ends the handshake here, with no callback.
            if (auto self = weakSelf.lock()) self->runCloseStep(state, reason, weakListener);
        });
    return true;
}

void AdCloseManager::clearClosing(const std::shared_ptr<CloseState>& state) {
    std::lock_guard guard(state_->lock_);
    state->isClosing = false;
}

// First step, on the main queue. Whether the ad is showing is asked here and not in
// requestCloseAd, so an accepted request can still come to nothing. In that case the attempt time
// stays set, and the next request must wait out the interval.
void AdCloseManager::runCloseStep(const std::shared_ptr<CloseState>& state, CloseReason reason,
                                  const std::weak_ptr<AdCloseListener>& weakListener) {
    auto listener = weakListener.lock();
    if (!listener || !listener->isAdShowing()) {
        clearClosing(state);
        return;
    }
    listener->onAdClose(reason);
    // Drops the strong reference before the wait, so that this step does not prolong the
    // listener's life.
    listener.reset();
    // Milliseconds to seconds: 200 becomes 0.2. A negative delay would count as 0.
    const double delaySeconds = static_cast<double>(std::max<std::int64_t>(confirmationDelayMs_, 0)) / 1000.0;
    platform::DispatchQueue::main()->asyncAfter(delaySeconds, [weakSelf = weak_from_this(), state, weakListener] {
        if (auto self = weakSelf.lock()) self->runConfirmStep(state, weakListener);
    });
}

void AdCloseManager::runConfirmStep(const std::shared_ptr<CloseState>& state,
                                    const std::weak_ptr<AdCloseListener>& weakListener) {
    auto listener = weakListener.lock();
    if (!listener) {
        // Otherwise the ad would stay closing and refuse every later close.
        clearClosing(state);
        return;
    }
    // Called before the lock is taken and the flags change, so isAdClosed still reports the
    // earlier value inside this callback.
    listener->onAdCloseConfirmed();
    std::lock_guard guard(state_->lock_);
    state->isClosed = true;
    state->isClosing = false;
}

void AdCloseManager::forceCloseAd(std::optional<std::string_view> adId,
                                  const std::shared_ptr<AdCloseListener>& listener) {
    std::optional<std::string> id = platform::text::trimmedNonEmpty(adId);
    if (!id || !listener) return;
    {
        std::lock_guard guard(state_->lock_);
        // An unknown ad gets no state here, but its listener is still called below.
        if (auto it = state_->adCloseStates_.find(*id); it != state_->adCloseStates_.end()) {
            it->second->isClosing = false;
            it->second->isClosed = true;
            it->second->lastCloseReason = CloseReason::systemAuto;
        }
    }
    platform::DispatchQueue::main()->async([weakListener = std::weak_ptr(listener)] {
        // The listener is locked afresh for each call: if onAdClose lets go of the last reference,
        // the confirmation is not sent.
        if (auto listener = weakListener.lock()) listener->onAdClose(CloseReason::systemAuto);
        if (auto listener = weakListener.lock()) listener->onAdCloseConfirmed();
    });
}

void AdCloseManager::cleanup() {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::lock_guard guard(state_->lock_);
    std::erase_if(state_->adCloseStates_, [now](const auto& entry) {
        const std::int64_t last = entry.second->lastCloseAttemptTime;
        // An attempt time of 0 means no accepted request yet, and such a state is kept. An age of
        // exactly 300,000 ms is kept too; 300,001 is dropped, after which the ad is treated as
        // unregistered.
        return last != 0 && now - last > kStaleStateMs;
    });
}

}  // namespace qor
