#include "qor/platform/http/HttpRequestChecks.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "qor/platform/http/HttpHeaders.h"
#include "qor/platform/http/HttpTestHostRouting.h"
#include "qor/platform/url/URL.h"

namespace qor::platform::detail {

namespace {

// One look-up per character: every request's method and header names pass through here.
constexpr std::array<bool, 256> kTokenChars = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool isTokenChar(unsigned char c) { return kTokenChars[c]; }

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isTokenChar(c); });
}

bool isSafeHeaderValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The scheme the text starts with, written as URLs write schemes (a letter, then letters, digits, "+", "-"
// or ".", then ":"); absent when the text does not start with one.
std::optional<std::string_view> leadingScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto scheme = url.substr(0, colon);
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(scheme.front())) return std::nullopt;
    for (char c : scheme) {
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return scheme;
}

// The origin of the usual URL, read without a full parse: "http" or "https", a host of letters, digits, dots and
// dashes (a dotted IPv4 address only in its plain form), an optional port, and printable ASCII after it. Absent
// for anything else (user info, IPv6, escapes, other numeric spellings), which takes the full road; for what it
// accepts, both parsers give this origin.
std::optional<std::string> plainOrigin(std::string_view url) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    bool https = false;
    if (url.size() > 7 && HttpHeaders::equalNames(url.substr(0, 7), "http://")) {
        url.remove_prefix(7);
    } else if (url.size() > 8 && HttpHeaders::equalNames(url.substr(0, 8), "https://")) {
        url.remove_prefix(8);
        https = true;
    } else {
        return std::nullopt;
    }
    if (!std::ranges::all_of(url, [](char c) { return c > 0x20 && c < 0x7f; })) return std::nullopt;
    // A plain loop: find_first_of would search the set once per character.
    const auto authorityEnd = std::ranges::find_if(url, [](char c) { return c == '/' || c == '?' || c == '#'; });
    const auto authority = url.substr(0, static_cast<std::size_t>(authorityEnd - url.begin()));
    const auto colon = authority.find(':');
    const auto host = authority.substr(0, colon);
    if (host.empty() || host.size() > 253) return std::nullopt;
    const auto hostChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    };
    if (!std::ranges::all_of(host, hostChar)) return std::nullopt;
    // Empty labels (a leading or trailing dot, "..") are left to the full parsers.
    if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos) return std::nullopt;
    // A last label that starts with a digit makes a numeric host, which parsers may rewrite ("127.1").
    const auto lastDot = host.rfind('.');
    const char lastLabelStart = host[lastDot == std::string_view::npos ? 0 : lastDot + 1];
    if (lastLabelStart >= '0' && lastLabelStart <= '9') {
        int labels = 0;
        for (std::size_t begin = 0; begin <= host.size(); ++labels) {
            const auto end = std::min(host.find('.', begin), host.size());
            const auto label = host.substr(begin, end - begin);
            int value = -1;
            const bool plain = !label.empty() && label.size() <= 3 && (label.size() == 1 || label.front() != '0') &&
                               std::ranges::all_of(label, [](char c) { return c >= '0' && c <= '9'; });
            if (plain) std::from_chars(label.data(), label.data() + label.size(), value);
            if (!plain || value > 255) return std::nullopt;
            begin = end + 1;
        }
        if (labels != 4) return std::nullopt;
    }
    int port = https ? 443 : 80;
    if (colon != std::string_view::npos) {
        const auto digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || digits.front() == '0') return std::nullopt;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ptr != digits.data() + digits.size() ||
            port > 65535) {
            return std::nullopt;
        }
    }
    // Written in one piece: one allocation, no growth.
    const std::string_view scheme = https ? "https://" : "http://";
    char portText[8];
    const auto portEnd = std::to_chars(portText, portText + sizeof portText, port).ptr;
    const auto portLength = static_cast<std::size_t>(portEnd - portText);
    std::string origin(scheme.size() + host.size() + 1 + portLength, ':');
    auto out = std::ranges::copy(scheme, origin.begin()).out;
    out = std::ranges::transform(host, out, lower).out;
    std::ranges::copy(std::string_view(portText, portLength), out + 1);
    return origin;
}

std::atomic<bool> loopbackOnlySetting{false};

bool isLoopbackOrigin(std::string_view origin) {
    const auto start = origin.find("://");
    if (start == std::string_view::npos) return false;
    const auto hostAndPort = origin.substr(start + 3);
    const auto host = hostAndPort.substr(0, hostAndPort.rfind(':'));
    if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") return true;
    // The test host connects to 127.0.0.1 whatever its name.
    int port = 0;
    const auto digits = hostAndPort.substr(hostAndPort.rfind(':') + 1);
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return testHostRoute(std::string(host), port).caPEM.has_value();
}

std::expected<std::string, URLError> requestOrigin(const HttpRequest& request);

