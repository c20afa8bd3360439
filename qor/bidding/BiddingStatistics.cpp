#include "qor/bidding/BiddingStatistics.h"

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {

namespace {

void logStatistics(std::string message) {
    QORLogger::shared().log(QORLogLevel::debug, std::move(message), QORErrorModule::sdk, "biddingStatistics");
}

std::string textOf(std::optional<std::string_view> value) { return std::string(value.value_or("")); }

}  // namespace

void BiddingStatistics::recordBiddingStart(std::int64_t supplierCount) {
    {
        std::lock_guard lock(mutex_);
        totalBiddingCount_ = platform::saturatingAdd(totalBiddingCount_, 1);
    }
    logStatistics("bidding start supplierCount=" + std::to_string(supplierCount));
}

void BiddingStatistics::recordBiddingSuccess(std::optional<std::string_view> supplier) {
    {
        std::lock_guard lock(mutex_);
        successCount_ = platform::saturatingAdd(successCount_, 1);
    }
    logStatistics("bidding success supplier=" + textOf(supplier));
}

void BiddingStatistics::recordBiddingFailure(std::optional<std::string_view> supplier,
                                             std::optional<std::string_view> reason) {
    {
        std::lock_guard lock(mutex_);
        failureCount_ = platform::saturatingAdd(failureCount_, 1);
    }
    logStatistics("bidding failure supplier=" + textOf(supplier) + " reason=" + textOf(reason));
}

void BiddingStatistics::recordSessionSuccess(std::int64_t validCount, std::int64_t winnerPrice) {
    logStatistics("bidding session success valid=" + std::to_string(validCount) +
                  " winnerPrice=" + std::to_string(winnerPrice));
}

void BiddingStatistics::recordSessionFailure(std::int64_t validCount) {
    logStatistics("bidding session failure valid=" + std::to_string(validCount));
}

void BiddingStatistics::recordDuration(std::int64_t durationMillis) {
    if (durationMillis <= 0) return;
    std::lock_guard lock(mutex_);
    totalDuration_ = platform::saturatingAdd(totalDuration_, durationMillis);
}

std::string BiddingStatistics::getStatistics() const {
    std::int64_t total = 0;
    std::int64_t success = 0;
    std::int64_t failure = 0;
    {
        std::lock_guard lock(mutex_);
        total = totalBiddingCount_;
        success = successCount_;
        failure = failureCount_;
    }
    return "竞价统计 - 总数: " + std::to_string(total) + ", 成功: " + std::to_string(success) +
           ", 失败: " + std::to_string(failure);
}

std::int64_t BiddingStatistics::getTotalBiddingCount() const {
    std::lock_guard lock(mutex_);
    return totalBiddingCount_;
}

std::int64_t BiddingStatistics::getSuccessCount() const {
    std::lock_guard lock(mutex_);
    return successCount_;
}

std::int64_t BiddingStatistics::getFailureCount() const {
    std::lock_guard lock(mutex_);
    return failureCount_;
}

std::int64_t BiddingStatistics::getTotalDuration() const {
    std::lock_guard lock(mutex_);
    return totalDuration_;
}

}  // namespace qor
