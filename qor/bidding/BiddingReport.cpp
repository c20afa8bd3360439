/*
 * Collects the facts of a bidding in a builder and freezes them into a shared report. Candidates
 * go in either ready-made or as groups that are only described by a position, a count and a maker
 * function. The first read of the candidate list merges both kinds into one vector in the order
 * they were added, and later reads return that same vector.
 */
#include "qor/bidding/BiddingReport.h"

namespace qor {

BiddingReport::Builder& BiddingReport::Builder::setCompletionReason(std::optional<std::string> completionReason) {
    completionReason_ = std::move(completionReason);
    return *this;
}

BiddingReport::Builder& BiddingReport::Builder::setTotalCandidates(std::int64_t totalCandidates) {
    totalCandidates_ = totalCandidates;
    return *this;
}

BiddingReport::Builder& BiddingReport::Builder::setWinner(std::optional<BiddingCandidate> winner) {
    winner_ = std::move(winner);
    return *this;
}

BiddingReport::Builder& BiddingReport::Builder::addCandidate(BiddingCandidate candidate) {
    candidates_.push_back(std::move(candidate));
    return *this;
}

BiddingReport::Builder& BiddingReport::Builder::addDeferredCandidates(std::size_t count, CandidateMaker make) {
    // Dropping an empty group keeps the report on the path without merging, and dropping an empty
    // maker avoids calling an empty function at the first read.
    if (count == 0 || !make) return *this;
    // The position counts ready-made and deferred candidates alike. With one ready-made candidate,
    // a group of 3 and another ready-made one, a following group gets 2 + 3 = 5.
    deferred_.push_back({candidates_.size() + deferredCount_, count, std::move(make)});
    deferredCount_ += count;
    return *this;
}

BiddingReport::Builder& BiddingReport::Builder::setSdkCount(std::int64_t sdkCount) {
    sdkCount_ = sdkCount;
    return *this;
}

BiddingReport::Builder& BiddingReport::Builder::setApiCount(std::int64_t apiCount) {
    apiCount_ = apiCount;
    return *this;
}

BiddingReport::Builder& BiddingReport::Builder::setMaxPrice(std::int64_t maxPrice) {
    maxPrice_ = maxPrice;
    return *this;
}

BiddingReport::Builder& BiddingReport::Builder::setMinPrice(std::int64_t minPrice) {
    minPrice_ = minPrice;
    return *this;
}

std::shared_ptr<BiddingReport> BiddingReport::Builder::build() const& {
    // The constructor is private, so std::make_shared could not reach it; the report is created
    // here and handed straight to its owner.
    return std::shared_ptr<BiddingReport>(new BiddingReport(*this));
}

std::shared_ptr<BiddingReport> BiddingReport::Builder::build() && {
    return std::shared_ptr<BiddingReport>(new BiddingReport(std::move(*this)));
}

// The once flag is not taken from the builder: each report starts with its own and runs the makers
// for itself.
BiddingReport::BiddingReport(const Builder& builder)
    : completionReason_(builder.completionReason_),
      totalCandidates_(builder.totalCandidates_),
      winner_(builder.winner_),
      candidates_(builder.candidates_),
      deferred_(builder.deferred_),
      sdkCount_(builder.sdkCount_),
      apiCount_(builder.apiCount_),
      maxPrice_(builder.maxPrice_),
      minPrice_(builder.minPrice_) {}

BiddingReport::BiddingReport(Builder&& builder)
    : completionReason_(std::move(builder.completionReason_)),
      totalCandidates_(builder.totalCandidates_),
      winner_(std::move(builder.winner_)),
      candidates_(std::move(builder.candidates_)),
      deferred_(std::move(builder.deferred_)),
      sdkCount_(builder.sdkCount_),
      apiCount_(builder.apiCount_),
      maxPrice_(builder.maxPrice_),
      minPrice_(builder.minPrice_) {}

const std::vector<BiddingCandidate>& BiddingReport::getCandidates() const {
    // The group list does not change after construction, so this test needs no lock. It stays
    // non-empty after the merge, which sends later readers through the once flag too.
    if (deferred_.empty()) return candidates_;
    // Concurrent first readers wait here until the merge is done, so none sees a half-built list.
    // The list is mutable because this happens inside a const method.
    std::call_once(deferredMade_, [this] {
        std::size_t total = candidates_.size();
        for (const Builder::DeferredGroup& group : deferred_) total += group.count;
        std::vector<BiddingCandidate> all;
        all.reserve(total);
        std::size_t eager = 0;
        // With "first", a group of 3 at position 1, and "last", one candidate is moved, three are
        // made, and "last" is left for the loop after the groups.
        for (const Builder::DeferredGroup& group : deferred_) {
            // The eager candidates added before the group, then the group.
            for (; all.size() < group.at; ++eager) all.push_back(std::move(candidates_[eager]));
            // The maker gets the index within its group, starting from 0 for each group, not the
            // position in the whole list.
            for (std::size_t i = 0; i < group.count; ++i) all.push_back(group.make(i));
        }
        for (; eager < candidates_.size(); ++eager) all.push_back(std::move(candidates_[eager]));
        // Replaces the list in one step after everything is made; the makers run while the old
        // vector is still in place.
        candidates_ = std::move(all);
    });
    return candidates_;
}

std::string BiddingReport::getSummary() const {
    std::string out = "竞价报告 - 候选者: ";
    out += std::to_string(totalCandidates_);
    out += ", 获胜者: ";
    // The winner's supplier name is shown, not its candidate id.
    out += winner_ ? winner_->getSupplierName() : std::string("无");
    out += ", 完成原因: ";
    if (completionReason_) out += *completionReason_;
    return out;
}

}  // namespace qor
