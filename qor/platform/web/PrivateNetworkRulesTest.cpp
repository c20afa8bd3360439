#include "qor/platform/web/PrivateNetworkRules.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace qor::platform::web::privateNetwork {
namespace {

bool refused(const std::string& url) {
    static const std::vector<std::regex> rules = [] {
        std::vector<std::regex> out;
        for (const std::string& pattern : urlPatterns())
            out.emplace_back(pattern, std::regex::ECMAScript | std::regex::icase);
        return out;
    }();
    return std::ranges::any_of(rules, [&](const std::regex& rule) { return std::regex_search(url, rule); });
}

// URLs as the engine writes them before it matches (numeric IPv4 forms already spelled out, IPv6 compressed).
TEST(PrivateNetworkRules, RefuseThisMachineAndPrivateNetworksAndNothingPublic) {
    const char* refusedURLs[] = {
        "https://127.0.0.1:8080/",
        "http://127.0.0.1/",
        "wss://127.0.0.1:9/socket",
        "https://127.255.255.254/x",
        "https://user:secret@127.0.0.1/",
        "https://0.0.0.0:80/",
        "https://10.0.0.1/",
        "https://10.255.1.2:443/",
        "https://172.16.0.1/",
        "https://172.24.3.4/",
        "https://172.31.255.255/",
        "https://192.168.1.1/",
        "https://169.254.169.254/latest/meta-data/",
        "https://100.64.0.1/",
        "https://100.127.255.255/",
        "https://[::1]:8080/",
        "https://[::]/",
        "https://[::ffff:7f00:1]/",
        "https://[::7f00:1]/",
        "https://[0:1::1]/",
        "https://[64:ff9b::a00:1]/",
        "https://[fc00::1]/",
        "https://[fd12:3456::1]/",
        "https://[fe80::1]/",
        "https://[fec0::1]/",
        "https://[ff02::1]/",
        "https://localhost:3000/",
        "https://localhost./",
        "https://LOCALHOST/",
        "https://api.localhost/",
        "https://ip6-localhost/",
        "https://ip6-loopback:80/",
    };
    for (const char* url : refusedURLs) EXPECT_TRUE(refused(url)) << url;

    const char* publicURLs[] = {
        "https://example.com/",
        "https://cdn.example.com:8443/a.png",
        "https://1.2.3.4/",
        "https://11.0.0.1/",
        "https://172.15.0.1/",
        "https://172.32.0.1/",
        "https://192.169.0.1/",
        "https://169.253.0.1/",
        "https://100.63.0.1/",
        "https://100.128.0.1/",
        "https://127.example.com/",
        "https://10.example.com/",
        "https://localhost.example.com/",
        "https://mylocalhost.com/",
        "https://[2001:db8::1]/",
        "https://[2606:4700::1111]:443/",
        "https://example.com/127.0.0.1/",
        "https://example.com/?to=http://10.0.0.1/",
        "https://example.com/#localhost:1",
        "https://shop.example/[::1]",
    };
    for (const char* url : publicURLs) EXPECT_FALSE(refused(url)) << url;
}

// The allowed hosts' rules lift the blocking rules for their URLs alone (the engine's ignore-previous-rules).
TEST(PrivateNetworkRules, AnAllowedHostIsLetThroughAndNothingElse) {
    const std::vector<AllowedHost> allowed = {*parseAllowedHost("127.0.0.1:8080"), *parseAllowedHost("[::1]"),
                                              *parseAllowedHost("Media.QOR.test")};
    const std::string rules = contentRuleList(allowed);
    std::vector<std::regex> exceptions;
    for (std::size_t at = 0; (at = rules.find("\"url-filter\":\"", at)) != std::string::npos;) {
        at += 14;
        const std::size_t end = rules.find("\"}", at);
        const std::string pattern = rules.substr(at, end - at);
        if (rules.compare(end, 45, "\"},\"action\":{\"type\":\"ignore-previous-rules\"}}") == 0) {
            std::string unescaped;
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == '\\') ++i;
                unescaped += pattern[i];
            }
            exceptions.emplace_back(unescaped, std::regex::ECMAScript | std::regex::icase);
        }
    }
    ASSERT_EQ(exceptions.size(), 3u);
    const auto lifted = [&](const std::string& url) {
        return std::ranges::any_of(exceptions, [&](const std::regex& rule) { return std::regex_search(url, rule); });
    };
    for (const char* url : {"http://127.0.0.1:8080/", "ws://127.0.0.1:8080/socket", "http://[::1]:9/", "http://[::1]/",
                            "https://media.qor.test/a.png", "https://media.qor.test:8443/a.png"}) {
        EXPECT_TRUE(refused(url) || std::string(url).find("media") != std::string::npos) << url;
        EXPECT_TRUE(lifted(url)) << url;
    }
    for (const char* url : {"http://127.0.0.1:8081/", "http://127.0.0.1:80801/", "http://127.0.0.1/", "http://[::2]/",
                            "https://media.qor.test.evil.example/", "https://xmedia.qor.test/",
                            "https://example.com/?u=http://127.0.0.1:8080/"}) {
        EXPECT_FALSE(lifted(url)) << url;
    }
}

