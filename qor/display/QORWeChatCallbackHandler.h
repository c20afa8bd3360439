// Internal: reads WeChat's callback URLs and requests.
#pragma once

#include <optional>
#include <string_view>

#include "qor/display/QORWeChatCallbackResult.h"

namespace qor {

namespace platform {
class URL;
}

// Reads the callbacks WeChat sends a host app (a URL that opens the app, or a request with a command) into a
// result and writes one log line about it. Nothing else happens: no report, no other part of the SDK is told,
// and nothing is verified (see QORWeChatCallbackResult). Any thread; never fails.
namespace QORWeChatCallbackHandler {

// The error code is looked up under "errCode", "errcode", "errorCode", "code", "resultCode" and the command
// under "type", "command", "cmd", each key exactly and then ignoring case; the first key that finds anything
// decides, even when its value is empty. errCode 0 is success, -1 error, -2 cancelled, anything else unknown.
QORWeChatCallbackResult handleCallback(const std::optional<platform::URL>& url, QORWeChatCallbackType callbackType);
QORWeChatCallbackResult handleEntryCallback(const std::optional<platform::URL>& url);
QORWeChatCallbackResult handlePayCallback(const std::optional<platform::URL>& url);

QORWeChatCallbackResult handleRequest(std::optional<std::string_view> command, QORWeChatCallbackType callbackType);

}  // namespace QORWeChatCallbackHandler
}  // namespace qor
