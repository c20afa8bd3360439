/*
 * Builds bidder records: the four-argument constructor reads the clock and delegates to the
 * five-argument one, which stores the fields.
 */
#include "qor/bidding/BiddingCandidate.h"

#include "qor/util/TimeUtils.h"

namespace qor {

BiddingCandidate::BiddingCandidate(std::string candidateId, std::string supplierName, double bidPrice,
                                   std::string status)
    : BiddingCandidate(std::move(candidateId), std::move(supplierName), bidPrice, std::move(status),
                       TimeUtils::millisecondsTimestamp()) {}

// The strings arrive by value and are moved on, so a caller that moves its own in pays for no
// copy.
BiddingCandidate::BiddingCandidate(std::string candidateId, std::string supplierName, double bidPrice,
                                   std::string status, std::int64_t timestamp)
    : candidateId_(std::move(candidateId)),
      supplierName_(std::move(supplierName)),
      bidPrice_(bidPrice),
      status_(std::move(status)),
      timestamp_(timestamp) {}

}  // namespace qor