TEST(PrivateNetworkRules, AllowedHostsAreAHostAndAnOptionalPort) {
    const struct {
        const char* text;
        std::optional<AllowedHost> parsed;
    } cases[] = {
        {"127.0.0.1:8080", AllowedHost{"127.0.0.1", 8080}},
        {"Media.QOR.test", AllowedHost{"media.qor.test", std::nullopt}},
        {"[::1]:443", AllowedHost{"[::1]", 443}},
        {"[::1]", AllowedHost{"[::1]", std::nullopt}},
        {"", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:80x", std::nullopt},
        {"user@host", std::nullopt},
        {"host/path", std::nullopt},
        {"*.example", std::nullopt},
        {"[::1", std::nullopt},
        {"[zz::1]", std::nullopt},
        {"[::1]x", std::nullopt},
        {"a(b|c)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseAllowedHost(c.text), c.parsed) << c.text;
}

bool refusesText(const char* text) {
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
    } else {
        EXPECT_EQ(::inet_pton(AF_INET6, text, &v6->sin6_addr), 1) << text;
        v6->sin6_family = AF_INET6;
    }
    return refusesAddress(reinterpret_cast<const sockaddr&>(storage));
}

TEST(PrivateNetworkRules, ConnectionsToThisMachineAndPrivateNetworksAreRefusedByAddress) {
    for (const char* address : {"127.0.0.1",
                                "127.255.255.254",
                                "0.0.0.0",
                                "0.1.2.3",
                                "10.0.0.1",
                                "10.255.255.255",
                                "100.64.0.1",
                                "100.127.255.255",
                                "169.254.169.254",
                                "172.16.0.1",
                                "172.31.255.255",
                                "192.0.0.8",
                                "192.168.0.1",
                                "192.168.255.255",
                                "224.0.0.1",
                                "239.255.255.250",
                                "240.0.0.1",
                                "255.255.255.255",
                                "::1",
                                "::",
                                "::ffff:127.0.0.1",
                                "::ffff:8.8.8.8",
                                "::127.0.0.1",
                                "64:ff9b::a00:1",
                                "64:ff9b:1::1",
                                "2002:c0a8:101::1",
                                "fc00::1",
                                "fd12:3456::1",
                                "fe80::1",
                                "febf::1",
                                "fec0::1",
                                "ff02::1"}) {
        EXPECT_TRUE(refusesText(address)) << address;
    }
    for (const char* address :
         {"1.1.1.1", "8.8.8.8", "9.255.255.255", "11.0.0.1", "100.63.255.255", "100.128.0.0", "169.253.255.255",
          "172.15.255.255", "172.32.0.0", "192.0.2.1", "192.167.255.255", "192.169.0.0", "198.18.0.2",
          "223.255.255.255", "2001:db8::1", "2606:4700::1111", "2a00:1450::1"}) {
        EXPECT_FALSE(refusesText(address)) << address;
    }
    sockaddr local{};
    local.sa_family = AF_UNIX;
    EXPECT_TRUE(refusesAddress(local));
}

}  // namespace
}  // namespace qor::platform::web::privateNetwork
