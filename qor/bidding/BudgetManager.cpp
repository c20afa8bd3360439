/*
 * Keeps supplier budgets in memory and moves money between a remaining and a reserved amount. A
 * call finds the supplier's status in the map under the manager's lock, takes a shared pointer
 * out, and then changes the amounts under the status's own lock. A direct deduction succeeds only
 * after syncBestAdSourceId has named the same id, while a reservation needs no such step. A
 * reservation is later ended by a release or a confirmation.
 */
#include "qor/bidding/BudgetManager.h"

#include <array>

#include "qor/diagnostics/QORLogger.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

constexpr std::array<std::string_view, 6> kDefaultSuppliers = {"API", "GDT", "YLH", "CSJ", "KS", "JD"};

void logBudget(QORLogLevel level, std::string message) {
    QORLogger::shared().log(level, std::move(message), QORErrorModule::sdk, "budget");
}

}  // namespace

// ---- BudgetStatus ----------------------------------------------------------------------------------------------

BudgetManager::BudgetStatus::BudgetStatus(std::string supplierId, std::int64_t initialBudget)
    : supplierId_(std::move(supplierId)),
      remainingBudget_(initialBudget),
      lastUpdateTime_(TimeUtils::millisecondsTimestamp()) {}

// The check and the subtraction share one lock hold, so two threads cannot both spend the same
// money. With 3 remaining, an amount of 4 is refused and an amount of 3 leaves 0.
bool BudgetManager::BudgetStatus::deduct(std::int64_t amount) {
    std::lock_guard lock(mutex_);
    if (amount <= 0 || remainingBudget_ < amount) return false;
    remainingBudget_ -= amount;
    lastUpdateTime_ = TimeUtils::millisecondsTimestamp();
    return true;
}

// Moves money from remaining to reserved, so their sum stays the same: reserving 60 of 100 leaves
// 40 remaining and 60 reserved.
bool BudgetManager::BudgetStatus::reserve(std::int64_t amount) {
    std::lock_guard lock(mutex_);
    // The overflow builtin writes its result even when the sum wraps, so it goes to a local and a
    // refused call leaves reservedBudget_ intact.
    std::int64_t reserved = 0;
    // A reservation that the reserved total cannot hold is refused like one the budget cannot cover.
    if (amount <= 0 || remainingBudget_ < amount || __builtin_add_overflow(reservedBudget_, amount, &reserved)) {
        return false;
    }
    remainingBudget_ -= amount;
    reservedBudget_ = reserved;
    lastUpdateTime_ = TimeUtils::millisecondsTimestamp();
    return true;
}

// Releases the whole amount or nothing: with 60 reserved, releasing 61 changes neither total.
void BudgetManager::BudgetStatus::release(std::int64_t amount) {
    std::lock_guard lock(mutex_);
    if (amount <= 0 || reservedBudget_ < amount) return;
    reservedBudget_ -= amount;
    // What was reserved came out of the remaining budget, but an earlier addBudget may have filled it since.
    if (__builtin_add_overflow(remainingBudget_, amount, &remainingBudget_)) remainingBudget_ = kUnlimitedBudget;
    lastUpdateTime_ = TimeUtils::millisecondsTimestamp();
}

void BudgetManager::BudgetStatus::confirmReserved(std::int64_t amount) {
    std::lock_guard lock(mutex_);
    if (amount <= 0 || reservedBudget_ < amount) return;
    // reserve already took this money out of the remaining budget, so subtracting it there again
    // would charge twice. Reserving 30 of 100 and confirming 30 ends at 70 remaining and 0
    // reserved.
    reservedBudget_ -= amount;
    lastUpdateTime_ = TimeUtils::millisecondsTimestamp();
}

void BudgetManager::BudgetStatus::addBudget(std::int64_t amount) {
    std::lock_guard lock(mutex_);
    if (amount < 1) return;
    // On overflow the builtin leaves a wrapped value in remainingBudget_; the cap replaces it
    // before the lock is released, so other threads don't see it.
    if (__builtin_add_overflow(remainingBudget_, amount, &remainingBudget_)) remainingBudget_ = kUnlimitedBudget;
    lastUpdateTime_ = TimeUtils::millisecondsTimestamp();
}

bool BudgetManager::BudgetStatus::isAvailable() const { return getRemainingBudget() > 0; }

std::int64_t BudgetManager::BudgetStatus::getRemainingBudget() const {
    std::lock_guard lock(mutex_);
    return remainingBudget_;
}

std::int64_t BudgetManager::BudgetStatus::getReservedBudget() const {
    std::lock_guard lock(mutex_);
    return reservedBudget_;
}

std::int64_t BudgetManager::BudgetStatus::getLastUpdateTime() const {
    std::lock_guard lock(mutex_);
    return lastUpdateTime_;
}

// The getters each take the lock, so it must not be held here: the mutex is not recursive. The
// numbers may therefore come from different moments while other threads change the budget.
std::string BudgetManager::BudgetStatus::description() const {
    return "BudgetStatus{supplierId='" + supplierId_ + "', remainingBudget=" + std::to_string(getRemainingBudget()) +
           ", reservedBudget=" + std::to_string(getReservedBudget()) +
           ", lastUpdateTime=" + std::to_string(getLastUpdateTime()) + "}";
}

// ---- BudgetManager ---------------------------------------------------------------------------------------------

BudgetManager::BudgetManager() { storeDefaults(); }

