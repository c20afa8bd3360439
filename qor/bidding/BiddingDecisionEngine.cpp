/*
 * Picks a winner in one pass over the results, keeping the best candidate so far with its priority
 * and integer price. Each candidate must pass the validity and window checks before it is
 * compared. Nothing is sorted or changed, so the input order settles exact ties.
 */
#include "qor/bidding/BiddingDecisionEngine.h"

#include <cmath>
#include <limits>

#include "qor/bidding/BiddingDecisionContext.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/platform/text/NumberText.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

// "GDT" and "YLH" share priority 1, so price decides between them. Codes are matched exactly, case
// included.
BiddingDecisionEngine::BiddingDecisionEngine()
    : platformPriority_{{"GDT", 1}, {"YLH", 1}, {"CSJ", 2}, {"KS", 3}, {"JD", 4}} {}

std::optional<std::int64_t> BiddingDecisionEngine::priorityOf(std::string_view platformCode) const {
    for (const auto& [code, priority] : platformPriority_) {
        if (code == platformCode) return priority;
    }
    return std::nullopt;
}

std::shared_ptr<BiddingResult> BiddingDecisionEngine::executeDecision(
    const std::vector<std::shared_ptr<BiddingResult>>& results, const BiddingDecisionContext& context) const {
    constexpr std::int64_t kUnranked = std::numeric_limits<std::int64_t>::max();
    std::shared_ptr<BiddingResult> winner;
    // These start values never decide: the null winner admits the first candidate, even an
    // unranked one priced 0, which could not beat them.
    std::int64_t winnerPriority = kUnranked;
    std::int64_t winnerPrice = 0;
    for (const std::shared_ptr<BiddingResult>& result : results) {
        if (result == nullptr || !result->valid || !std::isfinite(result->winningPrice)) continue;
        const std::int64_t price = platform::text::saturatingInt64(result->winningPrice);
        // Both bounds apply to the cut price: with a window of 100 to 100, 100.5 becomes 100 and
        // stays, while 99.99 becomes 99 and drops out.
        if (price < context.getBidFloor() || price > context.getMaxPrice()) continue;
        const std::string_view code = result->supplier ? std::string_view(result->supplier->getTag()) : "";
        const std::int64_t priority = priorityOf(code).value_or(kUnranked);
        // A smaller priority number wins outright; within one priority (or among the unranked) the higher price.
        const bool better =
            winner == nullptr || priority < winnerPriority || (priority == winnerPriority && price > winnerPrice);
        if (better) {
            winner = result;
            winnerPriority = priority;
            winnerPrice = price;
        }
    }
    return winner;
}

}  // namespace qor
