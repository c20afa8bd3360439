// Internal: the pool of candidate ads per bidding request and the bidding over it.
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

#include "qor/platform/json/JsonValue.h"

namespace qor {

class AdInfo;
class BiddingResult;

// The pool of candidate ads per bidding request, and the bidding over it: ads with a valid price compete by the
// winner rule of selectBiddingWinner, and the winner becomes a BiddingResult. Request ids are trimmed; a blank
// id does nothing. Any thread may call; the lock is never held while the winner is chosen, but a bidding claims the
// ads it weighs under the lock, so a bidding running at the same time passes over them and no ad wins twice.
class BiddingManager {
public:
    BiddingManager() = default;
    BiddingManager(const BiddingManager&) = delete;
    BiddingManager& operator=(const BiddingManager&) = delete;

    static BiddingManager& shared();
    static BiddingManager& getInstance() { return shared(); }

    // Informational only: nothing consults the flag.
    void initialize();
    void initialize(const platform::JsonValue& context);
    bool isInitialized() const;

    void addToBiddingPool(std::optional<std::string_view> requestId, std::shared_ptr<AdInfo> ad);
    // The result for the best valid ad, which ends the request's pool; null when the id is blank or no ad has a
    // valid price (the pool then stays). Ads added while the bidding runs stay in the pool for the next one; ads
    // another bidding has claimed are not weighed, so with all of them claimed the result is null.
    std::shared_ptr<BiddingResult> executeBidding(std::optional<std::string_view> requestId);
    // Whether the result has a winning ad to expose.
    bool triggerExposureCommand(const std::shared_ptr<BiddingResult>& result) const;
    void clearBiddingPool(std::optional<std::string_view> requestId);
    std::size_t getBiddingPoolSize(std::optional<std::string_view> requestId) const;
    // Empties every pool and clears the initialized flag.
    void clearAll();

private:
    using Pool = std::vector<std::shared_ptr<AdInfo>>;
    struct PoolSlot {
        std::shared_ptr<AdInfo> ad;
        // The bidding weighing this ad; 0 while none is.
        std::uint64_t claim = 0;
    };
    using Slots = std::vector<PoolSlot>;

    // The request's unclaimed ads, claimed by a new claim that `claim` receives.
    Pool claimAds(const std::string& key, std::uint64_t& claim);
    // A won bidding ends the ads it claimed; a lost one hands them back for the next round.
    void settleClaim(const std::string& key, std::uint64_t claim, const Pool& considered, bool won);

    mutable std::mutex mutex_;
    bool initialized_ = false;
    std::uint64_t lastClaim_ = 0;
    std::unordered_map<std::string, Slots> biddingPool_;
};

}  // namespace qor
