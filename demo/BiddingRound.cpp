#include "demo/BiddingRound.h"

#include <cstdio>
#include <memory>

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingLogger.h"
#include "qor/bidding/BiddingManager.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/BudgetManager.h"
#include "qor/bidding/ExposureController.h"
#include "qor/bidding/PriceComplianceValidator.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/SdkSupplier.h"

namespace qordemo {

namespace {

class PrintedExposure final : public qor::ExposureCallback {
public:
    void onExposureSuccess(const std::shared_ptr<qor::SdkSupplier>& supplier, std::int64_t cost) override {
        exposed = true;
        std::printf("  exposure: %s shown, %lld fen charged\n", supplier->getTag().c_str(),
                    static_cast<long long>(cost));
    }
    void onExposureFailed(const std::string& reason) override {
        std::printf("  exposure: refused (%s)\n", reason.c_str());
    }
    bool exposed = false;
};

std::shared_ptr<qor::SdkSupplier> supplierOf(const BiddingCandidate& candidate) {
    auto supplier = std::make_shared<qor::SdkSupplier>();
    supplier->setAdSpotId(candidate.adId);
    supplier->setMediaSiteId(candidate.placementId);
    supplier->setTag(candidate.supplier);
    return supplier;
}

}  // namespace

BiddingCandidate candidateOf(const qor::QORAdDisplayModel& ad, const std::string& placementId) {
    const qor::Bid& bid = ad.rawBid;
    return BiddingCandidate{ad.bidId, placementId, bid.advertiser.value_or(bid.us.value_or("unknown")),
                            bid.price.value_or(0)};
}

bool runBiddingRound(const std::string& requestId, const std::vector<BiddingCandidate>& candidates) {
    qor::BiddingManager& bidding = qor::BiddingManager::shared();
    qor::BiddingLogger& logger = qor::BiddingLogger::shared();

    std::vector<std::shared_ptr<qor::SdkSupplier>> suppliers;
    std::vector<std::shared_ptr<qor::BiddingResult>> results;
    for (const BiddingCandidate& candidate : candidates) {
        bidding.addToBiddingPool(requestId, std::make_shared<qor::AdInfo>(candidate.adId, candidate.placementId,
                                                                         candidate.supplier,
                                                                         static_cast<double>(candidate.price)));
        suppliers.push_back(supplierOf(candidate));
        auto result = std::make_shared<qor::BiddingResult>(suppliers.back(), candidate.price);
        result->setRequestId(requestId);
        result->setAdId(candidate.adId);
        results.push_back(std::move(result));
    }
    logger.startBiddingSession(requestId, suppliers, 0);
    for (const auto& result : results) logger.recordBiddingResult(requestId, result);

    std::printf("  pool: %zu ads\n", bidding.getBiddingPoolSize(requestId));
    const std::shared_ptr<qor::BiddingResult> outcome = bidding.executeBidding(requestId);
    std::shared_ptr<qor::BiddingResult> winner;
    if (outcome != nullptr && outcome->getWinnerAd() != nullptr) {
        const std::optional<std::string>& winningId = outcome->getWinnerAd()->getAdId();
        for (const auto& result : results) {
            if (result->getAdId() == winningId) winner = result;
        }
    }
    std::printf("  result: %s\n", outcome ? outcome->description().c_str() : "no ad with a valid price");

    bool exposed = false;
    if (winner != nullptr && bidding.triggerExposureCommand(outcome)) {
        const auto& supplier = winner->getSupplier();
        // The budget is kept per supplier placement, the id the exposure is charged under.
        qor::BudgetManager::shared().syncBestAdSourceId(supplier->getAdSpotId());
        std::printf("  budget: best source %s\n",
                    qor::BudgetManager::shared().getCurrentBestAdSourceId().value_or("none").c_str());
        auto& exposure = qor::ExposureController::shared();
        exposure.grantExposurePermission(supplier, static_cast<std::int64_t>(outcome->getFinalPrice()));
        PrintedExposure callback;
        exposure.executeExposure(qor::platform::JsonValue(), supplier, &callback);
        exposed = callback.exposed;
    }
    logger.completeBiddingSession(requestId, winner);

    std::printf("  compliance report:\n");
    const std::string report = qor::PriceComplianceValidator::generateComplianceReport(results);
    std::size_t start = 0;
    while (start < report.size()) {
        const std::size_t end = report.find('\n', start);
        const std::string line = report.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) std::printf("    %s\n", line.c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    auto session = logger.getBiddingSessionReport(requestId);
    if (session) {
        // Times differ from run to run; the rest is what the round decided.
        session->erase("startTime");
        session->erase("duration");
    }
    std::printf("  session report: %s\n",
                session ? qor::platform::JsonValue(std::move(*session)).write().value_or("?").c_str() : "none");
    return exposed;
}

}  // namespace qordemo
