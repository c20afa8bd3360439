/*
 * Maps ad errors to a numeric code, a text for the user and a suggested action, logs them, and can
 * start a retry. A QORError is first reduced to a code by numericCode and wrapped in a
 * QORAdErrorInfo; from there both overloads of handleAdError share one path. The manager reaches
 * the host through the returned result and the optional retry callback.
 */
#include "qor/diagnostics/QORAdErrorManager.h"

#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Regex.h"
#include "qor/platform/text/Text.h"

namespace qor {
namespace {

// The first "status=" followed by three digits, as the mapper writes a bad HTTP status ("status=404, body=...").
std::optional<std::int64_t> httpStatusIn(std::string_view debugDescription) {
    // Compiled once, on the first call, and then reused. If compiling fails, no status is found
    // and the caller falls back to its default.
    static const auto pattern = platform::Regex::compile(R"(status=(\d{3}))");
    if (!pattern) return std::nullopt;
    const auto match = pattern->firstMatch(debugDescription);
    if (!match) return std::nullopt;
    auto digits = match->wholeIn(debugDescription);
    // Drops the seven characters of "status=", so "status=404" leaves "404". Just three digits are
    // taken: "status=4041" also gives 404.
    digits.remove_prefix(std::string_view("status=").size());
    // ICU's \d also matches non-ASCII digits, which do not read as a number: no status then.
    return platform::text::parseInt64(digits);
}

// The three named codes have fixed texts and ignore the message. Other codes show the message
// itself, or a generic text with the number if it is empty.
std::string userMessageFor(std::int64_t code, const std::string& message) {
    switch (code) {
        case QORAdErrorManager::serverErrorCode: return "服务器暂时无法处理请求，请稍后重试";
        case QORAdErrorManager::invalidAdSpaceCode: return "广告位配置无效，请联系管理员核对";
        case QORAdErrorManager::adSpaceNotFoundCode: return "广告位不存在，请检查广告位ID";
        default: return message.empty() ? "广告加载失败，错误码：" + std::to_string(code) : message;
    }
}

QORAdErrorAction actionFor(std::int64_t code) {
    if (code == QORAdErrorManager::invalidAdSpaceCode || code == QORAdErrorManager::adSpaceNotFoundCode) {
        return QORAdErrorAction::invalidAdSpace;
    }
    if (code == QORAdErrorManager::serverErrorCode) return QORAdErrorAction::retryableServerError;
    return QORAdErrorAction::generalError;
}

}  // namespace

QORAdErrorInfo::QORAdErrorInfo(std::int64_t code, std::optional<std::string> message)
    : code(code), message(message ? std::move(*message) : std::string()) {}

// Text that does not parse as a number becomes unknownErrorCode, so a bad code does not stop the
// error from being handled.
QORAdErrorInfo::QORAdErrorInfo(std::string_view codeText, std::optional<std::string> message)
    : QORAdErrorInfo(platform::text::parseInt64(codeText).value_or(QORAdErrorManager::unknownErrorCode),
                     std::move(message)) {}

QORAdErrorManager& QORAdErrorManager::shared() { return platform::processSingleton<QORAdErrorManager>(); }

std::int64_t QORAdErrorManager::numericCode(const QORError& error) {
    switch (error.code) {
        case QORErrorCode::missingPlacementInfo:
        case QORErrorCode::strategyPlacementNotFound: return adSpaceNotFoundCode;
        case QORErrorCode::placementDisabled:
        case QORErrorCode::strategyPlacementDisabled: return invalidAdSpaceCode;
        case QORErrorCode::requestTimeout: return -2;
        // The HTTP status itself becomes the code, so a status equal to a named code also gets
        // that code's text and action. Without a readable status it counts as a server error.
        case QORErrorCode::invalidHTTPStatus: return httpStatusIn(error.debugDescription).value_or(serverErrorCode);
        default: return unknownErrorCode;
    }
}

// The context argument is ignored. The spot id is trimmed once, and the trimmed form is used in
// the result, the detail text and the log line.
QORAdErrorHandlingResult QORAdErrorManager::handleAdError(const void*, const QORAdErrorInfo& error,
                                                          std::string_view adSpotId,
                                                          QORAdErrorRetryCallback* retryCallback,
                                                          bool autoRetry) const {
    QORAdErrorHandlingResult result;
    result.code = error.code;
    result.adSpotId = platform::text::trimmed(adSpotId);
    result.originalMessage = error.message;
    result.userMessage = userMessageFor(error.code, error.message);
    result.detailMessage =
        result.userMessage + "\n\n错误详情：\n广告位ID：" + result.adSpotId + "\n错误码：" + std::to_string(error.code);
    result.action = actionFor(error.code);

    // Logs the original message rather than the user's text, and does so before the retry, so this
    // line precedes whatever the callback logs.
    QORLogger::shared().log(QORLogLevel::error,
                            "ad error handled adSpotId=" + result.adSpotId + " code=" + std::to_string(error.code) +
                                " msg=" + error.message,
                            QORErrorModule::sdk, std::string("adErrorManager"));

    // Needs all three: the caller's consent, a server error and a callback. The callback runs
    // inside this call, before the result is returned; without autoRetry, the action still tells
    // the caller that a retry makes sense.
    if (autoRetry && error.code == serverErrorCode && retryCallback != nullptr) {
        retryCallback->onRetry();
        result.retryTriggered = true;
    }
    return result;
}

QORAdErrorHandlingResult QORAdErrorManager::handleAdError(const void* context, const QORError& error,
                                                          std::string_view adSpotId,
                                                          QORAdErrorRetryCallback* retryCallback,
                                                          bool autoRetry) const {
    // The debug description becomes the message, so it is also the user's text when the code has
    // no fixed one.
    return handleAdError(context, QORAdErrorInfo(numericCode(error), error.debugDescription), adSpotId, retryCallback,
                         autoRetry);
}

// Lets a host retry by its own choice, whatever the error code; a null callback does nothing.
void QORAdErrorManager::triggerRetry(QORAdErrorRetryCallback* callback) const {
    if (callback != nullptr) callback->onRetry();
}

}  // namespace qor
