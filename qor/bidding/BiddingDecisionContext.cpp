/*
 * Fills a decision context through chained setters and answers its two keyed lookups. The builder
 * allocates one context at once, and each setter writes straight into it. build() therefore shares
 * the very object that later setter calls still change, and the engine reads the price window from
 * that object when it decides.
 */
#include "qor/bidding/BiddingDecisionContext.h"

#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/BiddingValues.h"
#include "qor/bidding/PlatformPerformanceDataUnified.h"

namespace qor {

// Uses new because the default constructor is private: the nested Builder may call it, while
// std::make_shared could not.
BiddingDecisionContext::Builder::Builder() : context_(new BiddingDecisionContext()) {}

BiddingDecisionContext::Builder& BiddingDecisionContext::Builder::setStrategy(BiddingStrategy strategy) {
    context_->strategy_ = strategy;
    return *this;
}

BiddingDecisionContext::Builder& BiddingDecisionContext::Builder::setBidFloor(std::int64_t bidFloor) {
    context_->bidFloor_ = bidFloor;
    return *this;
}

BiddingDecisionContext::Builder& BiddingDecisionContext::Builder::setMaxPrice(std::int64_t maxPrice) {
    context_->maxPrice_ = maxPrice;
    return *this;
}

BiddingDecisionContext::Builder& BiddingDecisionContext::Builder::setTimestamp(std::int64_t timestamp) {
    context_->timestamp_ = timestamp;
    return *this;
}

BiddingDecisionContext::Builder& BiddingDecisionContext::Builder::setResults(
    std::vector<std::shared_ptr<BiddingResult>> results) {
    context_->results_ = std::move(results);
    return *this;
}

// A null data pointer is stored as it is, and getPerformanceData then answers it exactly like a
// platform that was never added.
BiddingDecisionContext::Builder& BiddingDecisionContext::Builder::addPerformanceData(
    std::string platform, std::shared_ptr<const PlatformPerformanceDataUnified> data) {
    context_->performanceDataMap_.insert_or_assign(std::move(platform), std::move(data));
    return *this;
}

BiddingDecisionContext::Builder& BiddingDecisionContext::Builder::addExtraParam(
    std::string key, std::optional<platform::JsonValue> value) {
    bidding_values::putOrRemove(context_->extraParams_, std::move(key), std::move(value));
    return *this;
}

// The map's transparent comparator lets find take the view without building a string. The caller
// shares ownership of the data returned.
std::shared_ptr<const PlatformPerformanceDataUnified> BiddingDecisionContext::getPerformanceData(
    std::optional<std::string_view> platform) const {
    if (!platform) return nullptr;
    const auto found = performanceDataMap_.find(*platform);
    return found == performanceDataMap_.end() ? nullptr : found->second;
}

std::optional<platform::JsonValue> BiddingDecisionContext::getExtraParam(std::string_view key) const {
    return bidding_values::entry(extraParams_, key);
}

}  // namespace qor
