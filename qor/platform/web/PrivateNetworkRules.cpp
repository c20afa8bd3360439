#include "qor/platform/web/PrivateNetworkRules.h"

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

}  // namespace

const std::vector<std::string>& urlPatterns() {
    static const std::vector<std::string> patterns = [] {
        // A host pattern is followed by the port's colon or the path's slash: the engine's canonical URL of an
        // http(s) or ws(s) address always has one of them right after the host.
        const char* hosts[] = {
            R"(127\.[0-9.]+[:/])",                  // loopback
            R"(0\.[0-9.]+[:/])",                    // "this network", 0.0.0.0 among them
            R"(10\.[0-9.]+[:/])",                   // private
            R"(172\.1[6-9]\.[0-9.]+[:/])",          // private 172.16/12
            R"(172\.2[0-9]\.[0-9.]+[:/])",
            R"(172\.3[01]\.[0-9.]+[:/])",
            R"(192\.168\.[0-9.]+[:/])",             // private
            R"(169\.254\.[0-9.]+[:/])",             // link-local
            R"(100\.6[4-9]\.[0-9.]+[:/])",          // shared address space 100.64/10
            R"(100\.[7-9][0-9]\.[0-9.]+[:/])",
            R"(100\.1[01][0-9]\.[0-9.]+[:/])",
            R"(100\.12[0-7]\.[0-9.]+[:/])",
            R"(\[::)",                              // ::1, ::, ::ffff:a.b.c.d and the rest of ::/16
            R"(\[0:)",                              // the rest of 0::/16, written without "::"
            R"(\[64:ff9b:)",                        // NAT64: an IPv4 address behind a gateway
            R"(\[f[c-f][0-9a-f][0-9a-f]:)",         // unique-local fc00::/7, link- and site-local, multicast
            R"(([^/:]*\.)?localhost\.?[:/])",       // localhost and the names under it
            R"(ip6-localhost\.?[:/])",
            R"(ip6-loopback\.?[:/])",
        };
        std::vector<std::string> out;
        for (const char* host : hosts) out.push_back(std::string(kBeforeHost) + host);
        return out;
    }();
    return patterns;
}

std::string contentRuleList() {
    std::string json = "[";
    for (const std::string& pattern : urlPatterns()) {
        if (json.size() > 1) json += ",";
        json += R"({"trigger":{"url-filter":)" + jsonString(pattern) + R"(},"action":{"type":"block"}})";
    }
    return json + "]";
}

}  // namespace qor::platform::web::privateNetwork
