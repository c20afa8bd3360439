/*
 * Runs a bidding in three steps: claim the free ads of a request, choose a winner among the priced
 * ones, then settle the claim. Claiming and settling each take the lock briefly, and in between
 * the claim number in a slot keeps other biddings away from its ad. A win removes the claimed
 * slots, losers included; without a winner their claims go back to 0.
 */
#include "qor/bidding/BiddingManager.h"

#include <algorithm>
#include <utility>

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingPrices.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/platform/text/Text.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

// A missing id and a blank one both give an empty key, so callers need one check. The view points
// into the caller's text and has to be copied before it is stored.
std::string_view poolKey(std::optional<std::string_view> requestId) {
    return requestId ? platform::text::trimmedView(*requestId) : std::string_view();
}

}  // namespace

BiddingManager& BiddingManager::shared() {
    static BiddingManager* const instance = new BiddingManager();
    return *instance;
}

void BiddingManager::initialize() {
    std::lock_guard lock(mutex_);
    initialized_ = true;
}

void BiddingManager::initialize(const platform::JsonValue&) { initialize(); }

bool BiddingManager::isInitialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

void BiddingManager::addToBiddingPool(std::optional<std::string_view> requestId, std::shared_ptr<AdInfo> ad) {
    const std::string_view key = poolKey(requestId);
    if (key.empty() || ad == nullptr) return;
    std::lock_guard lock(mutex_);
    biddingPool_[std::string(key)].push_back(PoolSlot{std::move(ad)});
}

std::shared_ptr<BiddingResult> BiddingManager::executeBidding(std::optional<std::string_view> requestId) {
    const std::string key(poolKey(requestId));
    if (key.empty()) return nullptr;
    std::uint64_t claim = 0;
    // Holds its own shared owners, so the ads stay alive even if the pool is cleared while the
    // winner is chosen.
    const Pool considered = claimAds(key, claim);
    Pool priced;
    priced.reserve(considered.size());
    for (const std::shared_ptr<AdInfo>& ad : considered) {
        if (ad->priceInfo && ad->priceInfo->hasValidPrice()) priced.push_back(ad);
    }
    std::shared_ptr<AdInfo> winner = selectBiddingWinner(priced);
    std::shared_ptr<BiddingResult> result;
    if (winner != nullptr && winner->priceInfo != nullptr) {
        // Must be read before the call below, which moves `winner` away; arguments have no fixed
        // order of evaluation.
        const double winningPrice = winner->priceInfo->getEffectivePrice();
        result =
            std::make_shared<BiddingResult>(std::move(winner), key, winningPrice, TimeUtils::millisecondsTimestamp());
    }
    settleClaim(key, claim, considered, result != nullptr);
    return result;
}

BiddingManager::Pool BiddingManager::claimAds(const std::string& key, std::uint64_t& claim) {
    Pool claimed;
    std::lock_guard lock(mutex_);
    // Counting starts at 1, because 0 marks a free slot.
    claim = ++lastClaim_;
    if (const auto found = biddingPool_.find(key); found != biddingPool_.end()) {
        for (PoolSlot& slot : found->second) {
            if (slot.claim != 0) continue;
            slot.claim = claim;
            claimed.push_back(slot.ad);
        }
    }
    return claimed;
}

void BiddingManager::settleClaim(const std::string& key, std::uint64_t claim, const Pool& considered, bool won) {
    const auto mine = [claim](const PoolSlot& slot) { return slot.claim == claim; };
    std::lock_guard lock(mutex_);
    const auto found = biddingPool_.find(key);
    // The pool was cleared and not refilled, so no claim is left to settle.
    if (found == biddingPool_.end()) return;
    Slots& slots = found->second;
    if (!won) {
        for (PoolSlot& slot : slots) {
            if (mine(slot)) slot.claim = 0;
        }
        return;
    }
    // Removes every slot of this claim, also ads without a valid price. Refilled slots carry other
    // claims or 0, so a count of zero means the claimed ones are gone.
    if (std::erase_if(slots, mine) == 0) {
        // The pool was cleared and refilled meanwhile: take out each considered ad that is back and unclaimed.
        for (const std::shared_ptr<AdInfo>& ad : considered) {
            const auto back = std::find_if(slots.begin(), slots.end(),
                                           [&ad](const PoolSlot& slot) { return slot.claim == 0 && slot.ad == ad; });
            if (back != slots.end()) slots.erase(back);
        }
    }
    // Drops the empty pool, so finished request ids do not pile up in the map.
    if (slots.empty()) biddingPool_.erase(found);
}

bool BiddingManager::triggerExposureCommand(const std::shared_ptr<BiddingResult>& result) const {
    return result != nullptr && result->getWinnerAd() != nullptr;
}

void BiddingManager::clearBiddingPool(std::optional<std::string_view> requestId) {
    const std::string_view key = poolKey(requestId);
    if (key.empty()) return;
    std::lock_guard lock(mutex_);
    if (const auto found = biddingPool_.find(std::string(key)); found != biddingPool_.end()) biddingPool_.erase(found);
}

// Counts claimed slots too, so ads being weighed still show in the size.
std::size_t BiddingManager::getBiddingPoolSize(std::optional<std::string_view> requestId) const {
    const std::string_view key = poolKey(requestId);
    if (key.empty()) return 0;
    std::lock_guard lock(mutex_);
    const auto found = biddingPool_.find(std::string(key));
    return found == biddingPool_.end() ? 0 : found->second.size();
}

void BiddingManager::clearAll() {
    std::lock_guard lock(mutex_);
    // lastClaim_ keeps counting, so a bidding still running cannot mistake a later claim for its
    // own.
    biddingPool_.clear();
    initialized_ = false;
}

}  // namespace qor
