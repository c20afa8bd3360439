#include "qor/bidding/BiddingManager.h"

#include <algorithm>

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingPrices.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/platform/text/Text.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

std::string_view poolKey(std::optional<std::string_view> requestId) {
    return requestId ? platform::text::trimmedView(*requestId) : std::string_view();
}

// Removes from `pool` the ads that `considered` holds, one entry each, keeping whatever was added since.
void removeConsidered(std::vector<std::shared_ptr<AdInfo>>& pool, const std::vector<std::shared_ptr<AdInfo>>& considered) {
    // Ads are only ever appended, so the considered ones are normally the pool's first entries.
    if (pool.size() >= considered.size() && std::equal(considered.begin(), considered.end(), pool.begin())) {
        pool.erase(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(considered.size()));
        return;
    }
    // The pool was cleared and refilled meanwhile: take out each considered ad that is still there.
    for (const std::shared_ptr<AdInfo>& ad : considered) {
        const auto found = std::find(pool.begin(), pool.end(), ad);
        if (found != pool.end()) pool.erase(found);
    }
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
    biddingPool_[std::string(key)].push_back(std::move(ad));
}

std::shared_ptr<BiddingResult> BiddingManager::executeBidding(std::optional<std::string_view> requestId) {
    const std::string key(poolKey(requestId));
    if (key.empty()) return nullptr;
    Pool considered;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = biddingPool_.find(key); found != biddingPool_.end()) considered = found->second;
    }
    Pool priced;
    priced.reserve(considered.size());
    for (const std::shared_ptr<AdInfo>& ad : considered) {
        if (ad->priceInfo && ad->priceInfo->hasValidPrice()) priced.push_back(ad);
    }
    std::shared_ptr<AdInfo> winner = selectBiddingWinner(priced);
    if (winner == nullptr || winner->priceInfo == nullptr) return nullptr;
    const double winningPrice = winner->priceInfo->getEffectivePrice();
    auto result = std::make_shared<BiddingResult>(std::move(winner), key, winningPrice,
                                                  TimeUtils::millisecondsTimestamp());
    {
        std::lock_guard lock(mutex_);
        if (const auto found = biddingPool_.find(key); found != biddingPool_.end()) {
            removeConsidered(found->second, considered);
            if (found->second.empty()) biddingPool_.erase(found);
        }
    }
    return result;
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

std::size_t BiddingManager::getBiddingPoolSize(std::optional<std::string_view> requestId) const {
    const std::string_view key = poolKey(requestId);
    if (key.empty()) return 0;
    std::lock_guard lock(mutex_);
    const auto found = biddingPool_.find(std::string(key));
    return found == biddingPool_.end() ? 0 : found->second.size();
}

void BiddingManager::clearAll() {
    std::lock_guard lock(mutex_);
    biddingPool_.clear();
    initialized_ = false;
}

}  // namespace qor
