// Internal: gates the showing of a bidding winner.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qor/platform/json/JsonValue.h"

namespace qor {

class BudgetManager;
class SdkSupplier;

// What the caller of ExposureController::executeExposure hears, synchronously on its own thread.
class ExposureCallback {
public:
    virtual ~ExposureCallback() = default;
    // The supplier was shown and `cost` fen were charged.
    virtual void onExposureSuccess(const std::shared_ptr<SdkSupplier>& supplier, std::int64_t cost) = 0;
    // One of "supplier_null", "no_permission", "exposure_in_progress", "already_exposed",
    // "budget_deduction_failed".
    virtual void onExposureFailed(const std::string& reason) = 0;
};

// Gates the showing of a bidding winner. The bidding side grants one supplier the permission to be shown at its
// price (a new grant revokes every earlier one; a grant lasts five minutes); the showing side then executes the
// exposure, which only the granted supplier may do, once per placement and one at a time, and which charges the
// price to the budget manager under the placement id. Maps are keyed by the supplier's adSpotId.
class ExposureController {
public:
    // The exposure state of one placement, with its own lock.
    class ExposureStatus {
    public:
        ExposureStatus(std::string supplierId, std::int64_t createTime);
        ExposureStatus(const ExposureStatus&) = delete;
        ExposureStatus& operator=(const ExposureStatus&) = delete;

        void markExposureStart();
        void markExposureSuccess();
        void markExposureFailed(std::optional<std::string> message);

        // An exposure was attempted and decided, successfully or not.
        bool isExposed() const;
        bool isSuccess() const;
        std::int64_t getExposureTime() const;
        std::optional<std::string> getErrorMessage() const;
        const std::string& getSupplierId() const { return supplierId_; }
        std::int64_t getCreateTime() const { return createTime_; }

    private:
        const std::string supplierId_;
        const std::int64_t createTime_;
        mutable std::mutex mutex_;
        bool exposed_ = false;
        bool success_ = false;
        std::int64_t exposureTime_ = 0;
        std::optional<std::string> errorMessage_;
    };

    static constexpr std::int64_t kPermissionTTLMillis = 300000;

    explicit ExposureController(std::shared_ptr<BudgetManager> budgetManager);
    ExposureController(const ExposureController&) = delete;
    ExposureController& operator=(const ExposureController&) = delete;

    // Over the shared budget manager.
    static ExposureController& shared();
    static ExposureController& getInstance() { return shared(); }

    void grantExposurePermission(const std::shared_ptr<SdkSupplier>& supplier, std::int64_t biddingPrice);
    // The supplier holds the unexpired permission of its placement: the granted entry itself, or one with the
    // same tag and adSpotId. An expired permission is dropped.
    bool checkExposurePermission(const std::shared_ptr<SdkSupplier>& supplier);
    // Checks the permission, refuses an exposed placement and a second exposure while one runs (also from inside
    // the callback), then charges the granted price and reports the outcome. Without a callback nothing is
    // reported. The permission stays.
    void executeExposure(const platform::JsonValue& context, const std::shared_ptr<SdkSupplier>& supplier,
                         ExposureCallback* callback);
    bool canExpose(const std::shared_ptr<SdkSupplier>& supplier, std::optional<std::string_view> ignored);
    // Marks an exposure that happened elsewhere as successful, drops the placement's permission and charges the
    // price when the budget manager allows it (the status stays successful when it does not).
    void recordExposure(const std::shared_ptr<SdkSupplier>& supplier, std::optional<std::string_view> ignored,
                        std::int64_t price);
    std::shared_ptr<ExposureStatus> getExposureStatus(std::optional<std::string_view> supplierId) const;
    void clearExposurePermissions();
    void clearExposureStatus();

private:
    struct ExposurePermission {
        std::shared_ptr<SdkSupplier> supplier;
        std::int64_t biddingPrice = 0;
        std::int64_t grantTime = 0;
    };

    static bool grantedTo(const ExposurePermission& permission, const SdkSupplier& supplier);
    // Under the lock.
    bool exposedLocked(const std::string& adSpotId) const;

    const std::shared_ptr<BudgetManager> budgetManager_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, ExposurePermission> exposurePermissions_;
    std::unordered_map<std::string, std::shared_ptr<ExposureStatus>> exposureStatusMap_;
    bool globalExposureLock_ = false;
};

}  // namespace qor
