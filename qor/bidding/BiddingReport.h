// Internal: the summary of one bidding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/bidding/BiddingCandidate.h"

namespace qor {

// The summary of one bidding: why it ended, its candidates in bidding order and the winner, how many came from
// SDK and from API suppliers, and the highest and lowest price (fen). Made by its Builder; never changes
// afterwards, so any thread may read it.
class BiddingReport {
public:
    // Makes the candidate at a position of a group added with addDeferredCandidates().
    using CandidateMaker = std::function<BiddingCandidate(std::size_t)>;

    class Builder {
    public:
        // No reason, no winner, no candidates, every number 0.
        Builder() = default;

        Builder& setCompletionReason(std::optional<std::string> completionReason);
        Builder& setTotalCandidates(std::int64_t totalCandidates);
        Builder& setWinner(std::optional<BiddingCandidate> winner);
        // Appends.
        Builder& addCandidate(BiddingCandidate candidate);
        // Appends `count` candidates that `make` makes from their positions 0, 1, ... when the report's candidates
        // are first read, once: for a long list that is seldom read. `make` must give the same candidates whenever
        // it runs (it may run for each report built).
        Builder& addDeferredCandidates(std::size_t count, CandidateMaker make);
        Builder& setSdkCount(std::int64_t sdkCount);
        Builder& setApiCount(std::int64_t apiCount);
        Builder& setMaxPrice(std::int64_t maxPrice);
        Builder& setMinPrice(std::int64_t minPrice);
        // A new report with copies of the fields: later changes to the builder do not reach it.
        std::shared_ptr<BiddingReport> build() const&;
        // The same, taking the candidate list over instead of copying it.
        std::shared_ptr<BiddingReport> build() &&;

    private:
        friend class BiddingReport;
        struct DeferredGroup {
            // How many candidates come before the group.
            std::size_t at;
            std::size_t count;
            CandidateMaker make;
        };

        std::optional<std::string> completionReason_;
        std::int64_t totalCandidates_ = 0;
        std::optional<BiddingCandidate> winner_;
        std::vector<BiddingCandidate> candidates_;
        std::vector<DeferredGroup> deferred_;
        std::size_t deferredCount_ = 0;
        std::int64_t sdkCount_ = 0;
        std::int64_t apiCount_ = 0;
        std::int64_t maxPrice_ = 0;
        std::int64_t minPrice_ = 0;
    };

    BiddingReport(const BiddingReport&) = delete;
    BiddingReport& operator=(const BiddingReport&) = delete;

    const std::optional<std::string>& getCompletionReason() const { return completionReason_; }
    std::int64_t getTotalCandidates() const { return totalCandidates_; }
    const std::optional<BiddingCandidate>& getWinner() const { return winner_; }
    const std::vector<BiddingCandidate>& getCandidates() const;
    std::int64_t getSdkCount() const { return sdkCount_; }
    std::int64_t getApiCount() const { return apiCount_; }
    std::int64_t getMaxPrice() const { return maxPrice_; }
    std::int64_t getMinPrice() const { return minPrice_; }

    // "竞价报告 - 候选者: 3, 获胜者: api, 完成原因: api_only"; "无" without a winner, nothing without a reason.
    std::string getSummary() const;

private:
    explicit BiddingReport(const Builder& builder);
    explicit BiddingReport(Builder&& builder);

    std::optional<std::string> completionReason_;
    std::int64_t totalCandidates_;
    std::optional<BiddingCandidate> winner_;
    // Complete once deferred_ has been made into it.
    mutable std::vector<BiddingCandidate> candidates_;
    std::vector<Builder::DeferredGroup> deferred_;
    mutable std::once_flag deferredMade_;
    std::int64_t sdkCount_;
    std::int64_t apiCount_;
    std::int64_t maxPrice_;
    std::int64_t minPrice_;
};

}  // namespace qor
