#include "qor/network/SafeHTTPSURL.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/PercentEncoding.h"
#include "qor/platform/url/URLComponents.h"

namespace qor {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::vector<std::string_view> splitDots(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(host.substr(start));
            return parts;
        }
        parts.push_back(host.substr(start, dot - start));
        start = dot + 1;
    }
}

// The four numbers of a host of four parts, each an optional sign and decimal digits up to 255.
std::optional<std::array<int, 4>> dottedQuad(std::string_view host) {
    const auto parts = splitDots(host);
    if (parts.size() != 4) return std::nullopt;
    std::array<int, 4> octets{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto value = parts[i].empty() ? std::nullopt : platform::text::parseInt64(parts[i]);
        if (!value || *value < 0 || *value > 255) return std::nullopt;
        octets[i] = static_cast<int>(*value);
    }
    return octets;
}

// Written the one way an address prints: no signs, no leading zeros.
bool isCanonicalQuad(std::string_view host, const std::array<int, 4>& octets) {
    return host == std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
                       std::to_string(octets[3]);
}

bool isPublicIPv4(int a, int b, int c) {
    if (a == 0 || a == 10 || a == 127 || a >= 224) return false;
    if (a == 100 && b >= 64 && b <= 127) return false;
    if (a == 169 && b == 254) return false;
    if (a == 172 && b >= 16 && b <= 31) return false;
    if (a == 192 && b == 168) return false;
    if (a == 198 && (b == 18 || b == 19)) return false;
    if (a == 192 && b == 0 && (c == 0 || c == 2)) return false;
    if (a == 198 && b == 51 && c == 100) return false;
    if (a == 203 && b == 0 && c == 113) return false;
    return true;
}

}  // namespace

bool isSafeHTTPSURL(std::string_view text) {
    const std::string_view trimmed = platform::text::trimmedView(text);
    if (trimmed.empty() || trimmed.size() > 4096) return false;
    auto components = platform::URLComponents::parse(trimmed);
    if (!components) return false;
    if (platform::text::lowercased(components->scheme().value_or("")) != "https") return false;
    if (components->percentEncodedUser() || components->percentEncodedPassword() ||
        components->percentEncodedFragment()) {
        return false;
    }
    // The host as written: the URL layer's decoded host spells IPv4 shorthands out ("1.2.3" as "1.2.0.3").
    const auto encodedHost = components->percentEncodedHost();
    if (!encodedHost) return false;
    const auto rawHost = platform::percentDecode(*encodedHost);
    if (!rawHost) return false;
    std::string host = platform::text::lowercased(*rawHost);
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.erase(0, 1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.pop_back();
    if (host.empty()) return false;
    // A trailing dot names the same host, fully qualified.
    std::string_view name = host;
    while (name.ends_with('.')) name.remove_suffix(1);
    if (name == "localhost" || endsWith(name, ".localhost") || endsWith(name, ".local") ||
        endsWith(name, ".internal")) {
        return false;
    }
    if (name.find(':') != std::string_view::npos) return false;
    // An address is accepted only as canonical dotted decimal. libcurl also reads hexadecimal, octal and shortened
    // numbers ("0x7f.1" and "0177.0.0.1" are 127.0.0.1), so whatever it reads as an address must be spelled so.
    if (const auto connected = components->host(); connected && dottedQuad(*connected) && *connected != name) {
        return false;
    }
    if (const auto octets = dottedQuad(name)) {
        return isCanonicalQuad(name, *octets) && isPublicIPv4((*octets)[0], (*octets)[1], (*octets)[2]);
    }
    for (char c : name) {
        if (c != '.' && (c < '0' || c > '9')) return true;
    }
    return false;
}

}  // namespace qor
