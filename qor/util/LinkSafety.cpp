#include "qor/util/LinkSafety.h"

#include <array>
#include <string_view>

#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"

namespace qor {

namespace {

bool hasWebScheme(const platform::URL& url) {
    const auto scheme = url.scheme();
    if (!scheme) return false;
    const std::string lower = platform::text::lowercased(*scheme);
    return lower == "http" || lower == "https";
}

}  // namespace

bool isOpenableWebLink(const platform::URL& url) {
    if (!hasWebScheme(url)) return false;
    const auto host = url.host();
    return host && !host->empty();
}

bool isOpenableDeepLink(const platform::URL& url) {
    static constexpr std::array<std::string_view, 11> kRefused = {
        "javascript", "data", "file", "about", "blob", "vbscript", "tel", "sms", "facetime", "mailto", "itms-services",
    };
    if (url.absoluteString().size() > kMaxDeepLinkLength) return false;
    const auto scheme = url.scheme();
    if (!scheme || scheme->empty()) return false;
    const std::string lower = platform::text::lowercased(*scheme);
    for (std::string_view refused : kRefused) {
        if (lower == refused) return false;
    }
    return true;
}

bool isOpenableLandingLink(const platform::URL& url) {
    return isOpenableDeepLink(url) && (!hasWebScheme(url) || isOpenableWebLink(url));
}

}  // namespace qor
