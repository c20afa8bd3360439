/*
 * Builds the outcome of a bidding through two factories over one private constructor, so a result
 * is either a success with the values it was given or a failure with empty ones.
 */
#include "qor/bidding/CentralizedProcessingResult.h"

#include "qor/bidding/BiddingReport.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

CentralizedProcessingResult::CentralizedProcessingResult(bool success, std::shared_ptr<SdkSupplier> winnerSupplier,
                                                         std::int64_t winnerPrice,
                                                         std::shared_ptr<BiddingReport> biddingReport,
                                                         std::int64_t processingTime,
                                                         std::optional<std::string> errorMessage)
    : success_(success),
      winnerSupplier_(std::move(winnerSupplier)),
      winnerPrice_(winnerPrice),
      biddingReport_(std::move(biddingReport)),
      processingTime_(processingTime),
      errorMessage_(std::move(errorMessage)) {}

std::shared_ptr<CentralizedProcessingResult> CentralizedProcessingResult::success(
    std::shared_ptr<SdkSupplier> winnerSupplier, std::int64_t winnerPrice, std::shared_ptr<BiddingReport> biddingReport,
    std::int64_t processingTime) {
    // std::make_shared could not reach the private constructor, hence the plain new inside a
    // member function.
    return std::shared_ptr<CentralizedProcessingResult>(new CentralizedProcessingResult(
        true, std::move(winnerSupplier), winnerPrice, std::move(biddingReport), processingTime, std::nullopt));
}

std::shared_ptr<CentralizedProcessingResult> CentralizedProcessingResult::failure(
    std::optional<std::string> errorMessage) {
    return std::shared_ptr<CentralizedProcessingResult>(
        new CentralizedProcessingResult(false, nullptr, 0, nullptr, 0, std::move(errorMessage)));
}

// Relies on hasWinner, which wants both the success flag and a supplier. A success built with a
// null supplier therefore also answers "none" instead of dereferencing the pointer.
std::string CentralizedProcessingResult::getWinnerTag() const {
    return hasWinner() ? winnerSupplier_->getTag() : std::string("none");
}

}  // namespace qor
