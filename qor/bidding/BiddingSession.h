// Internal: one bidding session from start to end.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qor {

class BiddingResult;
class SdkSupplier;

// One bidding session from start to end: its request, suppliers, floor (fen), the results in arrival order, the
// winner, and its start and end times (epoch milliseconds). Completed once, for good; results and a new winner
// are still accepted afterwards. Any thread may call.
class BiddingSession {
public:
    // Starts now.
    BiddingSession(std::string requestId, std::vector<std::shared_ptr<SdkSupplier>> suppliers, std::int64_t bidFloor);
    BiddingSession(const BiddingSession&) = delete;
    BiddingSession& operator=(const BiddingSession&) = delete;

    // Null is ignored.
    void addResult(std::shared_ptr<BiddingResult> result);
    // Null clears the winner.
    void setWinner(std::shared_ptr<BiddingResult> winner);
    // The first call ends the session now; later calls change nothing.
    void complete();

    const std::string& getRequestId() const { return requestId_; }
    const std::vector<std::shared_ptr<SdkSupplier>>& getSuppliers() const { return suppliers_; }
    std::int64_t getBidFloor() const { return bidFloor_; }
    std::int64_t getStartTime() const { return startTime_; }
    // 0 while open.
    std::int64_t getEndTime() const;
    // From start to the end, or to now while open; 0 when that is not positive (a clock set back).
    std::int64_t getDuration() const;
    std::vector<std::shared_ptr<BiddingResult>> getAllResults() const;
    std::int64_t getSupplierCount() const { return static_cast<std::int64_t>(suppliers_.size()); }
    std::int64_t getValidResultCount() const;
    // Results less valid ones, read one after the other (not as one snapshot); never below 0.
    std::int64_t getInvalidResultCount() const;
    std::shared_ptr<BiddingResult> getWinner() const;
    bool isCompleted() const;

private:
    const std::string requestId_;
    const std::vector<std::shared_ptr<SdkSupplier>> suppliers_;
    const std::int64_t bidFloor_;
    const std::int64_t startTime_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<BiddingResult>> results_;
    bool completed_ = false;
    std::shared_ptr<BiddingResult> winner_;
    std::int64_t endTime_ = 0;
};

}  // namespace qor
