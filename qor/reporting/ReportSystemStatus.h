// Internal: the state of the report pipeline as a whole.
#pragma once

#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"

namespace qor {

// The state of the centralized report pipeline as a whole; the raw value is the case name. The pipeline itself
// never reports `error`.
enum class ReportSystemStatus {
    notInitialized,
    running,
    stopped,
    error,
    NOT_INITIALIZED = notInitialized,
    RUNNING = running,
    STOPPED = stopped,
    ERROR = error,
};

struct ReportSystemStatusRow {
    ReportSystemStatus value;
    std::string_view name;
    std::string_view displayName;
    std::string_view description;
};

template <>
struct EnumNames<ReportSystemStatus> {
    using S = ReportSystemStatus;
    static constexpr std::array<ReportSystemStatusRow, 4> table{{
        {S::notInitialized, "notInitialized", "未初始化", "系统尚未初始化"},
        {S::running, "running", "运行中", "系统正常运行中"},
        {S::stopped, "stopped", "已停止", "系统已停止运行"},
        {S::error, "error", "异常状态", "系统运行异常"},
    }};
};

constexpr std::string_view rawValue(ReportSystemStatus status) { return toString(status); }
constexpr std::string_view getDisplayName(ReportSystemStatus status) { return enumRow(status).displayName; }
constexpr std::string_view getDescription(ReportSystemStatus status) { return enumRow(status).description; }
constexpr bool isRunning(ReportSystemStatus status) { return status == ReportSystemStatus::running; }
constexpr bool isError(ReportSystemStatus status) { return status == ReportSystemStatus::error; }

// "ReportSystemStatus{name='notInitialized', displayName='未初始化', description='系统尚未初始化'}".
std::string description(ReportSystemStatus status);

}  // namespace qor
