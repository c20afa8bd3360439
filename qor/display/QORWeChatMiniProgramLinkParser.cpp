/*
 * Recognizes mini program links, parses them and opens those that can be opened by URL.
 * isWeChatMiniProgramLink() is a quick text test; parseLink() runs it first, then reads the query
 * and applies stricter rules to uclinks. handleWeChatMiniProgram() takes a parse result, or a link
 * that it parses itself, and does the opening in a task because waiting for the opener blocks.
 * Failures travel as an error message in the result or as false from the task.
 */
#include "qor/display/QORWeChatMiniProgramLinkParser.h"

#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/LinkQuery.h"
#include "qor/display/QORURLOpener.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/url/URLComponents.h"
#include "qor/util/LinkSafety.h"

namespace qor::QORWeChatMiniProgramLinkParser {
namespace {

namespace text = platform::text;

// Extra rounds for values that were encoded more than once: "%252F" is "%2F" after one decoding
// and "/" after the next.
constexpr int kFurtherDecodings = 3;
constexpr std::string_view kUclink = "uclink";
constexpr std::string_view kMiniAppAction = "wechat_mini_app";

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// A parameter that is present but empty comes back as an empty string, not as absent, so callers
// that need a value must check for both.
std::optional<std::string> parameter(const link_query::Parameters& parameters, const std::string& name) {
    const auto found = parameters.find(name);
    if (found == parameters.end()) return std::nullopt;
    return found->second;
}

QORWeChatMiniProgramParseResult failure(std::string message, std::string originalUrl) {
    QORWeChatMiniProgramParseResult result;
    result.errorMessage = std::move(message);
    result.originalUrl = std::move(originalUrl);
    return result;
}

}  // namespace

// Looks for the markers anywhere in the lowercased text, not just at the start. The first group is
// enough by itself, while a uclink must also contain its action literally.
bool isWeChatMiniProgramLink(std::optional<std::string_view> link) {
    if (!link) return false;
    const std::string_view trimmed = text::trimmedView(*link);
    if (trimmed.empty()) return false;
    const std::string lower = text::lowercased(trimmed);
    if (contains(lower, "weixin://dl/business") || contains(lower, "wxp://") || contains(lower, "weixinminiprogram")) {
        return true;
    }
    if (contains(lower, kUclink)) return contains(lower, "action=wechat_mini_app");
    return false;
}

QORWeChatMiniProgramParseResult parseLink(std::optional<std::string_view> link) {
    // The view points into the caller's text, so what the result keeps is copied into strings.
    const std::string_view trimmed = text::trimmedView(link.value_or(""));
    if (trimmed.empty()) return failure("URL is empty", std::string(link.value_or("")));
    if (!isWeChatMiniProgramLink(trimmed)) return failure("Not a WeChat mini program link", std::string(trimmed));

    QORWeChatMiniProgramParseResult result;
    result.originalUrl = std::string(trimmed);
    // A link that cannot be split into components just has no parameters. That is fatal for a
    // uclink, which then lacks its action, but not for the other forms.
    if (const auto components = platform::URLComponents::parse(trimmed)) {
        result.parameters = link_query::parameters(*components);
        // Values are rewritten in place, and this has to happen before the action, id and path are
        // copied out below.
        for (auto& [name, value] : result.parameters) value = link_query::decodedRepeatedly(value, kFurtherDecodings);
    }
    result.action = parameter(result.parameters, "action");
    result.miniProgramId = parameter(result.parameters, "user_name");
    result.miniProgramPath = parameter(result.parameters, "path");

    if (contains(text::lowercased(trimmed), kUclink)) {
        // Needed although the text test has passed, since that one matches substrings:
        // "action=wechat_mini_app2" contains the marker but is a different action. From here on a
        // failed result still carries its parameters, which getDebugInfo() can print.
        if (!result.action || !text::equalsIgnoringCase(*result.action, kMiniAppAction)) {
            result.errorMessage = "uclink action is not wechat_mini_app";
            return result;
        }
        if (!result.miniProgramId || result.miniProgramId->empty()) {
            result.errorMessage = "uclink is missing user_name";
            // Turns an empty id into an absent one, so a failed result does not seem to have an
            // id.
            result.miniProgramId.reset();
            return result;
        }
    }
    // Links other than uclinks get here even without an id or a path.
    result.isSuccess = true;
    result.shouldOpenInWeChat = true;
    return result;
}

// Absent fields print as empty text after their label; an absent result gives a single fixed line.
std::string getDebugInfo(const std::optional<QORWeChatMiniProgramParseResult>& result) {
    if (!result) return "ParseResult is null";
    std::string out = "WeChatMiniProgramLinkParser Debug Info:";
    out += "\nSuccess: ";
    out += result->isSuccess ? "true" : "false";
    out += "\nError: " + result->errorMessage.value_or("");
    out += "\nOriginal: " + result->originalUrl;
    out += "\nAction: " + result->action.value_or("");
    out += "\nMiniProgramId: " + result->miniProgramId.value_or("");
    out += "\nMiniProgramPath: " + result->miniProgramPath.value_or("");
    out += "\nOpenInWeChat: ";
    out += result->shouldOpenInWeChat ? "true" : "false";
    out += "\nParameters (" + std::to_string(result->parameters.size()) + "):";
    out += link_query::debugLines(result->parameters);
    return out;
}

// The result and the opener are moved into the task, which may outlive the caller's copies. The
// JSON argument is accepted but not used.
platform::Task<bool> handleWeChatMiniProgram(std::optional<QORWeChatMiniProgramParseResult> result,
                                             std::optional<platform::JsonObject>,
                                             std::shared_ptr<QORURLOpener> opener) {
    return platform::Task<bool>::run([result = std::move(result), opener = std::move(opener)] {
        if (!result || !result->isSuccess || !result->shouldOpenInWeChat || !opener) return false;
        const auto url = platform::URL::parse(result->originalUrl);
        if (!url) return false;
        // parseLink() reports a valid uclink as a success, yet it is not opened here, so false
        // from the task does not mean that the link was malformed.
        if (contains(text::lowercased(result->originalUrl), kUclink)) {
            QORLogger::shared().log(QORLogLevel::debug, "wechat uclink requires native WeChat SDK; direct open skipped",
                                    QORErrorModule::sdk, "wechatMiniProgram");
            return false;
        }
        // The link check comes first, so the opener is not even asked about a URL that fails it.
        if (!isOpenableDeepLink(*url) || !opener->canOpen(*url)) return false;
        return openAndWait(*opener, *url);
    });
}

// Parsing happens before the task is created, so the text behind `link` only has to live for the
// length of this call.
platform::Task<bool> handleWeChatMiniProgram(std::optional<std::string_view> link,
                                             std::optional<platform::JsonObject> data,
                                             std::shared_ptr<QORURLOpener> opener) {
    // An absent link parses to a failure, which opens nothing.
    return handleWeChatMiniProgram(std::optional<QORWeChatMiniProgramParseResult>(parseLink(link)), std::move(data),
                                   std::move(opener));
}

}  // namespace qor::QORWeChatMiniProgramLinkParser
