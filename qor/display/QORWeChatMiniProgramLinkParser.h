// Internal: reads and opens WeChat mini-program links.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/display/QORWeChatMiniProgramParseResult.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Task.h"

namespace qor {

class QORURLOpener;

// WeChat mini-program links: business deep links ("weixin://dl/business"), "wxp://" links, links that mention
// "weixinminiprogram", and "uclink" links that carry "action=wechat_mini_app" and the account in "user_name".
// Parsing is pure and runs on any thread; it never fails other than by a result whose errorMessage is one of
// "URL is empty", "Not a WeChat mini program link", "uclink action is not wechat_mini_app" and
// "uclink is missing user_name".
namespace QORWeChatMiniProgramLinkParser {

// Substring tests on the trimmed, lower-cased text.
bool isWeChatMiniProgramLink(std::optional<std::string_view> link);

// Parameter values are percent-decoded up to three more times after the components' own decoding.
QORWeChatMiniProgramParseResult parseLink(std::optional<std::string_view> link);

std::string getDebugInfo(const std::optional<QORWeChatMiniProgramParseResult>& result);

// Opens the link itself through the opener when the parse succeeded and the opener can open it; answers whether
// it was opened. A uclink link is never opened (only WeChat's own SDK can) and neither is a link in a scheme the
// SDK never opens. `data` is accepted for callers that have it and is not used. Runs on the worker pool from its
// start.
platform::Task<bool> handleWeChatMiniProgram(std::optional<QORWeChatMiniProgramParseResult> result,
                                             std::optional<platform::JsonObject> data,
                                             std::shared_ptr<QORURLOpener> opener);
platform::Task<bool> handleWeChatMiniProgram(std::optional<std::string_view> link,
                                             std::optional<platform::JsonObject> data,
                                             std::shared_ptr<QORURLOpener> opener);

}  // namespace QORWeChatMiniProgramLinkParser
}  // namespace qor
