// Public: the load status of one supplier of a placement.
#pragma once

#include <array>
#include <string_view>

#include "qor/base/EnumNames.h"

namespace qor {

// The load status of one supplier of a placement. The upper-case names are the Android constants of the same
// cases.
enum class SupplierStatus {
    initial,
    loading,
    success,
    failed,
    excluded,
    INITIAL = initial,
    LOADING = loading,
    SUCCESS = success,
    FAILED = failed,
    EXCLUDED = excluded,
};

struct SupplierStatusRow {
    SupplierStatus value;
    std::string_view name;
    std::string_view description;
};

template <>
struct EnumNames<SupplierStatus> {
    static constexpr std::array<SupplierStatusRow, 5> table{{
        {SupplierStatus::initial, "initial", "初始化"},
        {SupplierStatus::loading, "loading", "加载中"},
        {SupplierStatus::success, "success", "加载成功"},
        {SupplierStatus::failed, "failed", "加载失败"},
        {SupplierStatus::excluded, "excluded", "已排除"},
    }};
};

// "初始化", "加载中", "加载成功", "加载失败", "已排除".
std::string_view description(SupplierStatus status);
inline std::string_view getDescription(SupplierStatus status) { return description(status); }

}  // namespace qor
