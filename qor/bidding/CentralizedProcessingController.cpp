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
#include "qor/platform/text/NumberText.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

struct CentralizedCandidate {
    std::int64_t price;
    bool api;
    const std::string* tag;
    std::size_t index;
};

// The supplier's price in whole fen, or nothing when it takes no part.
std::optional<std::int64_t> centralizedDerivedPrice(const SdkSupplier& supplier) {
    if (supplier.getBiddingPrice() >= 1) return supplier.getBiddingPrice();
    // An unreadable price is not a price of 0: the supplier is left out rather than ranked by its ecpm.
    const double price = supplier.getPrice();
    if (!std::isfinite(price)) return std::nullopt;
    const std::optional<std::int64_t> whole =
        price > 0 ? platform::text::truncatedInt64(price) : platform::text::truncatedInt64(supplier.getEcpm());
    if (!whole || *whole < 1) return std::nullopt;
    return whole;
}

bool centralizedRanksBefore(const CentralizedCandidate& a, const CentralizedCandidate& b) {
    if (a.price != b.price) return a.price > b.price;
    if (a.api != b.api) return a.api;
    return *a.tag < *b.tag;
}

BiddingCandidate centralizedReportCandidate(const CentralizedCandidate& candidate, std::int64_t timestamp) {
    const std::string& tag = *candidate.tag;
    return BiddingCandidate(tag.empty() ? std::string("unknown") : tag, tag, static_cast<double>(candidate.price),
                            "success", timestamp);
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

    std::vector<CentralizedCandidate> candidates;
    candidates.reserve(validSuppliers.size());
    for (std::size_t i = 0; i < validSuppliers.size(); ++i) {
        const SdkSupplier* supplier = validSuppliers[i].get();
        if (supplier == nullptr) continue;
        if (const std::optional<std::int64_t> price = centralizedDerivedPrice(*supplier)) {
            candidates.push_back({*price, isApiTag(supplier->getTag()), &supplier->getTag(), i});
        }
    }
    if (candidates.empty()) {
        QORLogger::shared().log(QORLogLevel::warning, "no valid suppliers for centralized bidding",
                                QORErrorModule::sdk, std::string("centralizedProcessing"));
        return CentralizedProcessingResult::failure("no_valid_suppliers");
    }
    std::stable_sort(candidates.begin(), candidates.end(), centralizedRanksBefore);

    // One clock reading for every candidate of the report: they are made at one moment.
    const std::int64_t madeAt = TimeUtils::millisecondsTimestamp();
    BiddingReport::Builder report;
    report.setCompletionReason(completionReason ? std::optional<std::string>(*completionReason) : std::nullopt)
        .setTotalCandidates(static_cast<std::int64_t>(candidates.size()))
        .setWinner(centralizedReportCandidate(candidates.front(), madeAt))
        .setMaxPrice(candidates.front().price)
        .setMinPrice(candidates.back().price)
        .reserveCandidates(candidates.size());
    std::int64_t apiCount = 0;
    for (const CentralizedCandidate& candidate : candidates) {
        report.addCandidate(centralizedReportCandidate(candidate, madeAt));
        if (candidate.api) ++apiCount;
    }
    report.setApiCount(apiCount).setSdkCount(static_cast<std::int64_t>(candidates.size()) - apiCount);
    std::shared_ptr<BiddingReport> built = std::move(report).build();

    const CentralizedCandidate& winner = candidates.front();
    return CentralizedProcessingResult::success(validSuppliers[winner.index], winner.price, std::move(built),
                                                platform::saturatingSubtract(TimeUtils::millisecondsTimestamp(), start));
}

}  // namespace qor
