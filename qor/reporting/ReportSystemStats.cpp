/*
 * Derives rates and texts from the pipeline's counts. The success and failure rates are stored by
 * calculateSuccessRate, which must run after the counts change and before those rates or either
 * text are read; the other figures are computed on each call.
 */
#include "qor/reporting/ReportSystemStats.h"

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/NumberText.h"

namespace qor {
namespace {

// A total of 0 or less gives 0, which avoids dividing by zero.
double fraction(std::int64_t part, std::int64_t total) {
    if (total <= 0) return 0;
    return static_cast<double>(part) / static_cast<double>(total);
}

// Turns 0.75 into "75.00"; the callers add the percent sign.
std::string percent(double rate) { return platform::text::formatC("%.2f", rate * 100); }

}  // namespace

void ReportSystemStats::calculateSuccessRate() {
    successRate_ = fraction(successfulEvents_, totalEvents_);
    failureRate_ = fraction(failedEvents_, totalEvents_);
}

std::int64_t ReportSystemStats::getProcessingEvents() const {
    using platform::saturatingSubtract;
    // Each step stops at the 64-bit limits instead of overflowing. The result can be negative when
    // the counts disagree: total 1 with 3 successful gives -2.
    return saturatingSubtract(saturatingSubtract(saturatingSubtract(totalEvents_, successfulEvents_), failedEvents_),
                              pendingEvents_);
}

double ReportSystemStats::getCompletionRate() const {
    // The sum is capped too, since both counts are set from outside.
    return fraction(platform::saturatingAdd(successfulEvents_, failedEvents_), totalEvents_);
}

double ReportSystemStats::getRetryRate() const { return fraction(retryEvents_, totalEvents_); }

std::string ReportSystemStats::description() const {
    return "ReportSystemStats{total=" + std::to_string(totalEvents_) +
           ", successful=" + std::to_string(successfulEvents_) + ", failed=" + std::to_string(failedEvents_) +
           ", pending=" + std::to_string(pendingEvents_) + ", retry=" + std::to_string(retryEvents_) +
           ", successRate=" + percent(successRate_) + "%, failureRate=" + percent(failureRate_) +
           "%, uptime=" + std::to_string(systemUptime_) + ", running=" + (running_ ? "true" : "false") + "}";
}

std::string ReportSystemStats::getDetailedReport() const {
    return std::string("上报系统统计报告\n系统状态: ") + (running_ ? "运行中" : "已停止") +
           "\n运行时间: " + std::to_string(systemUptime_) + " 毫秒\n总事件数: " + std::to_string(totalEvents_) +
           "\n成功事件: " + std::to_string(successfulEvents_) + "\n失败事件: " + std::to_string(failedEvents_) +
           "\n待处理事件: " + std::to_string(pendingEvents_) + "\n重试事件: " + std::to_string(retryEvents_) +
           "\n成功率: " + percent(successRate_) + "%\n失败率: " + percent(failureRate_) + "%";
}

}  // namespace qor
