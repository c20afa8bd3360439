/*
 * Accepts report events while running, marks them succeeded, and turns the outcome into result
 * values, counters and callback calls. Single events, batches and retries all pass through
 * executeEvent, which holds the null and running checks. initialize opens that gate and shutdown
 * closes it. One mutex guards the running flag, the counters and the callback pointer, and it is
 * released before an event or the callback is called. Delayed retries hold weak references, so
 * they can outlive the executor or the event without keeping either alive.
 */
#include "qor/reporting/ReportExecutor.h"

#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/NumberText.h"
#include "qor/reporting/ReportExecutorCallback.h"
#include "qor/util/TimeUtils.h"

namespace qor {

ReportExecutor::ReportResult::ReportResult(bool success, std::string message, std::optional<std::string> responseBody)
    : success_(success),
      message_(std::move(message)),
      responseBody_(std::move(responseBody)),
      timestamp_(TimeUtils::millisecondsTimestamp()) {}

ReportExecutor::ReportResult ReportExecutor::ReportResult::success(std::optional<std::string> responseBody) {
    return ReportResult(true, "成功", std::move(responseBody));
}

ReportExecutor::ReportResult ReportExecutor::ReportResult::failure(std::optional<std::string> errorMessage) {
    // A missing message becomes an empty string, so getErrorMessage on a failure returns a value,
    // possibly "", and never nullopt.
    return ReportResult(false, errorMessage.value_or(""), std::nullopt);
}

std::optional<std::string> ReportExecutor::ReportResult::getErrorMessage() const {
    // message_ is also filled on success, so it must be hidden here or the success text would pass
    // for an error.
    if (success_) return std::nullopt;
    return message_;
}

std::string ReportExecutor::ReportResult::description() const {
    return std::string("ReportResult{success=") + (success_ ? "true" : "false") + ", message='" + message_ + "'}";
}

ReportExecutor::ReportBatchResult::ReportBatchResult(bool success, std::int64_t successCount, std::int64_t failureCount,
                                                     std::optional<std::string> errorMessage)
    : success_(success),
      successCount_(successCount),
      failureCount_(failureCount),
      errorMessage_(std::move(errorMessage)) {}

ReportExecutor::ReportBatchResult ReportExecutor::ReportBatchResult::success(std::int64_t successCount,
                                                                             std::int64_t failureCount) {
    return ReportBatchResult(true, successCount, failureCount, std::nullopt);
}

ReportExecutor::ReportBatchResult ReportExecutor::ReportBatchResult::failure(std::optional<std::string> errorMessage) {
    return ReportBatchResult(false, 0, 0, std::move(errorMessage));
}

std::int64_t ReportExecutor::ReportBatchResult::getTotalCount() const {
    // Signed overflow is undefined behaviour in C++; the saturating sum stays at the limit
    // instead.
    return platform::saturatingAdd(successCount_, failureCount_);
}

std::string ReportExecutor::ReportBatchResult::description() const {
    return std::string("ReportBatchResult{success=") + (success_ ? "true" : "false") +
           ", successCount=" + std::to_string(successCount_) + ", failureCount=" + std::to_string(failureCount_) + "}";
}

std::int64_t ReportExecutor::ReportExecutorStats::getTotalCount() const {
    return platform::saturatingAdd(successCount, failureCount);
}

double ReportExecutor::ReportExecutorStats::getSuccessRate() const {
    const std::int64_t total = getTotalCount();
    // Without this check, an executor that has counted nothing would compute 0/0 and report NaN.
    if (total <= 0) return 0;
    return static_cast<double>(successCount) / static_cast<double>(total);
}

std::string ReportExecutor::ReportExecutorStats::description() const {
    // The rate is printed as a percentage: 3 successes and 1 failure give 0.75, shown as 75.00%.
    return "ReportExecutorStats{success=" + std::to_string(successCount) + ", failure=" + std::to_string(failureCount) +
           ", retry=" + std::to_string(retryCount) + ", running=" + (isRunning ? "true" : "false") +
           ", rate=" + platform::text::formatC("%.2f", getSuccessRate() * 100) + "%}";
}

std::shared_ptr<ReportExecutor> ReportExecutor::make(IgnoredContext context,
                                                     std::shared_ptr<ReportConfigManager> configManager) {
    // Shared ownership is required because retryEvent uses weak_from_this; on an object no
    // shared_ptr owns, that pointer is empty and each delayed retry would be dropped.
    return std::make_shared<ReportExecutor>(Token{}, context, std::move(configManager));
}

ReportExecutor::ReportExecutor(Token, IgnoredContext, std::shared_ptr<ReportConfigManager> configManager)
    : configManager_(std::move(configManager)) {}

void ReportExecutor::initialize() {
    std::lock_guard lock(mutex_);
    isRunning_ = true;
}

void ReportExecutor::shutdown() {
    std::lock_guard lock(mutex_);
    // Only the flag changes: scheduled retries are not cancelled, and an event already past the
    // running check still completes.
    isRunning_ = false;
}

void ReportExecutor::setCallback(std::weak_ptr<ReportExecutorCallback> callback) {
    std::lock_guard lock(mutex_);
    // Held weakly, so the caller must keep the callback alive; once it is gone, notifications are
    // skipped.
    callback_ = std::move(callback);
}

ReportExecutor::ReportExecutorStats ReportExecutor::getStats() const {
    // The four values are read under one lock, so they form a consistent snapshot.
    std::lock_guard lock(mutex_);
    return ReportExecutorStats{.successCount = successCount_,
                               .failureCount = failureCount_,
                               .retryCount = retryCount_,
                               .isRunning = isRunning_};
}

ReportExecutor::ReportResult ReportExecutor::executeEvent(const std::shared_ptr<ReportEvent>& event) {
    if (event == nullptr) return ReportResult::failure(std::string(kEmptyEventMessage));
    {
        std::lock_guard lock(mutex_);
        // A refusal returns before the event's status, the counters or the callback are touched.
        if (!isRunning_) return ReportResult::failure(std::string(kNotRunningMessage));
    }
    event->setStatus(ReportEventStatus::success);
    std::shared_ptr<ReportExecutorCallback> callback;
    {
        std::lock_guard lock(mutex_);
        ++successCount_;
        // The strong copy keeps the callback alive during the call below. That call is made after
        // the lock is released, so the callback can use the executor without waiting on a mutex
        // its own thread holds.
        callback = callback_.lock();
    }
    ReportResult result = ReportResult::success("OK");
    if (callback != nullptr) callback->onEventSuccess(event, result);
    return result;
}

ReportExecutor::ReportBatchResult ReportExecutor::executeEvents(
    const std::vector<std::shared_ptr<ReportEvent>>& events) {
    std::int64_t succeeded = 0;
    std::int64_t failed = 0;
    for (const auto& event : events) {
        if (executeEvent(event).isSuccess()) {
            ++succeeded;
        } else {
            ++failed;
        }
    }
    // The batch is a success whatever the counts: three refused events give success=true with 0
    // succeeded and 3 failed, so callers must read the counts.
    return ReportBatchResult::success(succeeded, failed);
}

void ReportExecutor::retryEvent(const std::shared_ptr<ReportEvent>& event, std::int64_t delayMs) {
    if (event == nullptr) return;
    bool running = false;
    {
        // The flag is copied so that the event and the configuration are not called under the
        // lock.
        std::lock_guard lock(mutex_);
        running = isRunning_;
    }
    if (running && event->canRetry(configManager_->getMaxRetryCount())) {
        // A zero or negative delay retries on the calling thread before returning. Otherwise the
        // delay is turned into seconds as a double, so 1500 ms becomes 1.5 and the fraction is
        // kept.
        if (delayMs < 1) {
            retryAttempt(event);
            return;
        }
        // A waiting retry owns neither object, so the caller must keep the event alive for the
        // attempt to happen.
        std::weak_ptr<ReportExecutor> weakSelf = weak_from_this();
        std::weak_ptr<ReportEvent> weakEvent = event;
        // The id outlives the event, so that a dropped attempt can still say which one it was.
        platform::DispatchQueue::global()->asyncAfter(
            static_cast<double>(delayMs) / 1000.0, [weakSelf, weakEvent, eventId = event->getEventId()] {
                const auto self = weakSelf.lock();
                const auto event = weakEvent.lock();
                if (self != nullptr && event != nullptr) {
                    self->retryAttempt(event);
                    return;
                }
                // If both are gone, the executor is named as the reason because it is tested
                // first.
                const char* reason = self == nullptr ? "executor_released" : "event_released";
                QORLogger::shared().log(QORLogLevel::warning,
                                        std::string("report retry dropped reason=") + reason + " event=" + eventId,
                                        QORErrorModule::report, "retry");
            });
        return;
    }
    // Reached when the executor is stopped or canRetry refuses; no callback is called on this
    // path.
    event->setStatusUnlessSucceededOrCancelled(ReportEventStatus::failed);
}

void ReportExecutor::retryAttempt(const std::shared_ptr<ReportEvent>& event) {
    // Must precede executeEvent, which sets the success status; marking afterwards would overwrite
    // it.
    event->markRetrying();
    {
        std::lock_guard lock(mutex_);
        // Counts attempts before their outcome is known, so a retry that fires after shutdown is
        // counted although executeEvent refuses it. A successful one raises successCount_ as well.
        ++retryCount_;
    }
    const ReportResult result = executeEvent(event);
    std::shared_ptr<ReportExecutorCallback> callback;
    {
        std::lock_guard lock(mutex_);
        // Read again because setCallback may have replaced it during the attempt. A successful
        // retry calls onEventSuccess first and then onEventRetried; a refused one calls only the
        // latter.
        callback = callback_.lock();
    }
    if (callback != nullptr) callback->onEventRetried(event, result);
}

}  // namespace qor
