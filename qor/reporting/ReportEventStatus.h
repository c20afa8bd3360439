// Internal: where a report event is in the pipeline.
#pragma once

#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"

namespace qor {

// Where a report event is in the pipeline. The raw value is the lower-case case name, matched exactly.
// `failed` is not final: a failed event may still be retried.
enum class ReportEventStatus {
    pending,
    processing,
    success,
    failed,
    retrying,
    cancelled,
    expired,
    PENDING = pending,
    PROCESSING = processing,
    SUCCESS = success,
    FAILED = failed,
    RETRYING = retrying,
    CANCELLED = cancelled,
    EXPIRED = expired,
};

struct ReportEventStatusRow {
    ReportEventStatus value;
    std::string_view name;
    std::string_view upperName;
    std::string_view displayName;
    std::string_view description;
};

template <>
struct EnumNames<ReportEventStatus> {
    using S = ReportEventStatus;
    static constexpr std::array<ReportEventStatusRow, 7> table{{
        {S::pending, "pending", "PENDING", "等待处理", "事件已创建，等待调度处理"},
        {S::processing, "processing", "PROCESSING", "正在处理", "事件正在执行上报"},
        {S::success, "success", "SUCCESS", "上报成功", "事件上报成功"},
        {S::failed, "failed", "FAILED", "上报失败", "事件上报失败，可能会重试"},
        {S::retrying, "retrying", "RETRYING", "正在重试", "事件正在重试上报"},
        {S::cancelled, "cancelled", "CANCELLED", "已取消", "事件被取消，不再处理"},
        {S::expired, "expired", "EXPIRED", "已过期", "事件超过有效期，不再处理"},
    }};
};

constexpr std::string_view rawValue(ReportEventStatus status) { return toString(status); }
// The raw value upper-cased ("PENDING"), as reports and descriptions show a status.
constexpr std::string_view upperName(ReportEventStatus status) { return enumRow(status).upperName; }
constexpr std::string_view getDisplayName(ReportEventStatus status) { return enumRow(status).displayName; }
constexpr std::string_view getDescription(ReportEventStatus status) { return enumRow(status).description; }

constexpr bool isFinalStatus(ReportEventStatus status) {
    using S = ReportEventStatus;
    return status == S::success || status == S::cancelled || status == S::expired;
}
constexpr bool isFailedStatus(ReportEventStatus status) {
    return status == ReportEventStatus::failed || status == ReportEventStatus::expired;
}
constexpr bool isSuccessStatus(ReportEventStatus status) { return status == ReportEventStatus::success; }
constexpr bool canRetry(ReportEventStatus status) {
    return status == ReportEventStatus::failed || status == ReportEventStatus::retrying;
}
constexpr bool isProcessing(ReportEventStatus status) {
    return status == ReportEventStatus::processing || status == ReportEventStatus::retrying;
}

// "ReportEventStatus{name='PENDING', displayName='等待处理', description='事件已创建，等待调度处理'}".
std::string description(ReportEventStatus status);

}  // namespace qor
