/*
 * Decides by scheme, host and length whether a link may be opened. Web links need http or https
 * and a host, deep links may have any scheme outside a refused list, and landing links combine
 * both rules.
 */
#include "qor/util/LinkSafety.h"

#include <array>
#include <string_view>

#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"

namespace qor {

namespace {

// Folds only the first text, so the second must already be lower-case: "HTTP" matches "http", but
// not the other way round.
bool equalsIgnoringASCIICase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// Schemes are ASCII, so no Unicode case mapping is needed.
bool isWebScheme(std::string_view scheme) {
    return equalsIgnoringASCIICase(scheme, "http") || equalsIgnoringASCIICase(scheme, "https");
}

bool hasWebScheme(const platform::URL& url) {
    const auto scheme = url.scheme();
    return scheme && isWebScheme(*scheme);
}

}  // namespace

bool isOpenableWebLink(const platform::URL& url) {
    if (!hasWebScheme(url)) return false;
    const auto host = url.host();
    return host && !host->empty();
}

bool isOpenableWebLink(std::string_view text) {
    const auto outline = platform::URL::outline(text);
    return outline && outline->scheme && isWebScheme(*outline->scheme) && outline->hasHost;
}

bool isOpenableDeepLink(const platform::URL& url) {
    static constexpr std::array<std::string_view, 11> kRefused = {
        "javascript", "data", "file", "about", "blob", "vbscript", "tel", "sms", "facetime", "mailto", "itms-services",
    };
    // A link of exactly the maximum length still passes.
    if (url.absoluteString().size() > kMaxDeepLinkLength) return false;
    const auto scheme = url.scheme();
    if (!scheme || scheme->empty()) return false;
    // The refused names are lower-case, so without this step "TEL" would get past "tel".
    const std::string lower = platform::text::lowercased(*scheme);
    for (std::string_view refused : kRefused) {
        if (lower == refused) return false;
    }
    return true;
}

bool isOpenableLandingLink(const platform::URL& url) {
    // The deep-link rule alone accepts http without a host; the second part turns that away while
    // leaving other schemes alone.
    return isOpenableDeepLink(url) && (!hasWebScheme(url) || isOpenableWebLink(url));
}

}  // namespace qor
