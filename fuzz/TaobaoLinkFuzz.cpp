// Parses arbitrary text as a Taobao wake-up link: a parse fails with one of its three messages and nothing else
// filled in, or succeeds on a "tbopen://" link with a target that is either the link itself or an http(s) page
// taken from "h5Url"; parsing is repeatable and the debug text is always written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/display/QORTaobaoLinkParser.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"

using qor::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    namespace parser = qor::QORTaobaoLinkParser;
    const qor::QORTaobaoLinkParseResult result = parser::parseLink(text);
    check(result == parser::parseLink(text));
    check(!parser::getDebugInfo(result).empty());

    if (!result.isSuccess) {
        check(result.errorMessage == "URL为空" || result.errorMessage == "不是有效的淘宝唤醒链接" ||
              result.errorMessage == "URI解析失败");
        check(!result.targetUrl && result.parameters.empty() && result.shouldOpenInApp);
        return 0;
    }
    check(parser::isTaobaoLink(text) && !result.errorMessage);
    check(result.originalUrl == qor::platform::text::trimmedView(text));
    check(result.targetUrl.has_value());
    if (result.shouldOpenInApp) {
        check(*result.targetUrl == result.originalUrl);
    } else {
        // The web page is the decoded "h5Url" parameter and nothing else.
        const auto page = result.parameters.find("h5Url");
        check(page != result.parameters.end() && page->second == *result.targetUrl);
        const auto url = qor::platform::URL::parse(*result.targetUrl);
        check(url && (url->scheme() == "http" || url->scheme() == "https"));
    }
    return 0;
}
