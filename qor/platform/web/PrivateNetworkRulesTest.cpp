#include "qor/platform/web/PrivateNetworkRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace qor::platform::web::privateNetwork {
namespace {

bool refused(const std::string& url) {
    static const std::vector<std::regex> rules = [] {
        std::vector<std::regex> out;
        for (const std::string& pattern : urlPatterns()) out.emplace_back(pattern, std::regex::ECMAScript | std::regex::icase);
        return out;
    }();
    return std::ranges::any_of(rules, [&](const std::regex& rule) { return std::regex_search(url, rule); });
}

// URLs as the engine writes them before it matches (numeric IPv4 forms already spelled out, IPv6 compressed).
TEST(PrivateNetworkRules, RefuseThisMachineAndPrivateNetworksAndNothingPublic) {
    const char* refusedURLs[] = {
        "https://127.0.0.1:8080/", "http://127.0.0.1/", "wss://127.0.0.1:9/socket", "https://127.255.255.254/x",
        "https://user:secret@127.0.0.1/", "https://0.0.0.0:80/", "https://10.0.0.1/", "https://10.255.1.2:443/",
        "https://172.16.0.1/", "https://172.24.3.4/", "https://172.31.255.255/", "https://192.168.1.1/",
        "https://169.254.169.254/latest/meta-data/", "https://100.64.0.1/", "https://100.127.255.255/",
        "https://[::1]:8080/", "https://[::]/", "https://[::ffff:7f00:1]/", "https://[::7f00:1]/",
        "https://[0:1::1]/", "https://[64:ff9b::a00:1]/", "https://[fc00::1]/", "https://[fd12:3456::1]/",
        "https://[fe80::1]/", "https://[fec0::1]/", "https://[ff02::1]/", "https://localhost:3000/",
        "https://localhost./", "https://LOCALHOST/", "https://api.localhost/", "https://ip6-localhost/",
        "https://ip6-loopback:80/",
    };
    for (const char* url : refusedURLs) EXPECT_TRUE(refused(url)) << url;

    const char* publicURLs[] = {
        "https://example.com/", "https://cdn.example.com:8443/a.png", "https://1.2.3.4/", "https://11.0.0.1/",
        "https://172.15.0.1/", "https://172.32.0.1/", "https://192.169.0.1/", "https://169.253.0.1/",
        "https://100.63.0.1/", "https://100.128.0.1/", "https://127.example.com/", "https://10.example.com/",
        "https://localhost.example.com/", "https://mylocalhost.com/", "https://[2001:db8::1]/",
        "https://[2606:4700::1111]:443/", "https://example.com/127.0.0.1/", "https://example.com/?to=http://10.0.0.1/",
        "https://example.com/#localhost:1", "https://shop.example/[::1]",
    };
    for (const char* url : publicURLs) EXPECT_FALSE(refused(url)) << url;
}

}  // namespace
}  // namespace qor::platform::web::privateNetwork
