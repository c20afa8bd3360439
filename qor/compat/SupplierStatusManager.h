// Public: the load status of each supplier of a placement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/compat/SupplierStatus.h"
#include "qor/platform/Owned.h"

namespace qor {

class SdkSupplier;

// The load status of each supplier of a placement, keyed "<tag>_<media site id>_<priority>" (tag and media site
// trimmed, "unknown" when blank), so suppliers that share all three share one status. The prefix lookups by media
// site and tag walk the keys in order and take the first that begins with "<tag>_<media site id>", so which of
// several matches decides is always the same. Any thread may call; one lock over the map, never held while logging.
class SupplierStatusManager {
public:
    ~SupplierStatusManager();
    SupplierStatusManager();
    static SupplierStatusManager& shared();
    static SupplierStatusManager& getInstance() { return shared(); }

    // "t1_m1_3" for tag t1, media site m1, priority 3.
    static std::string supplierKey(const SdkSupplier& supplier, std::optional<std::string_view> mediaSiteId);

    // Each does nothing without a supplier.
    void markSupplierLoading(const std::shared_ptr<SdkSupplier>& supplier, std::optional<std::string_view> mediaSiteId);
    void markSupplierSuccess(const std::shared_ptr<SdkSupplier>& supplier, std::optional<std::string_view> mediaSiteId);
    // Excludes the supplier (when there is one) and logs a warning either way.
    void markSupplierFailedAndExclude(const std::shared_ptr<SdkSupplier>& supplier,
                                      std::optional<std::string_view> mediaSiteId,
                                      std::optional<std::string_view> errorCode,
                                      std::optional<std::string_view> errorMessage);
    // True without a supplier, or when it failed or was excluded.
    bool isSupplierExcluded(const std::shared_ptr<SdkSupplier>& supplier,
                            std::optional<std::string_view> mediaSiteId) const;
    // `initial` when never marked; `failed` without a supplier.
    SupplierStatus getSupplierStatus(const std::shared_ptr<SdkSupplier>& supplier,
                                     std::optional<std::string_view> mediaSiteId) const;
    void cleanupSupplierStatus(const std::shared_ptr<SdkSupplier>& supplier,
                               std::optional<std::string_view> mediaSiteId);

    // Whether the first supplier of `tag` at `mediaSiteId` (by key prefix) succeeded; false when either is blank.
    bool isSupplierSuccessful(std::optional<std::string_view> mediaSiteId, std::optional<std::string_view> tag) const;
    // Marks the first supplier of `tag` at `mediaSiteId` (by key prefix) failed; nothing when either is blank.
    void markSupplierFailed(std::optional<std::string_view> mediaSiteId, std::optional<std::string_view> tag);

    // "供应商状态统计 - 总计: 3, 成功: 1, 失败: 0, 排除: 1, 加载中: 1".
    std::string getStatusSummary() const;

private:
    void mark(const std::shared_ptr<SdkSupplier>& supplier, std::optional<std::string_view> mediaSiteId,
              SupplierStatus status);

    // The state behind the lock, declared in the implementation file: its containers stay out of this header.
    struct State;
    platform::Owned<State> state_;
};

}  // namespace qor
