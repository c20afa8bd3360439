/*
 * Stores one trimmed ad spot id under a mutex and checks it together with an app id and a token.
 * An empty string stands for no id. Storing asks just for a non-blank text, while the validity
 * checks ask for digits, so "abc" can be stored and still be reported as invalid.
 */
#include "qor/diagnostics/QORAdGlobalConfig.h"

#include "qor/diagnostics/QORAdParameterValidator.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

constexpr std::string_view kConfigAdSpotName = "广告位ID";
constexpr std::string_view kConfigAdSpotMissing = "广告位ID无效或为空";
constexpr std::string_view kConfigAppIdName = "应用ID";
constexpr std::string_view kConfigAppIdMissing = "应用ID为空";
constexpr std::string_view kConfigTokenName = "授权Token";
constexpr std::string_view kConfigTokenMissing = "授权Token为空";

bool isAbsentOrBlank(const std::optional<std::string>& text) { return !text || platform::text::isBlank(*text); }

void log(QORLogLevel level, std::string message) {
    QORLogger::shared().log(level, std::move(message), QORErrorModule::sdk, "adGlobalConfig");
}

}  // namespace

QORAdGlobalConfig& QORAdGlobalConfig::shared() {
    // Allocated once and never deleted, so code running during process exit can still use it.
    static QORAdGlobalConfig* const instance = new QORAdGlobalConfig();
    return *instance;
}

bool QORAdGlobalConfig::setAdSpotId(const std::optional<std::string>& adSpotId) {
    std::string trimmed = adSpotId ? platform::text::trimmed(*adSpotId) : std::string();
    // Returns before the lock, so a rejected id leaves the earlier one in place.
    if (trimmed.empty()) {
        log(QORLogLevel::error, "adSpotId is empty, set failed");
        return false;
    }
    {
        // The lock ends with this block, so the logger is not called while the mutex is held.
        std::lock_guard lock(mutex_);
        adSpotId_ = trimmed;
    }
    log(QORLogLevel::debug, "adSpotId set success adSpotId=" + trimmed);
    return true;
}

// Returns a copy made under the lock; a reference could change in the caller's hands.
std::string QORAdGlobalConfig::getAdSpotId() const {
    std::lock_guard lock(mutex_);
    return adSpotId_;
}

bool QORAdGlobalConfig::isAdSpotIdValid() const { return QORAdParameterValidator::isDecimalDigits(getAdSpotId()); }

void QORAdGlobalConfig::clearAdSpotId() {
    std::lock_guard lock(mutex_);
    adSpotId_.clear();
}

QORAdParameterValidationResult QORAdGlobalConfig::validateRequiredParams(
    const std::optional<std::string>& appId, const std::optional<std::string>& token) const {
    QORAdParameterValidationResult result;
    // Goes through the getter and works on its copy. The mutex is not recursive, so holding it
    // around that call would deadlock. The order of the checks matters, as the first failure
    // supplies firstErrorReason.
    const std::string stored = getAdSpotId();
    if (!QORAdParameterValidator::isDecimalDigits(stored)) {
        result.addError(kConfigAdSpotName, stored, kConfigAdSpotMissing);
    }
    if (isAbsentOrBlank(appId)) result.addError(kConfigAppIdName, appId, kConfigAppIdMissing);
    if (isAbsentOrBlank(token)) result.addError(kConfigTokenName, token, kConfigTokenMissing);
    return result;
}

}  // namespace qor
