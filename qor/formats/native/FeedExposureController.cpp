/*
 * Decides whether a feed ad may count as exposed, remembers those that did, and picks a
 * replacement when an ad's material fails to load. A supplier and a placement id are first reduced
 * to a key, and the presence of that key in one mutex-guarded map is what blocks a second
 * exposure. Input checks and the clock come before the lock and host callbacks after it, so a
 * callback may call back into the controller. Choosing a replacement touches neither the map nor
 * the lock.
 */
#include "qor/formats/native/FeedExposureController.h"

#include <algorithm>

#include "qor/platform/runtime/Date.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

namespace text = platform::text;

namespace {

// Hosts receive these texts as the failure reason and may compare them, so changing one changes
// the interface.
constexpr const char* kFeedPermissionFailed = "permission_check_failed";
constexpr const char* kFeedVisibilityFailed = "visibility_check_failed";
constexpr const char* kFeedMaterialNotLoaded = "material_not_loaded";
constexpr const char* kFeedNoFallback = "no_fallback_available";
constexpr const char* kFeedNoValidFallback = "no_valid_fallback";

std::int64_t feedExposureNowMillis() {
    // The seconds are scaled before the conversion to an integer, so 1.5 seconds gives 1500 and
    // not 1000.
    return text::saturatingInt64(platform::Date::now().timeIntervalSince1970() * 1000.0);
}

}  // namespace

FeedExposureController& FeedExposureController::shared() {
    // The instance is created on first use, which the language makes thread-safe, and is never
    // deleted, so code running during program exit can still call it.
    static FeedExposureController* const instance = new FeedExposureController();
    return *instance;
}

bool FeedExposureController::isUsableFeedSupplier(const SdkSupplier& supplier) {
    // A price of NaN fails this comparison just as 0 does.
    return !text::isBlank(supplier.getTag()) && !text::isBlank(supplier.getAdSpotId()) &&
           supplier.getAdvJsonData().has_value() && supplier.getPrice() > 0;
}

std::optional<std::string> FeedExposureController::exposureKey(const SdkSupplier* supplier,
                                                               std::optional<std::string_view> placementId) {
    if (supplier == nullptr || !placementId) return std::nullopt;
    // The view points into the caller's characters; the key built below copies them, so it can
    // outlive the call.
    const std::string_view trimmed = text::trimmedView(*placementId);
    if (trimmed.empty()) return std::nullopt;
    std::string key;
    // Room for both parts and the separator: tag "s1" with " 1001 " needs 2 + 1 + 4 characters for
    // "s1_1001".
    key.reserve(supplier->getTag().size() + 1 + trimmed.size());
    key += supplier->getTag();
    key += '_';
    key += trimmed;
    return key;
}

bool FeedExposureController::canExposeFeedAd(const std::shared_ptr<SdkSupplier>& supplier,
                                             std::optional<std::string_view> placementId) const {
    const auto key = exposureKey(supplier.get(), placementId);
    // A key exists only for a non-null supplier, so testing it first is what permits the
    // dereference.
    if (!key || !isUsableFeedSupplier(*supplier)) return false;
    std::lock_guard lock(mutex_);
    // The answer can be outdated as soon as the lock is released, which is why exposeFeedAd looks
    // again for itself.
    return !exposureRecords_.contains(*key);
}

bool FeedExposureController::canExposeFeedAd(float visibilityRatio, bool materialLoaded) {
    return materialLoaded && visibilityRatio >= visibilityThreshold;
}

void FeedExposureController::exposeFeedAd(const std::shared_ptr<SdkSupplier>& supplier,
                                          std::optional<std::string_view> adSpotId, float visibilityRatio,
                                          bool materialLoaded, FeedExposureCallback* callback) {
    enum class Outcome { exposed, notPermitted, notVisible, notLoaded };
    // The starting value also covers a missing supplier, a blank id and an unusable supplier,
    // which all skip the block below.
    Outcome outcome = Outcome::notPermitted;
    const auto key = exposureKey(supplier.get(), adSpotId);
    if (key && isUsableFeedSupplier(*supplier)) {
        const std::int64_t now = feedExposureNowMillis();
        // Held only to the end of this block. The mutex is not recursive, so the canExposeFeedAd
        // overload that takes a supplier must not be called inside it.
        std::lock_guard lock(mutex_);
        if (exposureRecords_.contains(*key)) {
            outcome = Outcome::notPermitted;
        } else if (canExposeFeedAd(visibilityRatio, materialLoaded)) {
            exposureRecords_[*key] = now;
            outcome = Outcome::exposed;
        } else {
            // Missing material is reported ahead of poor visibility: a ratio of 0.1 with nothing
            // loaded gives notLoaded.
            outcome = materialLoaded ? Outcome::notVisible : Outcome::notLoaded;
        }
    }
    if (callback == nullptr) return;
    switch (outcome) {
        case Outcome::exposed: callback->onExposureSuccess(supplier); break;
        case Outcome::notPermitted: callback->onExposureFailed(kFeedPermissionFailed); break;
        case Outcome::notVisible: callback->onExposureFailed(kFeedVisibilityFailed); break;
        case Outcome::notLoaded: callback->onExposureFailed(kFeedMaterialNotLoaded); break;
    }
}

void FeedExposureController::recordFeedExposure(const std::shared_ptr<SdkSupplier>& supplier,
                                                std::optional<std::string_view> placementId) {
    const auto key = exposureKey(supplier.get(), placementId);
    if (!key) return;
    const std::int64_t now = feedExposureNowMillis();
    std::lock_guard lock(mutex_);
    // A repeated record replaces the time and leaves the count as it was.
    exposureRecords_[*key] = now;
}

void FeedExposureController::handleMaterialLoadFailure(
    const std::shared_ptr<SdkSupplier>& /*failedSupplier*/,
    const std::optional<std::vector<std::shared_ptr<SdkSupplier>>>& alternatives,
    FeedExposureCallback* callback) const {
    // An absent list and an empty one count as no fallback; a list whose entries are all unusable
    // gets a different reason further down.
    if (!alternatives || alternatives->empty()) {
        if (callback) callback->onExposureFailed(kFeedNoFallback);
        return;
    }
    // Sorting this separate list leaves the caller's order untouched.
    std::vector<std::shared_ptr<SdkSupplier>> usable;
    for (const auto& candidate : *alternatives) {
        if (candidate != nullptr && isUsableFeedSupplier(*candidate)) usable.push_back(candidate);
    }
    // Usable rows have a price above 0, so no NaN breaks the ordering.
    std::stable_sort(usable.begin(), usable.end(), [](const auto& a, const auto& b) {
        // The smaller number wins and price only breaks ties: of priority 2 at price 9, priority 1
        // at 3 and priority 1 at 7, the last is chosen.
        if (a->getPriority() != b->getPriority()) return a->getPriority() < b->getPriority();
        return a->getPrice() > b->getPrice();
    });
    if (callback == nullptr) return;
    if (usable.empty()) {
        callback->onExposureFailed(kFeedNoValidFallback);
    } else {
        callback->onExposureSuccess(usable.front());
    }
}

void FeedExposureController::clearExposureRecords() {
    std::lock_guard lock(mutex_);
    exposureRecords_.clear();
}

std::size_t FeedExposureController::getExposureRecordCount() const {
    std::lock_guard lock(mutex_);
    return exposureRecords_.size();
}

}  // namespace qor
