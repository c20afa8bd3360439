// Internal: the outcome of one centralized bidding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qor {

class BiddingReport;
class SdkSupplier;

// The outcome of one centralized bidding: the winning supplier with its derived price (fen) and the report, or
// why there is no winner. Fixed at construction; any thread may read it.
class CentralizedProcessingResult {
public:
    static std::shared_ptr<CentralizedProcessingResult> success(std::shared_ptr<SdkSupplier> winnerSupplier,
                                                                std::int64_t winnerPrice,
                                                                std::shared_ptr<BiddingReport> biddingReport,
                                                                std::int64_t processingTime);
    // No supplier, price 0, no report, time 0.
    static std::shared_ptr<CentralizedProcessingResult> failure(std::optional<std::string> errorMessage);

    bool isSuccess() const { return success_; }
    const std::shared_ptr<SdkSupplier>& getWinnerSupplier() const { return winnerSupplier_; }
    std::int64_t getWinnerPrice() const { return winnerPrice_; }
    const std::shared_ptr<BiddingReport>& getBiddingReport() const { return biddingReport_; }
    // Milliseconds the processing took.
    std::int64_t getProcessingTime() const { return processingTime_; }
    const std::optional<std::string>& getErrorMessage() const { return errorMessage_; }

    bool hasWinner() const { return success_ && winnerSupplier_ != nullptr; }
    // The winner's tag (empty when its tag is); "none" without a winner.
    std::string getWinnerTag() const;

private:
    CentralizedProcessingResult(bool success, std::shared_ptr<SdkSupplier> winnerSupplier, std::int64_t winnerPrice,
                                std::shared_ptr<BiddingReport> biddingReport, std::int64_t processingTime,
                                std::optional<std::string> errorMessage);

    bool success_;
    std::shared_ptr<SdkSupplier> winnerSupplier_;
    std::int64_t winnerPrice_;
    std::shared_ptr<BiddingReport> biddingReport_;
    std::int64_t processingTime_;
    std::optional<std::string> errorMessage_;
};

}  // namespace qor
