// Internal: checks a finished bidding has one usable winner and remembers it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qor {

class SdkSupplier;

// Checks that a finished bidding over supplier entries has exactly one winner with a usable bidding price,
// remembers each bidding's winner (by tag) under the caller's key, and can force a winner. The lock guards only
// the remembered winners: the suppliers' winner flags are the caller's to keep still meanwhile.
class BiddingWinnerValidator {
public:
    class ValidationResult {
    public:
        ValidationResult(bool valid, std::string message, std::shared_ptr<SdkSupplier> winner)
            : valid_(valid), message_(std::move(message)), winner_(std::move(winner)) {}

        bool isValid() const { return valid_; }
        const std::string& getMessage() const { return message_; }
        const std::shared_ptr<SdkSupplier>& getWinner() const { return winner_; }

    private:
        bool valid_;
        std::string message_;
        std::shared_ptr<SdkSupplier> winner_;
    };

    BiddingWinnerValidator() = default;
    BiddingWinnerValidator(const BiddingWinnerValidator&) = delete;
    BiddingWinnerValidator& operator=(const BiddingWinnerValidator&) = delete;

    static BiddingWinnerValidator& shared();
    static BiddingWinnerValidator& getInstance() { return shared(); }

    // "供应商列表为空", "没有胜出者", "多个胜出者: " and the count, "胜出者价格无效" (a bidding price below 1), or
    // "验证通过" with the winner, whose tag is then remembered under the key. Null entries are skipped.
    ValidationResult validateBiddingWinners(const std::vector<std::shared_ptr<SdkSupplier>>& suppliers,
                                            std::string_view key);
    // The supplier is flagged as winner and its tag is the one remembered under the key.
    bool isCurrentWinner(const std::shared_ptr<SdkSupplier>& supplier, std::string_view key) const;
    void clearWinnerCache(std::string_view key);
    // Clears every flag of the list, flags the winner (which need not be in the list) and remembers its tag; a
    // null winner leaves the key without a winner.
    void forceSetWinner(const std::vector<std::shared_ptr<SdkSupplier>>& suppliers,
                        const std::shared_ptr<SdkSupplier>& winner, std::string_view key);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> winnerCache_;
};

}  // namespace qor
