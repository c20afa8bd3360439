/*
 * Three maps sit behind one mutex: ads and their stamps, both under the trimmed key, and
 * presentation handles under the id as given. Ad operations trim the key before locking and give
 * up early when it is blank. A store writes stamp and ad in one locked step and a removal erases
 * both, so the two maps hold the same keys whenever the lock is free. An ad or handle that leaves
 * a map is moved to something that outlives the guard, so its destructor runs after unlocking.
 */
#include "qor/api/QORAdSpotSessionStore.h"

#include "qor/api/QORAdPresentation.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/text/Text.h"

namespace qor {

QORAdSpotSessionStore& QORAdSpotSessionStore::shared() { return platform::processSingleton<QORAdSpotSessionStore>(); }

// Lets differently padded keys meet at one entry: " spot " and "\tspot" both become "spot".
std::optional<std::string> QORAdSpotSessionStore::normalizedKey(const std::string& key) {
    return platform::text::trimmedNonEmpty(std::string_view(key));
}

void QORAdSpotSessionStore::storeUnderLock(std::string key, QORLoadedAd& ad) {
    // Moved in when the key is new. Otherwise the ads trade places, so the replaced one leaves with the caller's
    // parameter, destroyed after the lock is released; no empty slot of this size is set aside for it.
    auto [it, inserted] = loadedAds_.try_emplace(std::move(key), std::move(ad));
    // try_emplace leaves its argument untouched when the key exists, so `ad` is still whole here.
    if (!inserted) std::swap(it->second, ad);
}

void QORAdSpotSessionStore::storeLoadedAd(const std::string& key, QORLoadedAd ad) {
    auto normalized = normalizedKey(key);
    if (!normalized) return;
    std::lock_guard guard(lock_);
    // Must come before the next line, which moves the key away. The counter is not wound back by
    // removals, so an old stamp cannot match a later entry.
    stamps_[*normalized] = ++lastStamp_;
    storeUnderLock(std::move(*normalized), ad);
}

std::optional<QORLoadedAd> QORAdSpotSessionStore::loadedAd(const std::string& key) const {
    auto normalized = normalizedKey(key);
    if (!normalized) return std::nullopt;
    std::lock_guard guard(lock_);
    auto it = loadedAds_.find(*normalized);
    if (it == loadedAds_.end()) return std::nullopt;
    return it->second;
}

bool QORAdSpotSessionStore::hasLoadedAd(const std::string& key) const {
    auto normalized = normalizedKey(key);
    if (!normalized) return false;
    std::lock_guard guard(lock_);
    return loadedAds_.contains(*normalized);
}

std::optional<QORLoadedAd> QORAdSpotSessionStore::removeLoadedAd(const std::string& key) {
    auto normalized = normalizedKey(key);
    if (!normalized) return std::nullopt;
    std::lock_guard guard(lock_);
    // A stamp left behind would make removeLoadedAdIfStamp report success for an ad already gone.
    stamps_.erase(*normalized);
    auto node = loadedAds_.extract(*normalized);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

void QORAdSpotSessionStore::registerHandle(const std::string& spotId, std::shared_ptr<QORAdPresentationHandle> handle) {
    std::shared_ptr<QORAdPresentationHandle> replaced;  // released after unlocking, not destroyed
    std::lock_guard guard(lock_);
    auto& slot = handles_[spotId];
    // Null for a spot id seen for the first time, as operator[] has just created the entry.
    replaced = std::move(slot);
    slot = std::move(handle);
}

void QORAdSpotSessionStore::destroySpot(const std::string& spotId) {
    std::shared_ptr<QORAdPresentationHandle> handle;
    std::optional<QORLoadedAd> ad;
    const auto normalized = normalizedKey(spotId);
    {
        std::lock_guard guard(lock_);
        if (auto node = handles_.extract(spotId); !node.empty()) handle = std::move(node.mapped());
        // A blank id skips only the ad; its handle has already been taken out above.
        if (normalized) {
            stamps_.erase(*normalized);
            if (auto node = loadedAds_.extract(*normalized); !node.empty()) ad.emplace(std::move(node.mapped()));
        }
    }
    // The mutex is not recursive, so a destroy block that calls back into the store would deadlock
    // if this ran under the guard.
    if (handle) handle->destroy();
}

void QORAdSpotSessionStore::removeAllForTesting() {
    decltype(loadedAds_) ads;
    decltype(handles_) handles;
    std::lock_guard guard(lock_);
    ads.swap(loadedAds_);
    handles.swap(handles_);
    // lastStamp_ keeps its value, so stamps handed out before the reset match nothing stored after
    // it.
    stamps_.clear();
}

std::optional<std::uint64_t> QORAdSpotSessionStore::storeLoadedAdStamped(const std::string& key, QORLoadedAd ad) {
    auto normalized = normalizedKey(key);
    if (!normalized) return std::nullopt;
    std::lock_guard guard(lock_);
    const std::uint64_t stamp = ++lastStamp_;
    stamps_[*normalized] = stamp;
    storeUnderLock(std::move(*normalized), ad);
    return stamp;
}

std::optional<QORAdSpotSessionStore::StampedAd> QORAdSpotSessionStore::stampedLoadedAd(const std::string& key) const {
    auto normalized = normalizedKey(key);
    if (!normalized) return std::nullopt;
    std::lock_guard guard(lock_);
    auto it = loadedAds_.find(*normalized);
    if (it == loadedAds_.end()) return std::nullopt;
    // at() finds the key because each stored ad was stamped under the same lock.
    return StampedAd{it->second, stamps_.at(*normalized)};
}

bool QORAdSpotSessionStore::removeLoadedAdIfStamp(const std::string& key, std::uint64_t stamp) {
    auto normalized = normalizedKey(key);
    if (!normalized) return false;
    std::optional<QORLoadedAd> removed;  // destroyed after unlocking
    std::lock_guard guard(lock_);
    auto stampIt = stamps_.find(*normalized);
    // With stamp 1 seen and the key stored again as 2, a caller passing 1 gets false and the newer
    // ad stays.
    if (stampIt == stamps_.end() || stampIt->second != stamp) return false;
    stamps_.erase(stampIt);
    auto node = loadedAds_.extract(*normalized);
    if (!node.empty()) removed.emplace(std::move(node.mapped()));
    return true;
}

}  // namespace qor
