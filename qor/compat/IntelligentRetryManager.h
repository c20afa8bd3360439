// Public: decides whether and when a failed operation may run again.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/platform/Owned.h"

namespace qor {

// Implemented by the host: each reported failure ends in exactly one of these calls.
class IntelligentRetryCallback {
public:
    virtual ~IntelligentRetryCallback() = default;
    // Perform the operation again.
    virtual void executeOperation() = 0;
    // The failure was handled without a retry (an init failure that switched mode).
    virtual void onRetrySuccess() = 0;
    virtual void onRetryFailed(std::optional<std::string> reason) = 0;
    virtual void onMaxRetriesExceeded() = 0;
};

// Decides per operation key whether a failed operation may run again and after which back-off: a retry budget
// per error category, a five-minute window from the first reported failure and a one-minute circuit breaker.
// Delayed retries run on the main queue.
class IntelligentRetryManager {
public:
    ~IntelligentRetryManager();
    enum class ErrorCategory { networkError, serverError, configError, permissionError, sdkInitError, unknownError };
    enum class RetryStrategy { immediate, linearBackoff, exponentialBackoff, fixedInterval };

    struct RetryState {
        std::int64_t retryCount = 0;
        std::int64_t lastRetryTime = 0;
        std::int64_t firstRetryTime = 0;
        ErrorCategory lastErrorCategory = ErrorCategory::unknownError;
        bool circuitBreakerOpen = false;
        std::int64_t circuitBreakerOpenTime = 0;
    };

    static constexpr std::int64_t kRetryWindowMillis = 300000;
    static constexpr std::int64_t kCircuitBreakerMillis = 60000;
    static constexpr std::string_view kSdkInitOperation = "sdk_init_9900";

    static IntelligentRetryManager& getInstance();

    IntelligentRetryManager(const IntelligentRetryManager&) = delete;
    IntelligentRetryManager& operator=(const IntelligentRetryManager&) = delete;

    // A blank key or a missing callback is ignored.
    void executeWithRetry(std::optional<std::string_view> operationKey, std::int64_t errorCode,
                          std::optional<std::string_view> errorMessage,
                          const std::shared_ptr<IntelligentRetryCallback>& callback);
    static ErrorCategory categorizeError(std::int64_t errorCode, std::optional<std::string_view> errorMessage);

    void markSuccess(std::optional<std::string_view> operationKey);
    void markFinalFailure(std::optional<std::string_view> operationKey);

    // SDK initialization failure: retries, or switches the context into offline or restricted mode.
    void handle9900Error(const std::any& context, std::optional<std::string_view> errorMessage,
                         const std::shared_ptr<IntelligentRetryCallback>& callback);
    // Only a boolean true counts as a network.
    static bool isNetworkAvailable(const std::any& context);
    void enableOfflineMode(const std::any& context);
    void enableRestrictedMode(const std::any& context);
    void clearCorruptedConfig(const std::any& context);

    std::string getRetryStatistics(std::optional<std::string_view> operationKey);
    void clearRetryState(std::optional<std::string_view> operationKey);
    void clearAllRetryStates();

    // Copies for inspection; absent when the key has no record.
    std::optional<RetryState> getRetryState(std::optional<std::string_view> operationKey);
    bool isOfflineMode(const std::any& context);
    bool isRestrictedMode(const std::any& context);

    // The key under which a context enters a mode: "default" when absent, "true"/"false" for booleans, the text
    // of texts and numbers, else the value's type name.
    static std::string contextKey(const std::any& context);
    static std::int64_t delayFor(RetryStrategy strategy, std::int64_t baseDelay, std::int64_t retryCount);

private:
    IntelligentRetryManager();

    // The state behind the lock, declared in the implementation file: its containers stay out of this header.
    struct State;
    platform::Owned<State> state_;
    double delayScaleForTesting_ = 1.0;
};

struct IntelligentRetryErrorCategoryRow {
    IntelligentRetryManager::ErrorCategory value;
    std::string_view name;
    std::string_view description;
    bool retryable;
    std::int64_t maxRetries;
    std::int64_t baseDelay;
};

template <>
struct EnumNames<IntelligentRetryManager::ErrorCategory> {
    using C = IntelligentRetryManager::ErrorCategory;
    static constexpr std::array<IntelligentRetryErrorCategoryRow, 6> table{{
        {C::networkError, "networkError", "网络错误", true, 5, 1000},
        {C::serverError, "serverError", "服务器错误", true, 3, 2000},
        {C::configError, "configError", "配置错误", true, 2, 5000},
        {C::permissionError, "permissionError", "权限错误", false, 0, 0},
        {C::sdkInitError, "sdkInitError", "SDK初始化错误", true, 3, 3000},
        {C::unknownError, "unknownError", "未知错误", true, 2, 2000},
    }};
};

struct IntelligentRetryStrategyRow {
    IntelligentRetryManager::RetryStrategy value;
    std::string_view name;
    std::string_view description;
};

template <>
struct EnumNames<IntelligentRetryManager::RetryStrategy> {
    using S = IntelligentRetryManager::RetryStrategy;
    static constexpr std::array<IntelligentRetryStrategyRow, 4> table{{
        {S::immediate, "immediate", "立即重试"},
        {S::linearBackoff, "linearBackoff", "线性退避"},
        {S::exponentialBackoff, "exponentialBackoff", "指数退避"},
        {S::fixedInterval, "fixedInterval", "固定间隔"},
    }};
};

std::string_view getDescription(IntelligentRetryManager::ErrorCategory category);
bool isRetryable(IntelligentRetryManager::ErrorCategory category);
std::int64_t getMaxRetries(IntelligentRetryManager::ErrorCategory category);
std::int64_t getBaseDelay(IntelligentRetryManager::ErrorCategory category);
std::string_view getDescription(IntelligentRetryManager::RetryStrategy strategy);

}  // namespace qor
