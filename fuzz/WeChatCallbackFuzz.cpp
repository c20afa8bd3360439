// Reads arbitrary text as a WeChat callback URL and as a request command: the status always follows the error
// code (0 success, -1 error, -2 cancelled, anything else or none unknown), a code is only read from one of the
// known keys, a command is never blank, a request never has parameters, and nothing is ever verified.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzLoad.h"
#include "qor/display/QORWeChatCallbackHandler.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"

using qor::fuzz::check;

namespace {

using qor::QORWeChatCallbackResult;
using qor::QORWeChatCallbackStatus;
using qor::QORWeChatCallbackType;

// A missing command passes. A present one must equal its own trimmed view, so " pay" or a lone
// space fails, and the separate empty test is needed because an empty text equals its trimmed
// self.
void checkCommand(const QORWeChatCallbackResult& result) {
    if (result.command) {
        check(!result.command->empty() && qor::platform::text::trimmedView(*result.command) == *result.command);
    }
}

// Tells only that some parameter bears one of the four names, in any letter case ("ERRCODE"
// counts); its value is not looked at.
bool hasCodeKey(const QORWeChatCallbackResult& result) {
    for (const auto& [name, value] : result.parameters) {
        for (std::string_view key : {"errCode", "errorCode", "code", "resultCode"}) {
            if (qor::platform::text::equalsIgnoringCase(name, key)) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    // Checked while compiling, so a result type whose constant turns true stops the build rather
    // than a run.
    static_assert(!QORWeChatCallbackResult::verified);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    namespace handler = qor::QORWeChatCallbackHandler;

    // A failed parse is not an early return: the empty optional goes on to the handler, which must
    // then report no original URL and no parameters.
    const auto url = qor::platform::URL::parse(text);
    for (QORWeChatCallbackType type : {QORWeChatCallbackType::entry, QORWeChatCallbackType::pay}) {
        const QORWeChatCallbackResult result = handler::handleCallback(url, type);
        check(result.callbackType == type);
        check(result.originalURL.has_value() == url.has_value());
        if (url) check(*result.originalURL == url->absoluteString());
        if (!url) check(result.parameters.empty());
        // Holds one way only: a code needs a known key, but a known key may come without a code.
        if (result.errCode) check(hasCodeKey(result));
        switch (result.status) {
            // An empty optional never equals a number, so success without a code fails here, as do
            // the next two cases.
            case QORWeChatCallbackStatus::success: check(result.errCode == 0); break;
            case QORWeChatCallbackStatus::error: check(result.errCode == -1); break;
            case QORWeChatCallbackStatus::cancelled: check(result.errCode == -2); break;
            case QORWeChatCallbackStatus::unknown:
                check(!result.errCode || (*result.errCode != 0 && *result.errCode != -1 && *result.errCode != -2));
                break;
            // This status belongs to handleRequest alone, so a callback that yields it fails.
            case QORWeChatCallbackStatus::request: check(false); break;
        }
        checkCommand(result);
    }
    check(handler::handlePayCallback(url) == handler::handleCallback(url, QORWeChatCallbackType::pay));

    const QORWeChatCallbackResult request = handler::handleRequest(text, QORWeChatCallbackType::unknown);
    check(request.status == QORWeChatCallbackStatus::request);
    check(request.parameters.empty() && !request.errCode && !request.originalURL);
    checkCommand(request);
    // Whitespace-only input such as "  " must give no command, while " a " must give one.
    check(request.command.has_value() == !qor::platform::text::trimmedView(text).empty());
    return 0;
}