std::expected<SharedOrigin, URLError> validateRequestShape(const HttpRequest& request) {
    const auto fail = [&](URLError::Code code, std::string detail = {}) {
        return std::unexpected(URLError::make(code, request.url, std::move(detail)));
    };
    if (!isToken(request.method)) return fail(URLError::Code::unknown, "invalid request method");
    for (const auto& [name, value] : request.headers.fields()) {
        if (!isToken(name)) return fail(URLError::Code::unknown, "invalid header field name");
        if (!isSafeHeaderValue(value))
            return fail(URLError::Code::unknown, "invalid value of header field " + std::string(name));
    }
    // The origin follows from the URL's text alone, and a thread sends to the same few addresses again and again:
    // an ad load alternates between two (the strategy and the ad request), so two are remembered.
    struct KnownOrigin {
        std::string url;
        SharedOrigin origin;
    };
    thread_local std::array<KnownOrigin, 2> known;
    thread_local std::size_t nextSlot = 0;
    for (const KnownOrigin& entry : known) {
        if (!entry.url.empty() && entry.url == request.url) return entry.origin;
    }
    auto origin = requestOrigin(request);
    if (!origin) return std::unexpected(std::move(origin.error()));
    KnownOrigin& slot = known[nextSlot];
    nextSlot = (nextSlot + 1) % known.size();
    slot.url = request.url;
    slot.origin = std::make_shared<const std::string>(std::move(*origin));
    return slot.origin;
}

std::expected<std::string, URLError> requestOrigin(const HttpRequest& request) {
    const auto fail = [&](URLError::Code code, std::string detail = {}) {
        return std::unexpected(URLError::make(code, request.url, std::move(detail)));
    };
    // A URL that names another scheme ("file:", "javascript:", "ftp:") is unsupported, whether or not it
    // would parse.
    const auto scheme = leadingScheme(request.url);
    if (scheme && !HttpHeaders::equalNames(*scheme, "http") && !HttpHeaders::equalNames(*scheme, "https")) {
        return fail(URLError::Code::unsupportedURL);
    }
    if (auto origin = plainOrigin(request.url)) return std::move(*origin);
    // The common URL, which our own reader takes (it is stricter than libcurl's), gives the origin without a
    // second parse by libcurl; anything else is left to libcurl, which the transfer will use.
    if (const auto url = URL::parse(request.url); url && scheme) {
        const auto host = url->host();
        if (host && !host->empty() && host->find(':') == std::string::npos) {
            const bool https = HttpHeaders::equalNames(*scheme, "https");
            std::string origin = std::string(https ? "https" : "http") + "://" + *host + ":" +
                                 std::to_string(url->port().value_or(https ? 443 : 80));
            for (char& c : origin) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            return origin;
        }
    }
    CURLU* parsed = curl_url();
    if (!parsed) return fail(URLError::Code::unknown, "out of memory");
    std::expected<std::string, URLError> result = fail(URLError::Code::badURL);
    if (curl_url_set(parsed, CURLUPART_URL, request.url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* schemeText = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        curl_url_get(parsed, CURLUPART_SCHEME, &schemeText, 0);
        const bool hasHost = curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        const std::string_view schemeView = schemeText ? schemeText : "";
        if (!HttpHeaders::equalNames(schemeView, "http") && !HttpHeaders::equalNames(schemeView, "https")) {
            result = fail(URLError::Code::unsupportedURL);
        } else if (hasHost) {
            std::string origin = std::string(schemeView) + "://" + host + ":" + (port ? port : "");
            for (char& c : origin) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            result = std::move(origin);
        }
        curl_free(schemeText);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return result;
}

}  // namespace

std::expected<SharedOrigin, URLError> validateRequest(const HttpRequest& request) {
    auto origin = validateRequestShape(request);
    if (origin && loopbackOnlySetting.load(std::memory_order_relaxed) && !isLoopbackOrigin(**origin)) {
        return std::unexpected(URLError::make(URLError::Code::cannotFindHost, request.url, "only loopback hosts"));
    }
    return origin;
}

void restrictToLoopback(bool loopbackOnly) { loopbackOnlySetting.store(loopbackOnly); }

bool restrictedToLoopback() { return loopbackOnlySetting.load(); }

bool isReservedRequestHeader(std::string_view name) {
    return HttpHeaders::equalNames(name, "Content-Length") || HttpHeaders::equalNames(name, "Transfer-Encoding") ||
           HttpHeaders::equalNames(name, "Expect");
}

std::optional<std::string> rewrittenWireURL(const std::string& url) {
    // Eight bytes at a time: nearly every URL is ASCII, and this runs for every transfer.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::uint64_t high = 0;
    std::size_t at = 0;
    for (; at + sizeof high <= url.size(); at += sizeof high) {
        std::uint64_t word = 0;
        std::memcpy(&word, url.data() + at, sizeof word);
        high |= word;
    }
    for (; at < url.size(); ++at) high |= static_cast<unsigned char>(url[at]);
    if ((high & kHighBits) == 0) return std::nullopt;
    const auto parsed = URL::parse(url);
    if (!parsed) return std::nullopt;
    return parsed->absoluteString();
}

}  // namespace qor::platform::detail