BudgetManager& BudgetManager::shared() {
    static BudgetManager* const instance = new BudgetManager();
    return *instance;
}

// Takes no lock: the constructor has the object to itself, and clearBudgetStatus already holds
// mutex_. emplace keeps an existing entry, so resetting a budget needs the map emptied first.
void BudgetManager::storeDefaults() {
    for (std::string_view id : kDefaultSuppliers) {
        budgetStatusMap_.emplace(std::string(id), std::make_shared<BudgetStatus>(std::string(id), kUnlimitedBudget));
    }
}

bool BudgetManager::checkBudgetAvailable(std::optional<std::string_view> supplierId) {
    if (supplierId && !supplierId->empty()) return true;
    logBudget(QORLogLevel::warning, "budget check failed empty supplierId");
    return false;
}

void BudgetManager::syncBestAdSourceId(std::optional<std::string> id) {
    // The text for the log is copied before the id is moved away, which lets the logging happen
    // outside the lock. An absent id is logged as empty text and leaves no source that may be
    // charged.
    const std::string shown = id.value_or("");
    {
        std::lock_guard lock(mutex_);
        currentBestAdSourceId_ = std::move(id);
    }
    logBudget(QORLogLevel::debug, "sync best ad source id " + shown);
}

std::optional<std::string> BudgetManager::getCurrentBestAdSourceId() const {
    std::lock_guard lock(mutex_);
    return currentBestAdSourceId_;
}

// The caller must hold mutex_, because the lookup and the insertion have to be one step; otherwise
// two threads could each build a budget for the same new id.
std::shared_ptr<BudgetManager::BudgetStatus> BudgetManager::statusCreatingUnlimited(std::string_view supplierId) {
    const auto found = budgetStatusMap_.find(supplierId);
    if (found != budgetStatusMap_.end()) return found->second;
    auto status = std::make_shared<BudgetStatus>(std::string(supplierId), kUnlimitedBudget);
    budgetStatusMap_.emplace(std::string(supplierId), status);
    return status;
}

bool BudgetManager::deductBudget(std::optional<std::string_view> supplierId, std::int64_t cost) {
    if (!supplierId || supplierId->empty()) {
        logBudget(QORLogLevel::warning, "budget deduct failed empty supplierId");
        return false;
    }
    if (cost < 1) {
        logBudget(QORLogLevel::warning, "budget deduct failed invalid cost=" + std::to_string(cost));
        return false;
    }
    std::shared_ptr<BudgetStatus> status;
    std::string current;
    {
        std::lock_guard lock(mutex_);
        // The id is compared and its status picked under one lock hold, so a concurrent sync
        // cannot fall in between. With no best source set, no id passes.
        if (currentBestAdSourceId_ && *currentBestAdSourceId_ == *supplierId) {
            status = statusCreatingUnlimited(*supplierId);
        } else {
            current = currentBestAdSourceId_.value_or("");
        }
    }
    // A null status means the id was not the best source. The deduction itself runs after the
    // manager's lock is gone, and a budget that is too small gives false without a log line.
    if (status) return status->deduct(cost);
    logBudget(QORLogLevel::warning,
              "budget deduct rejected supplier=" + std::string(*supplierId) + " current=" + current);
    return false;
}

bool BudgetManager::reserveBudget(std::optional<std::string_view> supplierId, std::int64_t price) {
    if (!supplierId || supplierId->empty() || price <= 0) {
        logBudget(QORLogLevel::warning, "budget reserve failed supplier=" + std::string(supplierId.value_or("")) +
                                            " price=" + std::to_string(price));
        return false;
    }
    std::shared_ptr<BudgetStatus> status;
    {
        std::lock_guard lock(mutex_);
        status = statusCreatingUnlimited(*supplierId);
    }
    return status->reserve(price);
}

void BudgetManager::releaseBudget(std::optional<std::string_view> supplierId, std::int64_t amount) {
    // Looks up without creating, so releasing for an unknown id adds no entry.
    if (const std::shared_ptr<BudgetStatus> status = getBudgetStatus(supplierId)) status->release(amount);
}

void BudgetManager::updateBudgetStatus(std::optional<std::string_view> supplierId, std::int64_t budget) {
    if (!supplierId || supplierId->empty()) return;
    // Pointers handed out earlier keep referring to the replaced status, so callers must fetch it
    // again to see the new budget. The amount is taken as given; at zero or below, deductions and
    // reservations are refused until enough is added.
    auto status = std::make_shared<BudgetStatus>(std::string(*supplierId), budget);
    std::lock_guard lock(mutex_);
    budgetStatusMap_.insert_or_assign(std::string(*supplierId), std::move(status));
}

std::shared_ptr<BudgetManager::BudgetStatus> BudgetManager::getBudgetStatus(
    std::optional<std::string_view> supplierId) const {
    if (!supplierId) return nullptr;
    std::lock_guard lock(mutex_);
    const auto found = budgetStatusMap_.find(*supplierId);
    return found == budgetStatusMap_.end() ? nullptr : found->second;
}

void BudgetManager::clearBudgetStatus() {
    std::lock_guard lock(mutex_);
    // The map is emptied before the defaults are stored, since emplace would keep the old budgets.
    // One lock hold covers it all, so no lookup finds the map half filled.
    budgetStatusMap_.clear();
    currentBestAdSourceId_.reset();
    storeDefaults();
}

}  // namespace qor
