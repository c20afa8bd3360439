// Internal: the feed API's exposure bookkeeping for hosts that draw their own feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qor {

class SdkSupplier;

// What a host hears from FeedExposureController, synchronously on the calling thread.
class FeedExposureCallback {
public:
    virtual ~FeedExposureCallback() = default;
    virtual void onExposureSuccess(const std::shared_ptr<SdkSupplier>& supplier) = 0;
    // "permission_check_failed", "visibility_check_failed", "material_not_loaded", "no_fallback_available" or
    // "no_valid_fallback".
    virtual void onExposureFailed(const std::string& reason) = 0;
};

// The feed API's exposure bookkeeping for hosts that draw their own feed: a feed ad counts as exposed once per
// supplier tag and placement id (its exposure key: the tag as stored, "_", the trimmed placement id), only while
// its material is loaded and at least half of it is visible. Records never expire; only
// clearExposureRecords() forgets them. Callable from any thread; callbacks run after the lock is released.
//
// A usable feed supplier has a non-blank tag and adSpotId, ad data, and a price above 0.
class FeedExposureController {
public:
    static constexpr float visibilityThreshold = 0.5f;

    FeedExposureController() = default;
    FeedExposureController(const FeedExposureController&) = delete;
    FeedExposureController& operator=(const FeedExposureController&) = delete;

    // The process-wide instance.
    static FeedExposureController& shared();
    static FeedExposureController& getInstance() { return shared(); }

    // A usable supplier and a non-blank placement id whose key has no record yet.
    bool canExposeFeedAd(const std::shared_ptr<SdkSupplier>& supplier,
                         std::optional<std::string_view> placementId) const;
    // The material is loaded and at least half of the ad is visible (NaN is not).
    static bool canExposeFeedAd(float visibilityRatio, bool materialLoaded);

    // Checks permission and visibility, records the exposure and reports it. Checking and recording happen under
    // one hold of the lock, so of two simultaneous calls for one key exactly one succeeds. Without a callback the
    // exposure is recorded all the same.
    void exposeFeedAd(const std::shared_ptr<SdkSupplier>& supplier, std::optional<std::string_view> adSpotId,
                      float visibilityRatio, bool materialLoaded, FeedExposureCallback* callback);
    // Records an exposure at the current time, usable supplier or not; nothing without a supplier or with a
    // blank placement id.
    void recordFeedExposure(const std::shared_ptr<SdkSupplier>& supplier, std::optional<std::string_view> placementId);

    // Offers the best usable alternative (smallest priority, then highest price, then list order) to
    // onExposureSuccess. The failed supplier is not excluded and nothing is recorded.
    void handleMaterialLoadFailure(const std::shared_ptr<SdkSupplier>& failedSupplier,
                                   const std::optional<std::vector<std::shared_ptr<SdkSupplier>>>& alternatives,
                                   FeedExposureCallback* callback) const;

    void clearExposureRecords();
    std::size_t getExposureRecordCount() const;

private:
    static bool isUsableFeedSupplier(const SdkSupplier& supplier);
    // The exposure key, or nothing without a supplier or with a blank placement id.
    static std::optional<std::string> exposureKey(const SdkSupplier* supplier,
                                                  std::optional<std::string_view> placementId);

    mutable std::mutex mutex_;
    // Exposure key to milliseconds since 1970.
    std::unordered_map<std::string, std::int64_t> exposureRecords_;
};

}  // namespace qor
