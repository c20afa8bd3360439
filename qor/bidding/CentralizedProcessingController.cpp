#include "qor/bidding/CentralizedProcessingController.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "qor/bidding/BiddingCandidate.h"
#include "qor/bidding/BiddingReport.h"
#include "qor/bidding/CentralizedProcessingResult.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

// A sort key: small, so the sort moves little. `at` is the candidate's place in the entries.
struct CentralizedCandidate {
    std::int64_t price;
    std::uint32_t at;
    bool api;
};

// What the report keeps of a candidate until its list is read; also where a tie reads the tag, so the sort
// does not go back to the suppliers.
struct CentralizedReportEntry {
    std::string tag;
    std::int64_t price;
    // Where the supplier is in the given list.
    std::size_t supplier;
};

constexpr double kCentralizedTwoTo63 = 9223372036854775808.0;

// The supplier's price in whole fen, or 0 when it takes no part (every price that takes part is 1 or more).
std::int64_t centralizedDerivedPrice(const SdkSupplier& supplier) {
    if (supplier.getBiddingPrice() >= 1) return supplier.getBiddingPrice();
    // An unreadable price is not a price of 0: the supplier is left out rather than ranked by its ecpm.
    const double price = supplier.getPrice();
    if (!std::isfinite(price)) return 0;
    const double chosen = price > 0 ? price : static_cast<double>(supplier.getEcpm());
    // Also false for a NaN or infinite ecpm.
    if (!(chosen >= 1 && chosen < kCentralizedTwoTo63)) return 0;
    return static_cast<std::int64_t>(chosen);
}

BiddingCandidate centralizedReportCandidate(const std::string& tag, std::int64_t price, std::int64_t timestamp) {
    return BiddingCandidate(tag.empty() ? std::string("unknown") : tag, tag, static_cast<double>(price), "success",
                            timestamp);
}

}  // namespace

CentralizedProcessingController& CentralizedProcessingController::shared() {
    static auto* instance = new CentralizedProcessingController();
    return *instance;
}

bool CentralizedProcessingController::isApiTag(std::string_view tag) {
    // No character outside ASCII case-maps to these letters, so comparing bytes is exact.
    constexpr auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return tag.size() == 3 && lower(tag[0]) == 'a' && lower(tag[1]) == 'p' && lower(tag[2]) == 'i';
}

std::shared_ptr<CentralizedProcessingResult> CentralizedProcessingController::processBidding(
    const std::vector<std::shared_ptr<SdkSupplier>>& validSuppliers,
    std::optional<std::string_view> completionReason) const {
    const std::int64_t start = TimeUtils::millisecondsTimestamp();

    // Tags are copied in this one pass over the suppliers: later steps read only the entries.
    auto entries = std::make_shared<std::vector<CentralizedReportEntry>>();
    entries->reserve(validSuppliers.size());
    std::vector<CentralizedCandidate> candidates;
    candidates.reserve(validSuppliers.size());
    std::int64_t apiCount = 0;
    for (std::size_t i = 0; i < validSuppliers.size(); ++i) {
        const SdkSupplier* supplier = validSuppliers[i].get();
        if (supplier == nullptr) continue;
        const std::int64_t price = centralizedDerivedPrice(*supplier);
        if (price < 1) continue;
        const bool api = isApiTag(supplier->getTag());
        apiCount += api ? 1 : 0;
        candidates.push_back({price, static_cast<std::uint32_t>(entries->size()), api});
        entries->emplace_back(supplier->getTag(), price, i);
    }
    if (candidates.empty()) {
        QORLogger::shared().log(QORLogLevel::warning, "no valid suppliers for centralized bidding", QORErrorModule::sdk,
                                std::string("centralizedProcessing"));
        return CentralizedProcessingResult::failure("no_valid_suppliers");
    }
    // The input order (`at`) settles what the ranking leaves equal, so an unstable sort gives the stable order.
    std::sort(candidates.begin(), candidates.end(),
              [&entries = *entries](const CentralizedCandidate& a, const CentralizedCandidate& b) {
                  if (a.price != b.price) return a.price > b.price;
                  if (a.api != b.api) return a.api;
                  if (const int byTag = entries[a.at].tag.compare(entries[b.at].tag); byTag != 0) return byTag < 0;
                  return a.at < b.at;
              });

    // The report's list is made of the entries, in ranked order, when it is first read; all at this moment.
    const std::int64_t madeAt = TimeUtils::millisecondsTimestamp();
    auto order = std::make_shared<std::vector<std::uint32_t>>();
    order->reserve(candidates.size());
    for (const CentralizedCandidate& candidate : candidates) order->push_back(candidate.at);
    const CentralizedCandidate& winner = candidates.front();
    BiddingReport::Builder report;
    report.setCompletionReason(completionReason ? std::optional<std::string>(*completionReason) : std::nullopt)
        .setTotalCandidates(static_cast<std::int64_t>(candidates.size()))
        .setWinner(centralizedReportCandidate((*entries)[winner.at].tag, winner.price, madeAt))
        .setMaxPrice(winner.price)
        .setMinPrice(candidates.back().price)
        .setApiCount(apiCount)
        .setSdkCount(static_cast<std::int64_t>(candidates.size()) - apiCount)
        .addDeferredCandidates(order->size(), [entries, order, madeAt](std::size_t i) {
            const CentralizedReportEntry& entry = (*entries)[(*order)[i]];
            return centralizedReportCandidate(entry.tag, entry.price, madeAt);
        });
    std::shared_ptr<BiddingReport> built = std::move(report).build();

    const std::int64_t took = platform::saturatingSubtract(TimeUtils::millisecondsTimestamp(), start);
    return CentralizedProcessingResult::success(validSuppliers[(*entries)[winner.at].supplier], winner.price,
                                                std::move(built), took);
}

}  // namespace qor
