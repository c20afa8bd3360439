#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor {
class QORSdk;
struct QORAdDisplayModel;
namespace testkit {
class EmbeddedAdService;
}
}  // namespace qor

namespace qordemo {

// One loaded ad as it enters the bidding pool.
struct BiddingCandidate {
    std::string adId;
    std::string placementId;
    std::string supplier;
    // Fen; 0 when the ad came without a price.
    std::int64_t price = 0;
};

// The candidate for a loaded ad: its bid id, the placement it was loaded for, the bid's advertiser (or upstream)
// as supplier and the bid's price.
BiddingCandidate candidateOf(const qor::QORAdDisplayModel& ad, const std::string& placementId);

// Pools the candidates under one request, runs the bidding, syncs the budget to the winner's supplier, grants
// and executes the winner's exposure, and prints the result, the compliance report and the session report.
// Answers whether a winner was exposed.
bool runBiddingRound(const std::string& requestId, const std::vector<BiddingCandidate>& candidates);

// As a host of the service's stand-in outside supplier: loads its two ad-data maps through native express
// adapters, runs the parallel integration over them, fills the winner's price macros and loads the winner again,
// shows it through the SDK object's show of a loaded ad in a phone-sized window (its exposure reaches the show URL
// through the SDK's reporting; a PNG of it goes into the run's output folder) and tells its adapter, printing the
// report summary, the show's timeline and the hit as the service decrypted it. Then posts a Kuaishou bidding body
// to the service and prints the parsed answer and the prepared win notice URL. Answers whether all of it worked.
bool runOutsideSupplierRound(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
