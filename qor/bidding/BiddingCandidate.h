// Internal: one supplier as a bidder in a bidding report.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// One supplier as a bidder in a bidding report: its id and name, its bid (fen), its outcome, and when the
// candidate was made (epoch milliseconds). An immutable value: a copy is a separate candidate with the same
// fields. Any thread may read it.
class BiddingCandidate {
public:
    // Made now.
    BiddingCandidate(std::string candidateId, std::string supplierName, double bidPrice, std::string status);
    // Made at `timestamp`, for callers that make many candidates at one moment.
    BiddingCandidate(std::string candidateId, std::string supplierName, double bidPrice, std::string status,
                     std::int64_t timestamp);

    const std::string& getCandidateId() const { return candidateId_; }
    const std::string& getSupplierName() const { return supplierName_; }
    double getBidPrice() const { return bidPrice_; }
    const std::string& getStatus() const { return status_; }
    std::int64_t getTimestamp() const { return timestamp_; }

private:
    std::string candidateId_;
    std::string supplierName_;
    double bidPrice_;
    std::string status_;
    std::int64_t timestamp_;
};

}  // namespace qor
