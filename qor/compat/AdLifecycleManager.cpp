/*
 * Holds weak listeners by trimmed ad id together with two flags about the app, all behind one
 * mutex. Both application events go through refresh, which sets the flags, prunes dead entries and
 * hands back strong references, so the callbacks run on a snapshot with the lock free. Coming to
 * the foreground also schedules a later pass that refreshes again, asks the ads to close and ends
 * the returning state.
 */
#include "qor/compat/AdLifecycleManager.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Text.h"

namespace qor {

struct AdLifecycleManager::State {
    std::mutex lock_;
    std::map<std::string, WeakAdLifecycleListener> activeAds_;
    bool appInForeground_ = true;
    bool appReturningFromBackground_ = false;
};

AdLifecycleManager::AdLifecycleManager() : state_(std::make_unique<State>()) {}
AdLifecycleManager::~AdLifecycleManager() = default;

namespace {

std::string adLifecycleTrim(std::string_view text) { return std::string(platform::text::trimmedView(text)); }

}  // namespace

// Held in a shared_ptr, as weak_from_this in applicationDidBecomeActive needs a shared owner.
AdLifecycleManager& AdLifecycleManager::getInstance() {
    static const std::shared_ptr<AdLifecycleManager> instance = make();
    return *instance;
}

std::shared_ptr<AdLifecycleManager> AdLifecycleManager::make() {
    return std::shared_ptr<AdLifecycleManager>(new AdLifecycleManager());
}

void AdLifecycleManager::registerAd(const std::shared_ptr<AdLifecycleListener>& listener) {
    if (!listener) return;
    // Asked before the lock is taken, so getAdId may call the manager. The id is read just this
    // once: an ad that changes it later stays under the old key.
    const std::string adId = adLifecycleTrim(listener->getAdId());
    if (adId.empty()) return;
    std::lock_guard guard(state_->lock_);
    state_->activeAds_[adId] = WeakAdLifecycleListener{listener};
}

void AdLifecycleManager::unregisterAd(const std::optional<std::string>& adId) {
    if (!adId) return;
    const std::string key = adLifecycleTrim(*adId);
    if (key.empty()) return;
    std::lock_guard guard(state_->lock_);
    state_->activeAds_.erase(key);
}

// Ads that are inactive are left out of the result but stay registered, so they can hear a later
// event once active.
std::vector<std::shared_ptr<AdLifecycleListener>> AdLifecycleManager::refresh(bool inForeground, bool returning) {
    std::vector<std::shared_ptr<AdLifecycleListener>> live;
    {
        std::lock_guard guard(state_->lock_);
        state_->appInForeground_ = inForeground;
        state_->appReturningFromBackground_ = returning;
        std::map<std::string, WeakAdLifecycleListener> kept;
        for (const auto& [adId, box] : state_->activeAds_) {
            if (auto listener = box.value.lock()) {
                // The weak copy has to be made before the next line moves the pointer away.
                kept.emplace(adId, WeakAdLifecycleListener{listener});
                live.push_back(std::move(listener));
            }
        }
        state_->activeAds_ = std::move(kept);
    }
    // Runs after the lock is released, because isAdActive is listener code and may call back in.
    std::erase_if(live, [](const auto& listener) { return !listener->isAdActive(); });
    return live;
}

void AdLifecycleManager::applicationDidEnterBackground() {
    for (const auto& listener : refresh(false, false)) listener->onAppGoesToBackground();
}

void AdLifecycleManager::applicationDidBecomeActive(std::int64_t autoCloseDelayMs) {
    for (const auto& listener : refresh(true, true)) listener->onAppReturnsFromBackground();
    // 500 ms becomes 0.5 s, and -100 is raised to 0. Even a zero delay goes through the queue
    // rather than closing inline.
    const double delaySeconds = static_cast<double>(std::max<std::int64_t>(autoCloseDelayMs, 0)) / 1000.0;
    std::weak_ptr<AdLifecycleManager> weakSelf = weak_from_this();
    platform::DispatchQueue::main()->asyncAfter(delaySeconds, [weakSelf] {
        const auto self = weakSelf.lock();
        if (!self) return;
        for (const auto& listener : self->refresh(true, false)) {
            // Asked again just before the call, since closing one ad may have made a later one in
            // the snapshot inactive.
            if (listener->isAdActive()) listener->onAdShouldClose();
        }
    });
}

bool AdLifecycleManager::isAppInForeground() const {
    std::lock_guard guard(state_->lock_);
    return state_->appInForeground_;
}

bool AdLifecycleManager::isAppReturningFromBackground() const {
    std::lock_guard guard(state_->lock_);
    return state_->appReturningFromBackground_;
}

// Counts entries, including those whose listener has gone but which no refresh has dropped yet.
std::size_t AdLifecycleManager::registeredCount() const {
    std::lock_guard guard(state_->lock_);
    return state_->activeAds_.size();
}

void AdLifecycleManager::clearAllForTesting() {
    std::lock_guard guard(state_->lock_);
    state_->activeAds_.clear();
    state_->appInForeground_ = true;
    state_->appReturningFromBackground_ = false;
}

}  // namespace qor
