// Internal: the inputs of one bidding decision.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/bidding/BiddingStrategy.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

class BiddingResult;
class PlatformPerformanceDataUnified;

// The inputs of one bidding decision: strategy, the price window in fen (floor and maximum, both included), the
// candidate results, per-platform performance data and extra parameters. Made by its Builder, which keeps writing
// into the context it built. No lock.
class BiddingDecisionContext {
public:
    class Builder {
    public:
        Builder();

        Builder& setStrategy(BiddingStrategy strategy);
        Builder& setBidFloor(std::int64_t bidFloor);
        Builder& setMaxPrice(std::int64_t maxPrice);
        Builder& setTimestamp(std::int64_t timestamp);
        Builder& setResults(std::vector<std::shared_ptr<BiddingResult>> results);
        // Stores or replaces the platform's entry.
        Builder& addPerformanceData(std::string platform, std::shared_ptr<const PlatformPerformanceDataUnified> data);
        // No value removes the key.
        Builder& addExtraParam(std::string key, std::optional<platform::JsonValue> value);
        // The same context every time; later setters still change it.
        std::shared_ptr<BiddingDecisionContext> build() const { return context_; }

    private:
        std::shared_ptr<BiddingDecisionContext> context_;
    };

    BiddingStrategy getStrategy() const { return strategy_; }
    std::int64_t getBidFloor() const { return bidFloor_; }
    std::int64_t getMaxPrice() const { return maxPrice_; }
    std::int64_t getTimestamp() const { return timestamp_; }
    const std::vector<std::shared_ptr<BiddingResult>>& getResults() const { return results_; }
    std::shared_ptr<const PlatformPerformanceDataUnified> getPerformanceData(
        std::optional<std::string_view> platform) const;
    std::optional<platform::JsonValue> getExtraParam(std::string_view key) const;

private:
    BiddingDecisionContext() = default;

    BiddingStrategy strategy_ = BiddingStrategy::priceFirst;
    std::int64_t bidFloor_ = 0;
    // No upper limit.
    std::int64_t maxPrice_ = INT64_MAX;
    std::int64_t timestamp_ = 0;
    std::vector<std::shared_ptr<BiddingResult>> results_;
    std::map<std::string, std::shared_ptr<const PlatformPerformanceDataUnified>, std::less<>> performanceDataMap_;
    platform::JsonObject extraParams_;
};

}  // namespace qor
