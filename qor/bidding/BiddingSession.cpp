#include "qor/bidding/BiddingSession.h"

#include <algorithm>

#include "qor/bidding/BiddingResult.h"
#include "qor/util/TimeUtils.h"

namespace qor {

BiddingSession::BiddingSession(std::string requestId, std::vector<std::shared_ptr<SdkSupplier>> suppliers,
                               std::int64_t bidFloor)
    : requestId_(std::move(requestId)),
      suppliers_(std::move(suppliers)),
      bidFloor_(bidFloor),
      startTime_(TimeUtils::millisecondsTimestamp()) {}

void BiddingSession::addResult(std::shared_ptr<BiddingResult> result) {
    if (result == nullptr) return;
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
}

void BiddingSession::setWinner(std::shared_ptr<BiddingResult> winner) {
    std::lock_guard lock(mutex_);
    winner_ = std::move(winner);
}

void BiddingSession::complete() {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::lock_guard lock(mutex_);
    if (completed_) return;
    completed_ = true;
    endTime_ = now;
}

std::int64_t BiddingSession::getEndTime() const {
    std::lock_guard lock(mutex_);
    return endTime_;
}

std::int64_t BiddingSession::getDuration() const {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::int64_t end = 0;
    {
        std::lock_guard lock(mutex_);
        end = completed_ ? endTime_ : now;
    }
    std::int64_t duration = 0;
    if (__builtin_sub_overflow(end, startTime_, &duration)) return end > startTime_ ? INT64_MAX : 0;
    return duration >= 1 ? duration : 0;
}

std::vector<std::shared_ptr<BiddingResult>> BiddingSession::getAllResults() const {
    std::lock_guard lock(mutex_);
    return results_;
}

std::int64_t BiddingSession::getValidResultCount() const {
    const std::vector<std::shared_ptr<BiddingResult>> results = getAllResults();
    return std::count_if(results.begin(), results.end(),
                         [](const std::shared_ptr<BiddingResult>& result) { return result->valid; });
}

std::int64_t BiddingSession::getInvalidResultCount() const {
    std::int64_t total = 0;
    {
        std::lock_guard lock(mutex_);
        total = static_cast<std::int64_t>(results_.size());
    }
    const std::int64_t difference = total - getValidResultCount();
    return difference >= 1 ? difference : 0;
}

std::shared_ptr<BiddingResult> BiddingSession::getWinner() const {
    std::lock_guard lock(mutex_);
    return winner_;
}

bool BiddingSession::isCompleted() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

}  // namespace qor
