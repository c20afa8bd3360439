#include "qor/compat/IntelligentRetryManager.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <typeinfo>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/util/TimeUtils.h"

namespace qor {

std::string_view getDescription(IntelligentRetryManager::ErrorCategory category) {
    return enumRow(category).description;
}

bool isRetryable(IntelligentRetryManager::ErrorCategory category) { return enumRow(category).retryable; }

std::int64_t getMaxRetries(IntelligentRetryManager::ErrorCategory category) { return enumRow(category).maxRetries; }

std::int64_t getBaseDelay(IntelligentRetryManager::ErrorCategory category) { return enumRow(category).baseDelay; }

std::string_view getDescription(IntelligentRetryManager::RetryStrategy strategy) {
    return enumRow(strategy).description;
}

struct IntelligentRetryManager::State {
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<RetryState>, std::less<>> retryStates_;
    std::set<std::string, std::less<>> offlineModeOperations_;
    std::set<std::string, std::less<>> restrictedModeOperations_;
};

IntelligentRetryManager::IntelligentRetryManager() : state_(std::make_unique<State>()) {}
IntelligentRetryManager::~IntelligentRetryManager() = default;

namespace {

using RetryCategory = IntelligentRetryManager::ErrorCategory;

void retryManagerLog(std::string message) {
    QORLogger::shared().log(QORLogLevel::debug, std::move(message), QORErrorModule::sdk, "retryRecovery");
}

bool retryManagerContains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::optional<std::string> retryManagerKey(std::optional<std::string_view> key) {
    return platform::text::trimmedNonEmpty(key);
}

}  // namespace

IntelligentRetryManager& IntelligentRetryManager::getInstance() {
    static IntelligentRetryManager* instance = new IntelligentRetryManager();
    return *instance;
}

RetryCategory IntelligentRetryManager::categorizeError(std::int64_t errorCode,
                                                       std::optional<std::string_view> errorMessage) {
    if (errorCode == 9900) return RetryCategory::sdkInitError;
    if (errorCode >= 400 && errorCode <= 499) return RetryCategory::networkError;
    if (errorCode >= 500 && errorCode <= 599) return RetryCategory::serverError;
    if (errorCode == 9899) return RetryCategory::configError;
    const std::string_view message = errorMessage.value_or("");
    if (retryManagerContains(message, "config") || retryManagerContains(message, "配置")) {
        return RetryCategory::configError;
    }
    if (retryManagerContains(message, "permission") || retryManagerContains(message, "权限")) {
        return RetryCategory::permissionError;
    }
    return RetryCategory::unknownError;
}

std::int64_t IntelligentRetryManager::delayFor(RetryStrategy strategy, std::int64_t baseDelay,
                                               std::int64_t retryCount) {
    switch (strategy) {
        case RetryStrategy::immediate: return 0;
        case RetryStrategy::linearBackoff: return baseDelay * retryCount;
        case RetryStrategy::exponentialBackoff:
            return baseDelay * (std::int64_t{1} << std::clamp<std::int64_t>(retryCount - 1, 0, 10));
        case RetryStrategy::fixedInterval: return baseDelay;
    }
    return baseDelay;
}

void IntelligentRetryManager::executeWithRetry(std::optional<std::string_view> operationKey, std::int64_t errorCode,
                                               std::optional<std::string_view> errorMessage,
                                               const std::shared_ptr<IntelligentRetryCallback>& callback) {
    const auto key = retryManagerKey(operationKey);
    if (!key || !callback) return;
    const RetryCategory category = categorizeError(errorCode, errorMessage);
    const std::int64_t now = TimeUtils::millisecondsTimestamp();

    enum class Verdict { maxRetries, breakerOpen, retry } verdict;
    std::int64_t delay = 0;
    {
        std::lock_guard guard(state_->lock_);
        auto& slot = state_->retryStates_[*key];
        if (!slot) slot = std::make_shared<RetryState>();
        RetryState& state = *slot;
        state.lastErrorCategory = category;
        if (state.firstRetryTime < 1) state.firstRetryTime = now;

        const bool withinBudget =
            category != RetryCategory::permissionError && state.retryCount < getMaxRetries(category);
        const bool withinWindow = state.firstRetryTime <= 0 || now - state.firstRetryTime <= kRetryWindowMillis;
        if (!withinBudget || !withinWindow) {
            verdict = Verdict::maxRetries;
        } else if (state.circuitBreakerOpen && now - state.circuitBreakerOpenTime < kCircuitBreakerMillis) {
            verdict = Verdict::breakerOpen;
        } else {
            state.circuitBreakerOpen = false;
            delay = delayFor(RetryStrategy::exponentialBackoff, getBaseDelay(category), state.retryCount);
            state.retryCount += 1;
            state.lastRetryTime = now;
            verdict = Verdict::retry;
        }
    }

    switch (verdict) {
        case Verdict::maxRetries: callback->onMaxRetriesExceeded(); return;
        case Verdict::breakerOpen: callback->onRetryFailed("断路器开启"); return;
        case Verdict::retry: break;
    }
    double scale = 1.0;
    {
        std::lock_guard guard(state_->lock_);
        scale = delayScaleForTesting_;
    }
    const auto effective = static_cast<std::int64_t>(std::trunc(static_cast<double>(delay) * scale));
    if (effective < 1) {
        callback->executeOperation();
        return;
    }
    platform::DispatchQueue::main()->asyncAfter(static_cast<double>(effective) / 1000.0,
                                                [callback] { callback->executeOperation(); });
}

void IntelligentRetryManager::markSuccess(std::optional<std::string_view> operationKey) {
    clearRetryState(operationKey);
}

void IntelligentRetryManager::markFinalFailure(std::optional<std::string_view> operationKey) {
    const auto key = retryManagerKey(operationKey);
    if (!key) return;
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::lock_guard guard(state_->lock_);
    auto& slot = state_->retryStates_[*key];
    if (!slot) slot = std::make_shared<RetryState>();
    slot->circuitBreakerOpen = true;
    slot->circuitBreakerOpenTime = now;
}

void IntelligentRetryManager::handle9900Error(const std::any& context, std::optional<std::string_view> errorMessage,
                                              const std::shared_ptr<IntelligentRetryCallback>& callback) {
    if (!callback) return;
    std::string_view cause = "generic";
    if (errorMessage) {
        const std::string lower = platform::text::lowercased(*errorMessage);
        const auto any = [&lower](std::initializer_list<std::string_view> parts) {
            return std::ranges::any_of(parts, [&lower](std::string_view p) { return retryManagerContains(lower, p); });
        };
        if (any({"network", "网络", "timeout"})) {
            cause = "network_issue";
        } else if (any({"config", "配置", "invalid"})) {
            cause = "config_corruption";
        } else if (any({"permission", "权限", "denied"})) {
            cause = "permission_denied";
        }
    }
    if (cause == "network_issue") {
        if (isNetworkAvailable(context)) {
            executeWithRetry(kSdkInitOperation, 9900, "network related", callback);
        } else {
            enableOfflineMode(context);
            callback->onRetrySuccess();
        }
    } else if (cause == "config_corruption") {
        clearCorruptedConfig(context);
        executeWithRetry(kSdkInitOperation, 9900, "config related", callback);
    } else if (cause == "permission_denied") {
        enableRestrictedMode(context);
        callback->onRetrySuccess();
    } else {
        executeWithRetry(kSdkInitOperation, 9900, "generic", callback);
    }
}

bool IntelligentRetryManager::isNetworkAvailable(const std::any& context) {
    const bool* flag = std::any_cast<bool>(&context);
    return flag != nullptr && *flag;
}

std::string IntelligentRetryManager::contextKey(const std::any& context) {
    if (!context.has_value()) return "default";
    if (const bool* b = std::any_cast<bool>(&context)) return *b ? "true" : "false";
    if (const std::string* s = std::any_cast<std::string>(&context)) return *s;
    if (const std::string_view* v = std::any_cast<std::string_view>(&context)) return std::string(*v);
    if (const char* const* c = std::any_cast<const char*>(&context)) return *c != nullptr ? *c : "default";
    if (const int* i = std::any_cast<int>(&context)) return std::to_string(*i);
    if (const long* l = std::any_cast<long>(&context)) return std::to_string(*l);
    if (const long long* ll = std::any_cast<long long>(&context)) return std::to_string(*ll);
    if (const double* d = std::any_cast<double>(&context)) return platform::text::doubleDescription(*d);
    return context.type().name();
}

void IntelligentRetryManager::enableOfflineMode(const std::any& context) {
    std::string key = contextKey(context);
    {
        std::lock_guard guard(state_->lock_);
        state_->offlineModeOperations_.insert(std::move(key));
    }
    retryManagerLog("offline mode enabled");
}

void IntelligentRetryManager::enableRestrictedMode(const std::any& context) {
    std::string key = contextKey(context);
    {
        std::lock_guard guard(state_->lock_);
        state_->restrictedModeOperations_.insert(std::move(key));
    }
    retryManagerLog("restricted mode enabled");
}

void IntelligentRetryManager::clearCorruptedConfig(const std::any& context) {
    (void)context;
    retryManagerLog("clear corrupted config requested");
}

std::string IntelligentRetryManager::getRetryStatistics(std::optional<std::string_view> operationKey) {
    const auto key = retryManagerKey(operationKey);
    std::lock_guard guard(state_->lock_);
    const auto it = key ? state_->retryStates_.find(*key) : state_->retryStates_.end();
    if (it == state_->retryStates_.end()) return "无重试记录";
    const RetryState& state = *it->second;
    return "重试次数: " + std::to_string(state.retryCount) + ", 最后重试: " + std::to_string(state.lastRetryTime) +
           ", 断路器: " + (state.circuitBreakerOpen ? "开启" : "关闭");
}

void IntelligentRetryManager::clearRetryState(std::optional<std::string_view> operationKey) {
    const auto key = retryManagerKey(operationKey);
    if (!key) return;
    std::lock_guard guard(state_->lock_);
    const auto it = state_->retryStates_.find(*key);
    if (it != state_->retryStates_.end()) *it->second = RetryState{};
}

void IntelligentRetryManager::clearAllRetryStates() {
    std::lock_guard guard(state_->lock_);
    state_->retryStates_.clear();
    state_->offlineModeOperations_.clear();
    state_->restrictedModeOperations_.clear();
}

std::optional<IntelligentRetryManager::RetryState> IntelligentRetryManager::getRetryState(
    std::optional<std::string_view> operationKey) {
    const auto key = retryManagerKey(operationKey);
    if (!key) return std::nullopt;
    std::lock_guard guard(state_->lock_);
    const auto it = state_->retryStates_.find(*key);
    if (it == state_->retryStates_.end()) return std::nullopt;
    return *it->second;
}

bool IntelligentRetryManager::isOfflineMode(const std::any& context) {
    const std::string key = contextKey(context);
    std::lock_guard guard(state_->lock_);
    return state_->offlineModeOperations_.contains(key);
}

bool IntelligentRetryManager::isRestrictedMode(const std::any& context) {
    const std::string key = contextKey(context);
    std::lock_guard guard(state_->lock_);
    return state_->restrictedModeOperations_.contains(key);
}

}  // namespace qor
