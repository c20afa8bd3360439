// Internal: a spending budget per supplier and the ad source it may charge.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// A spending budget per supplier (ad source) in fen, and the ad source the latest bidding declared best, which is
// the only one a direct deduction may charge. Reservations are released back or confirmed as spent. Any thread
// may call; the manager's lock is never held while a budget is changed.
class BudgetManager {
public:
    // One supplier's budget, with its own lock. Amounts are whole fen.
    class BudgetStatus {
    public:
        BudgetStatus(std::string supplierId, std::int64_t initialBudget);
        BudgetStatus(const BudgetStatus&) = delete;
        BudgetStatus& operator=(const BudgetStatus&) = delete;

        // Each of these changes nothing (and answers false) unless the amount is above 0 and covered.
        bool deduct(std::int64_t amount);
        bool reserve(std::int64_t amount);
        void release(std::int64_t amount);
        // Spends reserved money: the reservation shrinks, the remaining budget stays.
        void confirmReserved(std::int64_t amount);
        // Amounts from 1 up; the budget stops at the largest value instead of overflowing.
        void addBudget(std::int64_t amount);
        bool isAvailable() const;

        const std::string& getSupplierId() const { return supplierId_; }
        std::int64_t getRemainingBudget() const;
        std::int64_t getReservedBudget() const;
        std::int64_t getLastUpdateTime() const;

        std::string description() const;
        std::string toString() const { return description(); }

    private:
        const std::string supplierId_;
        mutable std::mutex mutex_;
        std::int64_t remainingBudget_;
        std::int64_t reservedBudget_ = 0;
        std::int64_t lastUpdateTime_;
    };

    static constexpr std::int64_t kUnlimitedBudget = INT64_MAX;

    // Starts with an unlimited budget for each of "API", "GDT", "YLH", "CSJ", "KS" and "JD".
    BudgetManager();
    BudgetManager(const BudgetManager&) = delete;
    BudgetManager& operator=(const BudgetManager&) = delete;

    static BudgetManager& shared();
    static BudgetManager& getInstance() { return shared(); }

    // Any present, non-empty id, whatever its budget.
    bool checkBudgetAvailable(std::optional<std::string_view> supplierId);
    void syncBestAdSourceId(std::optional<std::string> id);
    std::optional<std::string> getCurrentBestAdSourceId() const;
    // Only the current best ad source (exact text) may be charged; its budget is made unlimited on first use.
    bool deductBudget(std::optional<std::string_view> supplierId, std::int64_t cost);
    // Any supplier; its budget is made unlimited on first use.
    bool reserveBudget(std::optional<std::string_view> supplierId, std::int64_t price);
    void releaseBudget(std::optional<std::string_view> supplierId, std::int64_t amount);
    // A fresh budget for the id, replacing an earlier one with its reservation.
    void updateBudgetStatus(std::optional<std::string_view> supplierId, std::int64_t budget);
    std::shared_ptr<BudgetStatus> getBudgetStatus(std::optional<std::string_view> supplierId) const;
    // Back to the six defaults and no best source.
    void clearBudgetStatus();

private:
    void storeDefaults();
    std::shared_ptr<BudgetStatus> statusCreatingUnlimited(std::string_view supplierId);

    mutable std::mutex mutex_;
    std::optional<std::string> currentBestAdSourceId_;
    std::map<std::string, std::shared_ptr<BudgetStatus>, std::less<>> budgetStatusMap_;
};

}  // namespace qor
