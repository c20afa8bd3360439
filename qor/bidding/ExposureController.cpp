/*
 * Decides who may show an ad in a placement and charges for it. A grant stores the only
 * permission; executeExposure checks it, claims the placement under the controller's mutex, then
 * deducts the budget and reports with the mutex released. While that runs, globalExposureLock_
 * keeps other executions out. The status entry left behind blocks the placement until
 * clearExposureStatus.
 */
#include "qor/bidding/ExposureController.h"

#include "qor/bidding/BudgetManager.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

std::int64_t nowMillis() { return TimeUtils::millisecondsTimestamp(); }

void report(ExposureCallback* callback, const std::string& reason) {
    if (callback) callback->onExposureFailed(reason);
}

}  // namespace

// ---- ExposureStatus --------------------------------------------------------------------------------------------

ExposureController::ExposureStatus::ExposureStatus(std::string supplierId, std::int64_t createTime)
    : supplierId_(std::move(supplierId)), createTime_(createTime) {}

// Records only the time; the placement does not count as exposed until one of the two outcomes is
// marked.
void ExposureController::ExposureStatus::markExposureStart() {
    const std::int64_t now = nowMillis();
    std::lock_guard lock(mutex_);
    exposureTime_ = now;
}

// Both flags change under one lock, so a reader who finds exposed_ set gets the decided outcome
// from a following isSuccess.
void ExposureController::ExposureStatus::markExposureSuccess() {
    std::lock_guard lock(mutex_);
    exposed_ = true;
    success_ = true;
}

// Sets exposed_ as well: a failed attempt uses up the placement just as a successful one does.
void ExposureController::ExposureStatus::markExposureFailed(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    exposed_ = true;
    success_ = false;
    errorMessage_ = std::move(message);
}

bool ExposureController::ExposureStatus::isExposed() const {
    std::lock_guard lock(mutex_);
    return exposed_;
}

bool ExposureController::ExposureStatus::isSuccess() const {
    std::lock_guard lock(mutex_);
    return success_;
}

std::int64_t ExposureController::ExposureStatus::getExposureTime() const {
    std::lock_guard lock(mutex_);
    return exposureTime_;
}

std::optional<std::string> ExposureController::ExposureStatus::getErrorMessage() const {
    std::lock_guard lock(mutex_);
    return errorMessage_;
}

// ---- ExposureController ----------------------------------------------------------------------------------------

ExposureController::ExposureController(std::shared_ptr<BudgetManager> budgetManager)
    : budgetManager_(std::move(budgetManager)) {}

// The instance is never deleted, so it stays usable during process shutdown. The empty deleter
// keeps the shared_ptr from destroying a budget manager it does not own.
ExposureController& ExposureController::shared() {
    // The shared budget manager lives for the whole process, so the controller need not own it.
    static ExposureController* const instance =
        new ExposureController(std::shared_ptr<BudgetManager>(&BudgetManager::shared(), [](BudgetManager*) {}));
    return *instance;
}

// permission.supplier is dereferenced without a check because grantExposurePermission, the one
// place that stores permissions, refuses null.
bool ExposureController::grantedTo(const ExposurePermission& permission, const SdkSupplier& supplier) {
    if (permission.supplier.get() == &supplier) return true;
    return permission.supplier->getTag() == supplier.getTag() &&
           permission.supplier->getAdSpotId() == supplier.getAdSpotId();
}

// Takes the status's own mutex while the controller's is held. The order cannot deadlock, since no
// status method calls back into the controller.
bool ExposureController::exposedLocked(const std::string& adSpotId) const {
    const auto found = exposureStatusMap_.find(adSpotId);
    return found != exposureStatusMap_.end() && found->second->isExposed();
}

void ExposureController::grantExposurePermission(const std::shared_ptr<SdkSupplier>& supplier,
                                                 std::int64_t biddingPrice) {
    if (supplier == nullptr) {
        QORLogger::shared().log(QORLogLevel::warning, "grant exposure permission failed supplier nil",
                                QORErrorModule::sdk, "exposureControl");
        return;
    }
    ExposurePermission permission{supplier, biddingPrice, nowMillis()};
    std::lock_guard lock(mutex_);
    // Clears the whole map, not just this placement, so at most one permission exists at a time.
    exposurePermissions_.clear();
    exposurePermissions_.insert_or_assign(supplier->getAdSpotId(), std::move(permission));
}

