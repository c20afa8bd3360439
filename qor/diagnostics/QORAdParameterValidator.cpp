/*
 * Validates ad spot ids and configuration values before ad operations and writes the related log
 * lines. The required-parameter check gathers every missing value first; the ad spot check builds
 * on it and adds the format rule and a comparison with the globally stored id. That stored id is
 * read from the shared global config, so the outcome can change between calls with equal
 * arguments.
 */
#include "qor/diagnostics/QORAdParameterValidator.h"

#include "qor/diagnostics/QORAdGlobalConfig.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/Date.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Regex.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

constexpr std::string_view kAdSpotName = "广告位ID";
constexpr std::string_view kAdSpotMissing = "广告位ID无效或为空";
constexpr std::string_view kAdSpotFormat = "广告位ID格式错误，仅支持1-5位纯数字";
constexpr std::string_view kAppIdName = "应用ID";
constexpr std::string_view kAppIdMissing = "应用ID为空";
constexpr std::string_view kTokenName = "授权Token";
constexpr std::string_view kTokenMissing = "授权Token为空";

bool isBlank(const std::optional<std::string>& text) { return !text || platform::text::isBlank(*text); }

void log(QORLogLevel level, std::string message, std::string operation) {
    QORLogger::shared().log(level, std::move(message), QORErrorModule::sdk, std::move(operation));
}

}  // namespace

// The pattern is compiled on the first call and reused; static initialisation is thread-safe. The
// whole text must match, so an empty text or "12a" fails.
bool QORAdParameterValidator::isDecimalDigits(std::string_view text) {
    static const platform::Regex digits = *platform::Regex::compile(R"(\d+)");
    return digits.matchesWhole(text);
}

// "12345" passes, while "123456" and an empty text fail.
bool QORAdParameterValidator::isOneToFiveDecimalDigits(std::string_view text) {
    static const platform::Regex digits = *platform::Regex::compile(R"(\d{1,5})");
    return digits.matchesWhole(text);
}

QORAdParameterValidationResult QORAdParameterValidator::validateRequiredParams(
    const std::optional<std::string>& adSpotId, const std::optional<QORConfiguration>& configuration,
    std::string_view operation) {
    QORAdParameterValidationResult result;
    const std::string stored = QORAdGlobalConfig::shared().getAdSpotId();
    // Reported just when neither source has an id: a stored id makes up for a blank argument here.
    if (isBlank(adSpotId) && stored.empty()) result.addError(kAdSpotName, adSpotId, kAdSpotMissing);

    // An absent configuration becomes an absent app id, and likewise an absent token below. With
    // id "123" and no configuration the result therefore holds two errors, app id first.
    const std::optional<std::string> appId = configuration ? std::optional(configuration->appId) : std::nullopt;
    if (isBlank(appId)) result.addError(kAppIdName, appId, kAppIdMissing);
    const std::optional<std::string> token = configuration ? std::optional(configuration->authToken) : std::nullopt;
    if (isBlank(token)) result.addError(kTokenName, token, kTokenMissing);

    // One line is written for either outcome, at info or error level. Token text enters the
    // message just when it is blank, because addError is called for it in no other case.
    log(result.valid ? QORLogLevel::info : QORLogLevel::error,
        "ad parameter validation operation=" + std::string(operation) + " valid=" + (result.valid ? "true" : "false") +
            " message=" + result.errorMessage,
        "adParameterValidator");
    return result;
}

QORAdParameterValidationResult QORAdParameterValidator::validateAdSpotParameters(
    const std::optional<std::string>& adSpotId, std::string_view operation,
    const std::optional<QORConfiguration>& configuration, bool enforceNumericAdSpotId) {
    QORAdParameterValidationResult result = validateRequiredParams(adSpotId, configuration, operation);
    // Missing parameters end the check here, so the format error is not added on top of them.
    if (!result.valid) return result;

    // Works on the argument alone; the stored id is not put in its place. A blank argument that
    // passed above thanks to the stored id is empty here and fails the numeric rule when that is
    // enforced.
    const std::string id = adSpotId ? platform::text::trimmed(*adSpotId) : std::string();
    if (enforceNumericAdSpotId && !isOneToFiveDecimalDigits(id)) {
        result.addError(kAdSpotName, id, kAdSpotFormat);
        log(QORLogLevel::error, "adSpotId format invalid adSpotId=" + id, "adParameterValidator");
    }
    const std::string stored = QORAdGlobalConfig::shared().getAdSpotId();
    // A difference is logged but leaves the result as it is. Both sides are trimmed, the stored
    // one when it was set, so " 12" and "12" count as equal.
    if (!stored.empty() && stored != id) {
        log(QORLogLevel::warning, "adSpotId mismatch current=" + id + " global=" + stored, "adParameterValidator");
    }
    return result;
}

void QORAdParameterValidator::logBeforeApiCall(std::string_view interfaceName,
                                               const std::optional<std::string>& adSpotId,
                                               const std::optional<std::string>& appId) {
    // Seconds since 1970 become whole milliseconds, for example 1.5 to 1500.
    const std::int64_t millis = platform::text::saturatingInt64(platform::Date::now().timeIntervalSince1970() * 1000.0);
    // Absent ids are written as empty text, so the line keeps its four fields in every case.
    log(QORLogLevel::warning,
        "before api call interface=" + std::string(interfaceName) + " adSpotId=" + adSpotId.value_or("") +
            " appId=" + appId.value_or("") + " timestamp=" + std::to_string(millis),
        "adParameterValidator");
}

// Uses the same operation name and level as the line written before the call, so the two can be
// filtered together and paired by interface name.
void QORAdParameterValidator::logAfterApiResponse(std::string_view interfaceName, std::string_view responseInfo) {
    log(QORLogLevel::warning,
        "after api response interface=" + std::string(interfaceName) + " response=" + std::string(responseInfo),
        "adParameterValidator");
}

}  // namespace qor
