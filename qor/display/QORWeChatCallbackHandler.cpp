/*
 * Builds a callback result step by step and ends both paths in logged(), which writes the log line
 * and hands the result back. For a URL, the query parameters are read first, then the error code
 * is looked up in them, the status is derived from the code and the command is picked out. A
 * request skips the query and the code and sets its status directly. No state is kept between
 * calls.
 */
#include "qor/display/QORWeChatCallbackHandler.h"

#include <array>
#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/LinkQuery.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/url/URLComponents.h"

namespace qor::QORWeChatCallbackHandler {
namespace {

namespace text = platform::text;
using Parameters = link_query::Parameters;

// Order is priority: an earlier key that is present hides the later ones.
constexpr std::array<std::string_view, 5> kErrorCodeKeys = {"errCode", "errcode", "errorCode", "code", "resultCode"};
constexpr std::array<std::string_view, 3> kCommandKeys = {"type", "command", "cmd"};

// Finishes one key, exact and then ignoring case, before trying the next. With
// "ERRCODE=-2&errcode=0" the key "errCode" has no exact match, and the scan in map order meets
// "ERRCODE" first, so -2 wins. The returned pointer refers into `parameters` and is valid only
// while that map is unchanged.
template <std::size_t N>
const std::string* lookUp(const Parameters& parameters, const std::array<std::string_view, N>& keys) {
    for (std::string_view key : keys) {
        if (const auto exact = parameters.find(std::string(key)); exact != parameters.end()) return &exact->second;
        for (const auto& [name, value] : parameters) {
            if (text::equalsIgnoringCase(name, key)) return &value;
        }
    }
    return nullptr;
}

// An absent code equals none of these numbers and so ends as unknown, not as success.
QORWeChatCallbackStatus statusOf(std::optional<std::int64_t> errCode) {
    if (errCode == 0) return QORWeChatCallbackStatus::success;
    if (errCode == -1) return QORWeChatCallbackStatus::error;
    if (errCode == -2) return QORWeChatCallbackStatus::cancelled;
    return QORWeChatCallbackStatus::unknown;
}

QORLogLevel levelOf(QORWeChatCallbackStatus status) {
    switch (status) {
        case QORWeChatCallbackStatus::error: return QORLogLevel::error;
        case QORWeChatCallbackStatus::cancelled: return QORLogLevel::warning;
        default: return QORLogLevel::debug;
    }
}

// Accepts lookUp's null directly. Blank text becomes absent, which keeps the rule that a command
// is never empty.
std::optional<std::string> nonEmptyTrimmed(const std::string* value) {
    if (value == nullptr) return std::nullopt;
    std::string trimmed = text::trimmed(*value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Takes the result by value and returns it, so callers can finish with it. A "-" in the message
// marks an absent field.
QORWeChatCallbackResult logged(QORWeChatCallbackResult result) {
    std::string message = "wechat callback type=";
    message += toString(result.callbackType);
    message += " status=";
    message += toString(result.status);
    message += " errCode=" + (result.errCode ? std::to_string(*result.errCode) : std::string("-"));
    message += " command=" + result.command.value_or("-");
    QORLogger::shared().log(levelOf(result.status), std::move(message), QORErrorModule::sdk, "wechatCallback");
    return result;
}

}  // namespace

QORWeChatCallbackResult handleCallback(const std::optional<platform::URL>& url, QORWeChatCallbackType callbackType) {
    QORWeChatCallbackResult result;
    result.callbackType = callbackType;
    if (url) {
        result.parameters = link_query::parameters(platform::URLComponents(*url));
        result.originalURL = url->absoluteString();
    }
    if (const std::string* code = lookUp(result.parameters, kErrorCodeKeys)) {
        // Text that is no valid 64-bit integer leaves the code absent, so "0x0" is not mistaken
        // for 0 and a success.
        result.errCode = text::parseInt64(text::trimmedView(*code));
    }
    result.status = statusOf(result.errCode);
    result.command = nonEmptyTrimmed(lookUp(result.parameters, kCommandKeys));
    return logged(std::move(result));
}

QORWeChatCallbackResult handleEntryCallback(const std::optional<platform::URL>& url) {
    return handleCallback(url, QORWeChatCallbackType::entry);
}

QORWeChatCallbackResult handlePayCallback(const std::optional<platform::URL>& url) {
    return handleCallback(url, QORWeChatCallbackType::pay);
}

QORWeChatCallbackResult handleRequest(std::optional<std::string_view> command, QORWeChatCallbackType callbackType) {
    QORWeChatCallbackResult result;
    result.callbackType = callbackType;
    result.status = QORWeChatCallbackStatus::request;
    if (command) {
        // nonEmptyTrimmed wants a pointer to a string, so the view is copied into a local that
        // outlives the call.
        const std::string text(*command);
        result.command = nonEmptyTrimmed(&text);
    }
    return logged(std::move(result));
}

}  // namespace qor::QORWeChatCallbackHandler
