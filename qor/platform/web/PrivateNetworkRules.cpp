#include "qor/platform/web/PrivateNetworkRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

namespace qor::platform::web::privateNetwork {

namespace {

// The scheme and any user information before the host.
constexpr const char* kBeforeHost = "^[^:]+://([^/]*@)?";

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The host as a pattern: only dots and brackets need a backslash in what parseAllowedHost lets through.
std::string hostPattern(const std::string& host) {
    std::string out;
    for (const char c : host) {
        if (c == '.' || c == '[' || c == ']') out += '\\';
        out += c;
    }
    return out;
}

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

bool isIPv6Character(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

}  // namespace

std::optional<AllowedHost> parseAllowedHost(std::string_view text) {
    AllowedHost out;
    std::string_view rest;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close < 3) return std::nullopt;
        const std::string_view inside = text.substr(1, close - 1);
        if (!std::ranges::all_of(inside, isIPv6Character)) return std::nullopt;
        out.host = std::string(text.substr(0, close + 1));
        rest = text.substr(close + 1);
    } else {
        const auto colon = text.find(':');
        out.host = std::string(text.substr(0, colon));
        if (out.host.empty() || !std::ranges::all_of(out.host, isNameCharacter)) return std::nullopt;
        rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.size() < 2 || rest.front() != ':') return std::nullopt;
        int port = 0;
        const auto digits = rest.substr(1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        const bool whole = error == std::errc{} && end == digits.data() + digits.size();
        if (!whole || port < 1 || port > 65535) return std::nullopt;
        out.port = port;
    }
    std::ranges::transform(out.host, out.host.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

const std::vector<std::string>& urlPatterns() {
    static const std::vector<std::string> patterns = [] {
        // A host pattern is followed by the port's colon or the path's slash: the engine's canonical URL of an
        // http(s) or ws(s) address always has one of them right after the host.
        const char* hosts[] = {
            R"(127\.[0-9.]+[:/])",          // loopback
            R"(0\.[0-9.]+[:/])",            // "this network", 0.0.0.0 among them
            R"(10\.[0-9.]+[:/])",           // private
            R"(172\.1[6-9]\.[0-9.]+[:/])",  // private 172.16/12
            R"(172\.2[0-9]\.[0-9.]+[:/])",
            R"(172\.3[01]\.[0-9.]+[:/])",
            R"(192\.168\.[0-9.]+[:/])",     // private
            R"(169\.254\.[0-9.]+[:/])",     // link-local
            R"(100\.6[4-9]\.[0-9.]+[:/])",  // shared address space 100.64/10
            R"(100\.[7-9][0-9]\.[0-9.]+[:/])",
            R"(100\.1[01][0-9]\.[0-9.]+[:/])",
            R"(100\.12[0-7]\.[0-9.]+[:/])",
            R"(\[::)",                         // ::1, ::, ::ffff:a.b.c.d and the rest of ::/16
            R"(\[0:)",                         // the rest of 0::/16, written without "::"
            R"(\[64:ff9b:)",                   // NAT64: an IPv4 address behind a gateway
            R"(\[f[c-f][0-9a-f][0-9a-f]:)",    // unique-local fc00::/7, link- and site-local, multicast
            R"(([^/:]*\.)?localhost\.?[:/])",  // localhost and the names under it
            R"(ip6-localhost\.?[:/])",
            R"(ip6-loopback\.?[:/])",
        };
        std::vector<std::string> out;
        for (const char* host : hosts) out.push_back(std::string(kBeforeHost) + host);
        return out;
    }();
    return patterns;
}

std::string contentRuleList(const std::vector<AllowedHost>& allowed) {
    std::string json = "[";
    const auto add = [&](const std::string& pattern, const char* action) {
        if (json.size() > 1) json += ",";
        json += R"({"trigger":{"url-filter":)" + jsonString(pattern) + R"(},"action":{"type":")" + action + R"("}})";
    };
    for (const std::string& pattern : urlPatterns()) add(pattern, "block");
    for (const AllowedHost& host : allowed) {
        const std::string after = host.port ? ":" + std::to_string(*host.port) + "/" : "[:/]";
        add(std::string(kBeforeHost) + hostPattern(host.host) + after, "ignore-previous-rules");
    }
    return json + "]";
}

bool refusesAddress(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        const std::uint32_t a = ntohl(v4.sin_addr.s_addr);
        const auto in = [a](std::uint32_t network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
        return in(0x00000000, 8)      // "this network"
               || in(0x0A000000, 8)   // private
               || in(0x64400000, 10)  // shared address space (carrier NAT)
               || in(0x7F000000, 8)   // loopback
               || in(0xA9FE0000, 16)  // link-local
               || in(0xAC100000, 12)  // private
               || in(0xC0000000, 24)  // protocol assignments (DS-Lite, NAT64 discovery)
               || in(0xC0A80000, 16)  // private
               || in(0xE0000000, 4)   // multicast
               || in(0xF0000000, 4);  // reserved, broadcast
    }
    if (address.sa_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        const std::uint8_t* b = v6.sin6_addr.s6_addr;
        // ::/16 holds loopback, unspecified, IPv4-mapped and IPv4-compatible addresses.
        if (b[0] == 0 && b[1] == 0) return true;
        static constexpr std::uint8_t nat64[] = {0x00, 0x64, 0xff, 0x9b};  // 64:ff9b::/96 and 64:ff9b:1::/48
        if (std::memcmp(b, nat64, sizeof nat64) == 0) return true;
        if (b[0] == 0x20 && b[1] == 0x02) return true;     // 6to4: an IPv4 address behind a relay
        return (b[0] & 0xfe) == 0xfc                       // unique-local
               || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80)  // link-local
               || (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0)  // site-local
               || b[0] == 0xff;                            // multicast
    }
    return true;
}

}  // namespace qor::platform::web::privateNetwork
