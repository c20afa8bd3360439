/*
 * Settles a finished bidding by counting the suppliers flagged as winner, and keeps the winner's
 * tag per key for later checks. Validation goes from flags and price to the stored tag; a forced
 * win writes the flags first and the tag last. The later winner check needs flag and stored tag to
 * agree.
 */
#include "qor/bidding/BiddingWinnerValidator.h"

#include "qor/strategy/SdkSupplier.h"

namespace qor {

BiddingWinnerValidator& BiddingWinnerValidator::shared() {
    static BiddingWinnerValidator* const instance = new BiddingWinnerValidator();
    return *instance;
}

BiddingWinnerValidator::ValidationResult BiddingWinnerValidator::validateBiddingWinners(
    const std::vector<std::shared_ptr<SdkSupplier>>& suppliers, std::string_view key) {
    if (suppliers.empty()) return {false, "供应商列表为空", nullptr};
    std::vector<std::shared_ptr<SdkSupplier>> winners;
    for (const std::shared_ptr<SdkSupplier>& supplier : suppliers) {
        if (supplier && supplier->isBiddingWinner()) winners.push_back(supplier);
    }
    if (winners.empty()) return {false, "没有胜出者", nullptr};
    if (winners.size() > 1) return {false, "多个胜出者: " + std::to_string(winners.size()), nullptr};
    const std::shared_ptr<SdkSupplier>& winner = winners.front();
    if (winner->getBiddingPrice() < 1) return {false, "胜出者价格无效", nullptr};
    {
        // Storing comes after the checks, so a failed validation leaves a tag stored earlier under
        // this key as it was.
        std::lock_guard lock(mutex_);
        winnerCache_.insert_or_assign(std::string(key), winner->getTag());
    }
    return {true, "验证通过", winner};
}

bool BiddingWinnerValidator::isCurrentWinner(const std::shared_ptr<SdkSupplier>& supplier, std::string_view key) const {
    if (supplier == nullptr || !supplier->isBiddingWinner()) return false;
    std::lock_guard lock(mutex_);
    const auto found = winnerCache_.find(std::string(key));
    // Tags are compared, not pointers, so another flagged supplier object with the same tag also
    // matches.
    return found != winnerCache_.end() && found->second == supplier->getTag();
}

void BiddingWinnerValidator::clearWinnerCache(std::string_view key) {
    std::lock_guard lock(mutex_);
    winnerCache_.erase(std::string(key));
}

void BiddingWinnerValidator::forceSetWinner(const std::vector<std::shared_ptr<SdkSupplier>>& suppliers,
                                            const std::shared_ptr<SdkSupplier>& winner, std::string_view key) {
    // Clearing must come first: the winner may be in this list and would otherwise lose its new
    // flag.
    for (const std::shared_ptr<SdkSupplier>& supplier : suppliers) {
        if (supplier) supplier->setBiddingWinner(false);
    }
    // clearWinnerCache locks the non-recursive mutex itself, so this return has to stay above the
    // lock below.
    if (winner == nullptr) return clearWinnerCache(key);
    winner->setBiddingWinner(true);
    std::lock_guard lock(mutex_);
    winnerCache_.insert_or_assign(std::string(key), winner->getTag());
}

}  // namespace qor
