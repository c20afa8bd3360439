// Internal: executes and retries the report pipeline's events.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/reporting/ReportConfigManager.h"
#include "qor/reporting/ReportEvent.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

class ReportExecutorCallback;

// The stage of the in-memory report pipeline that executes report events and retries them. Executing is local
// bookkeeping: while the executor runs, an event is marked success, counted and announced to the callback; nothing
// is sent anywhere. A retry re-executes an event at once or, after a delay, on the runtime's global queue, within
// the configured retry limit. Any thread may call; the lock is never held while the callback runs or the
// configuration is read. Made only by make(), so a delayed retry can always hold it weakly; a retry that comes due
// after the executor or its event is released is dropped with a warning in the log.
class ReportExecutor : public std::enable_shared_from_this<ReportExecutor> {
    struct Token {
        explicit Token() = default;
    };

public:
    class ReportResult {
    public:
        // "成功" with the response body.
        static ReportResult success(std::optional<std::string> responseBody);
        static ReportResult failure(std::optional<std::string> errorMessage);

        bool isSuccess() const { return success_; }
        const std::string& getMessage() const { return message_; }
        const std::optional<std::string>& getResponseBody() const { return responseBody_; }
        std::int64_t getTimestamp() const { return timestamp_; }
        // Nothing for a success.
        std::optional<std::string> getErrorMessage() const;
        // "ReportResult{success=true, message='成功'}".
        std::string description() const;

    private:
        ReportResult(bool success, std::string message, std::optional<std::string> responseBody);

        bool success_;
        std::string message_;
        std::optional<std::string> responseBody_;
        std::int64_t timestamp_;
    };

    // The executor's own batch summary. A success means the batch was processed; its counts say how it went.
    class ReportBatchResult {
    public:
        static ReportBatchResult success(std::int64_t successCount, std::int64_t failureCount);
        static ReportBatchResult failure(std::optional<std::string> errorMessage);

        bool isSuccess() const { return success_; }
        std::int64_t getSuccessCount() const { return successCount_; }
        std::int64_t getFailureCount() const { return failureCount_; }
        std::int64_t getTotalCount() const;
        const std::optional<std::string>& getErrorMessage() const { return errorMessage_; }
        // "ReportBatchResult{success=true, successCount=2, failureCount=1}".
        std::string description() const;

    private:
        ReportBatchResult(bool success, std::int64_t successCount, std::int64_t failureCount,
                          std::optional<std::string> errorMessage);

        bool success_;
        std::int64_t successCount_;
        std::int64_t failureCount_;
        std::optional<std::string> errorMessage_;
    };

    struct ReportExecutorStats {
        std::int64_t successCount = 0;
        // Execution never fails, so this stays 0.
        std::int64_t failureCount = 0;
        std::int64_t retryCount = 0;
        bool isRunning = false;

        std::int64_t getTotalCount() const;
        // A fraction; 0 without executions.
        double getSuccessRate() const;
        // "ReportExecutorStats{success=1, failure=0, retry=0, running=true, rate=100.00%}".
        std::string description() const;
    };

    static constexpr std::string_view kEmptyEventMessage = "事件为空";
    static constexpr std::string_view kNotRunningMessage = "执行器未运行";

    static std::shared_ptr<ReportExecutor> make(IgnoredContext context,
                                                std::shared_ptr<ReportConfigManager> configManager);
    ReportExecutor(Token, IgnoredContext context, std::shared_ptr<ReportConfigManager> configManager);
    ReportExecutor(const ReportExecutor&) = delete;
    ReportExecutor& operator=(const ReportExecutor&) = delete;

    void initialize();
    void shutdown();
    // Held weakly.
    void setCallback(std::weak_ptr<ReportExecutorCallback> callback);
    ReportExecutorStats getStats() const;

    // A running executor marks the event success (whatever its status was), counts it and tells the callback. A
    // missing event or a stopped executor gives a failure result and changes nothing.
    ReportResult executeEvent(const std::shared_ptr<ReportEvent>& event);
    // Executes each event in order; a success with the counts of both outcomes.
    ReportBatchResult executeEvents(const std::vector<std::shared_ptr<ReportEvent>>& events);
    // While running, and when the event is below the retry limit and neither succeeded nor cancelled, makes one
    // retry attempt: at once for a delay below 1 ms, else on the global queue after the delay, holding the
    // executor and the event weakly (once either is released, the attempt is dropped with a warning naming the
    // event). Otherwise no attempt is made and an event that has not succeeded or been cancelled becomes failed.
    // The limit is checked here, not when a delayed attempt runs; an attempt that finds the executor stopped
    // leaves the event retrying.
    void retryEvent(const std::shared_ptr<ReportEvent>& event, std::int64_t delayMs);

private:
    void retryAttempt(const std::shared_ptr<ReportEvent>& event);

    const std::shared_ptr<ReportConfigManager> configManager_;
    mutable std::mutex mutex_;
    bool isRunning_ = false;
    std::int64_t successCount_ = 0;
    std::int64_t failureCount_ = 0;
    std::int64_t retryCount_ = 0;
    std::weak_ptr<ReportExecutorCallback> callback_;
};

}  // namespace qor
