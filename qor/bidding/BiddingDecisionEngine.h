// Internal: picks the winning result among several by price and platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor {

class BiddingDecisionContext;
class BiddingResult;

// Picks the winning result among several: valid results whose integer price (winning price cut toward zero)
// lies inside the context's window, preferring platforms by a fixed table ("GDT" and "YLH" 1, "CSJ" 2, "KS" 3,
// "JD" 4; a smaller number first; unlisted or lower-case codes after all listed ones), then the higher integer
// price, then the earlier result. A result's platform is its supplier's tag. A result whose winning price is not
// finite is no candidate. Immutable after construction: any number of threads may share one engine.
class BiddingDecisionEngine {
public:
    BiddingDecisionEngine();

    std::shared_ptr<BiddingResult> executeDecision(const std::vector<std::shared_ptr<BiddingResult>>& results,
                                                   const BiddingDecisionContext& context) const;

    // The platform's preference, or nothing for a platform outside the table.
    std::optional<std::int64_t> priorityOf(std::string_view platformCode) const;

private:
    std::vector<std::pair<std::string, std::int64_t>> platformPriority_;
};

}  // namespace qor
