// Checks the safe-URL test on arbitrary text against libcurl's own reading of the URL, which is what the transport
// connects to: an accepted URL must be https with a host and no user information or fragment, its host as libcurl
// reads it (numeric forms spelled out, a trailing dot dropped) must be no loopback, local or internal name, no IPv6
// literal and no private or reserved IPv4 address, an address must be written the way libcurl prints it, and the
// URL must parse and re-parse to the same parts, which libcurl reads alike.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/network/SafeHTTPSURL.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/PercentEncoding.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/url/URLComponents.h"

using qor::fuzz::check;

namespace {

struct CurlURL {
    CURLU* handle = curl_url();
    ~CurlURL() { curl_url_cleanup(handle); }

    std::optional<std::string> get(CURLUPart part) const {
        char* value = nullptr;
        if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    }
};

std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Ranges that are not public unicast addresses: this network, private, shared, loopback, link-local, protocol
// assignments, documentation, benchmarking, multicast and reserved.
bool isPublicIPv4(std::uint32_t address) {
    struct Block {
        std::uint32_t base;
        int bits;
    };
    static constexpr Block blocks[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
        {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
        {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 3},
    };
    for (const Block& block : blocks) {
        const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.bits);
        if ((address & mask) == block.base) return false;
    }
    return true;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// `written` is the host as the URL spells it, percent-decoded: an address must be written the way libcurl prints it.
void checkHostIsPublic(std::string host, std::string written) {
    check(!host.empty() && host.front() != '[' && host.find(':') == std::string::npos);
    host = asciiLower(host);
    if (host.back() == '.') host.pop_back();
    check(host != "localhost" && !endsWith(host, ".localhost") && !endsWith(host, ".local") &&
          !endsWith(host, ".internal"));
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) {
        check(isPublicIPv4(ntohl(address.s_addr)));
        written = asciiLower(written);
        while (!written.empty() && written.back() == '.') written.pop_back();
        check(written == host);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!qor::isSafeHTTPSURL(text)) return 0;

    const std::string trimmed(qor::platform::text::trimmedView(text));
    check(!trimmed.empty() && trimmed.size() <= 4096);

    CurlURL curl;
    check(curl_url_set(curl.handle, CURLUPART_URL, trimmed.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK);
    check(asciiLower(curl.get(CURLUPART_SCHEME).value_or("")) == "https");
    check(!curl.get(CURLUPART_USER) && !curl.get(CURLUPART_PASSWORD) && !curl.get(CURLUPART_FRAGMENT));
    const auto host = curl.get(CURLUPART_HOST);
    check(host.has_value());

    const auto url = qor::platform::URL::parse(trimmed);
    check(url.has_value() && url->absoluteString() == trimmed);
    const auto parts = qor::platform::URLComponents::parse(trimmed);
    check(parts.has_value());
    const auto writtenHost = parts->percentEncodedHost();
    check(writtenHost.has_value());
    const auto decodedHost = qor::platform::percentDecode(*writtenHost);
    check(decodedHost.has_value());
    checkHostIsPublic(*host, *decodedHost);
    check(!parts->percentEncodedUser() && !parts->percentEncodedPassword() && !parts->percentEncodedFragment());
    check(parts->host() == url->host() && parts->port() == url->port());
    if (const auto port = curl.get(CURLUPART_PORT)) check(parts->port() == std::stoi(*port));
    const std::string path = parts->percentEncodedPath();
    check(curl.get(CURLUPART_PATH) == (path.empty() ? "/" : path));
    if (const auto query = parts->percentEncodedQuery(); query && !query->empty()) {
        check(curl.get(CURLUPART_QUERY) == *query);
    }

    const auto again = qor::platform::URLComponents::parse(parts->string());
    check(again.has_value());
    check(again->scheme() == parts->scheme() && again->host() == parts->host() && again->port() == parts->port() &&
          again->percentEncodedPath() == parts->percentEncodedPath() &&
          again->percentEncodedQuery() == parts->percentEncodedQuery() && !again->percentEncodedFragment());
    check(qor::isSafeHTTPSURL(parts->string()));
    return 0;
}