// Takes the mutex itself, so it must not be called with the mutex held. A supplier that does not
// match is refused without erasing, so a rival's question does not cost the holder its grant.
bool ExposureController::checkExposurePermission(const std::shared_ptr<SdkSupplier>& supplier) {
    if (supplier == nullptr) return false;
    const std::int64_t now = nowMillis();
    std::lock_guard lock(mutex_);
    const auto found = exposurePermissions_.find(supplier->getAdSpotId());
    if (found == exposurePermissions_.end() || !grantedTo(found->second, *supplier)) return false;
    // An age of 300000 ms still passes and 300001 erases the grant. A subtraction that overflows
    // counts as expired.
    std::int64_t elapsed = 0;
    // A clock set back gives a negative age, which still counts as valid.
    if (!__builtin_sub_overflow(now, found->second.grantTime, &elapsed) && elapsed <= kPermissionTTLMillis) return true;
    exposurePermissions_.erase(found);
    return false;
}

void ExposureController::executeExposure(const platform::JsonValue&, const std::shared_ptr<SdkSupplier>& supplier,
                                         ExposureCallback* callback) {
    if (supplier == nullptr) return report(callback, "supplier_null");
    // Reads and releases the mutex before the claim below takes it again.
    if (!checkExposurePermission(supplier)) return report(callback, "no_permission");
    const std::string adSpotId = supplier->getAdSpotId();
    std::shared_ptr<ExposureStatus> status;
    // Starting value, replaced below by the granted price: a supplier bidding 7 with a grant of 50
    // is charged 50.
    std::int64_t cost = supplier->getBiddingPrice();
    {
        std::unique_lock lock(mutex_);
        if (globalExposureLock_) {
            // Released before reporting, because the callback may call the controller again and
            // std::mutex is not recursive.
            lock.unlock();
            return report(callback, "exposure_in_progress");
        }
        if (exposedLocked(adSpotId)) {
            lock.unlock();
            return report(callback, "already_exposed");
        }
        // The checks above and this claim happen under one lock, so two threads cannot both get
        // through.
        globalExposureLock_ = true;
        status = std::make_shared<ExposureStatus>(adSpotId, nowMillis());
        exposureStatusMap_.insert_or_assign(adSpotId, status);
        if (const auto found = exposurePermissions_.find(adSpotId);
            found != exposurePermissions_.end() && grantedTo(found->second, *supplier)) {
            cost = found->second.biddingPrice;
        }
    }
    status->markExposureStart();
    // Runs without the mutex; the flag alone guards the exposure from here on.
    if (budgetManager_->deductBudget(adSpotId, cost)) {
        status->markExposureSuccess();
        if (callback) callback->onExposureSuccess(supplier, cost);
    } else {
        status->markExposureFailed("budget_deduction_failed");
        report(callback, "budget_deduction_failed");
    }
    // The flag falls only after the callback has returned, so an exposure started from inside it
    // hears "exposure_in_progress".
    std::lock_guard lock(mutex_);
    globalExposureLock_ = false;
}

// Asks without claiming anything, though it may drop an expired permission. The answer can be
// outdated by the time of executeExposure, which checks again for itself.
bool ExposureController::canExpose(const std::shared_ptr<SdkSupplier>& supplier, std::optional<std::string_view>) {
    if (supplier == nullptr || !checkExposurePermission(supplier)) return false;
    std::lock_guard lock(mutex_);
    if (exposedLocked(supplier->getAdSpotId())) return false;
    return !globalExposureLock_;
}

void ExposureController::recordExposure(const std::shared_ptr<SdkSupplier>& supplier, std::optional<std::string_view>,
                                        std::int64_t price) {
    if (supplier == nullptr) return;
    const std::string adSpotId = supplier->getAdSpotId();
    std::shared_ptr<ExposureStatus> status;
    {
        std::lock_guard lock(mutex_);
        // operator[] adds a null pointer for a new placement. It is filled before the mutex is
        // released, so exposedLocked never meets a null status.
        auto& stored = exposureStatusMap_[adSpotId];
        if (stored == nullptr) stored = std::make_shared<ExposureStatus>(adSpotId, nowMillis());
        status = stored;
        // Drops the placement's permission whichever supplier holds it.
        exposurePermissions_.erase(adSpotId);
    }
    status->markExposureStart();
    status->markExposureSuccess();
    budgetManager_->deductBudget(adSpotId, price);
}

// The key is the placement id, whatever the parameter is called. The caller shares the live
// status, sees later changes to it and may keep it after the map is cleared.
std::shared_ptr<ExposureController::ExposureStatus> ExposureController::getExposureStatus(
    std::optional<std::string_view> supplierId) const {
    if (!supplierId) return nullptr;
    std::lock_guard lock(mutex_);
    const auto found = exposureStatusMap_.find(std::string(*supplierId));
    return found == exposureStatusMap_.end() ? nullptr : found->second;
}

void ExposureController::clearExposurePermissions() {
    std::lock_guard lock(mutex_);
    exposurePermissions_.clear();
}

// Makes exposed placements available again; a permission still in force can then be used once
// more.
void ExposureController::clearExposureStatus() {
    std::lock_guard lock(mutex_);
    exposureStatusMap_.clear();
}

}  // namespace qor
