// Parses arbitrary text as a WeChat mini-program link: only a recognised link can succeed, a failure carries one
// of the four messages, success and "open in WeChat" go together, a uclink success names its account, and
// parsing is repeatable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/display/QORWeChatMiniProgramLinkParser.h"
#include "qor/platform/text/Text.h"

using qor::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    namespace parser = qor::QORWeChatMiniProgramLinkParser;
    const qor::QORWeChatMiniProgramParseResult result = parser::parseLink(text);
    check(result == parser::parseLink(text));
    check(!parser::getDebugInfo(result).empty());
    check(result.isSuccess == result.shouldOpenInWeChat);
    check(result.isSuccess != result.errorMessage.has_value());

    const bool recognised = parser::isWeChatMiniProgramLink(text);
    if (!result.isSuccess) {
        const std::string& message = *result.errorMessage;
        check(message == "URL is empty" || message == "Not a WeChat mini program link" ||
              message == "uclink action is not wechat_mini_app" || message == "uclink is missing user_name");
        if (message == "URL is empty" || message == "Not a WeChat mini program link") {
            check(result.parameters.empty());
        }
        if (message == "Not a WeChat mini program link") check(!recognised);
        return 0;
    }
    check(recognised);
    check(result.originalUrl == qor::platform::text::trimmedView(text));
    if (qor::platform::text::lowercased(result.originalUrl).find("uclink") != std::string::npos) {
        // A uclink succeeds only with its action and account.
        check(result.action && qor::platform::text::equalsIgnoringCase(*result.action, "wechat_mini_app"));
        check(result.miniProgramId.has_value() && !result.miniProgramId->empty());
    }
    return 0;
}
