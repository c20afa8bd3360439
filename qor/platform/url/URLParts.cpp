#include "qor/platform/url/URLParts.h"

#include <curl/curl.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "qor/platform/url/URLCharacters.h"

namespace qor::platform::detail {
namespace {

bool isAlpha(char c) { return hasURLClass(c, urlclass::alpha); }
bool isDigit(char c) { return hasURLClass(c, urlclass::digit); }
bool isHex(char c) { return hasURLClass(c, urlclass::hex); }

// Unreserved characters and sub-delimiters, the set user names are written with.
bool isUnreservedOrSubDelim(char c) { return hasURLClass(c, urlclass::regName); }

// The parts whose characters are checked, each as the class of what it holds as it stands.
enum class Part : std::uint16_t {
    userinfo = urlclass::userinfo,
    regName = urlclass::regName,
    path = urlclass::path,
    queryOrFragment = urlclass::queryOrFragment,
};

// Every character is allowed in the part or begins a complete "%HH".
bool isValidComponent(std::string_view text, Part part) {
    const auto allowed = static_cast<std::uint16_t>(part);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (hasURLClass(c, allowed)) continue;
        if (c != '%' || i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
        i += 2;
    }
    return true;
}

// A reference cut at its delimiters, each piece a view into the text and not yet checked.
struct ReferencePieces {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// The pieces of a reference, cut alike for the full parse and the outline. A ":" in the first segment either ends
// a scheme or makes the reference invalid (none).
std::optional<ReferencePieces> cutReference(std::string_view text) {
    ReferencePieces pieces;
    std::string_view rest = text;
    if (const auto end = findURLClass(rest, 0, urlclass::schemeEnd); end < rest.size() && rest[end] == ':') {
        const std::string_view scheme = rest.substr(0, end);
        if (!isValidScheme(scheme)) return std::nullopt;
        pieces.scheme = scheme;
        rest.remove_prefix(end + 1);
    }
    if (rest.starts_with("//")) {
        const auto end = findURLClass(rest, 2, urlclass::authorityEnd);
        pieces.authority = rest.substr(2, end - 2);
        rest.remove_prefix(end);
    }
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        pieces.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        pieces.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    pieces.path = rest;
    return pieces;
}

// Raw non-ASCII characters as their UTF-8 bytes in "%HH"; none for text that is not UTF-8.
std::optional<std::string> escapedNonASCII(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    const auto length = static_cast<std::int32_t>(text.size());
    std::string out;
    out.reserve(text.size() * 3);
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return std::nullopt;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        for (std::int32_t k = start; k < i; ++k) {
            const auto b = static_cast<std::uint8_t>(text[static_cast<std::size_t>(k)]);
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

// The component as it stands in the parts, or none when it is not valid for its part.
std::optional<std::string> checkedComponent(std::string_view text, Part part, NonASCII nonASCII) {
    std::optional<std::string> escaped;
    if (nonASCII == NonASCII::encode && hasNonASCII(text)) {
        escaped = escapedNonASCII(text);
        if (!escaped) return std::nullopt;
        text = *escaped;
    }
    if (!isValidComponent(text, part)) return std::nullopt;
    return escaped ? std::move(*escaped) : std::string(text);
}

// The ASCII form of an internationalised host name, mapped as browsers and the platform's URL type map it; none
// when IDNA refuses the name or maps it onto characters that would change what the authority says ("／", "％").
std::optional<std::string> asciiHostName(std::string_view host) {
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    if (!idna || host.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
        return std::nullopt;
    }
    std::string out(host.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length =
            uidna_nameToASCII_UTF8(idna, host.data(), static_cast<std::int32_t>(host.size()), out.data(),
                                   static_cast<std::int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || info.errors != 0 || length <= 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        for (char c : out) {
            if (!(isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_')) return std::nullopt;
        }
        return out;
    }
    return std::nullopt;
}

bool isValidIPLiteralBody(std::string_view body) {
    if (body.empty()) return false;
    for (char c : body) {
        if (!(isUnreservedOrSubDelim(c) || c == ':' || c == '%')) return false;
    }
    return true;
}

struct CurlURLDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> curlPart(CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// libcurl reads the authority: the host (IP literals checked, percent-escapes resolved) and the port range.
// A neutral scheme keeps curl's scheme-specific rules (file hosts, default ports) out of the check.
bool readAuthorityWithCurl(URLParts& parts, std::string_view authority) {
    std::unique_ptr<CURLU, CurlURLDeleter> handle(curl_url());
    if (!handle) return false;
    const std::string probe = "x-qor://" + std::string(authority) + "/";
    if (curl_url_set(handle.get(), CURLUPART_URL, probe.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return false;
    }
    auto host = curlPart(handle.get(), CURLUPART_HOST);
    if (!host || host->empty()) return false;
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
        *host = host->substr(1, host->size() - 2);
        if (auto zone = curlPart(handle.get(), CURLUPART_ZONEID)) *host += "%" + *zone;
    }
    parts.decodedHost = std::move(*host);
    if (auto port = curlPart(handle.get(), CURLUPART_PORT)) {
        int number = 0;
        for (char c : *port) number = number * 10 + (c - '0');
        parts.portNumber = number;
    }
    return true;
}

// Four decimal numbers of 0 to 255 without leading zeros, dot-separated: the form curl writes IPv4 addresses in.
bool isCanonicalIPv4(std::string_view host) {
    int parts = 0;
    std::size_t i = 0;
    while (i < host.size()) {
        const std::size_t start = i;
        int value = 0;
        while (i < host.size() && isDigit(host[i]) && i - start < 3) value = value * 10 + (host[i++] - '0');
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && host[start] == '0')) return false;
        if (++parts == 4) return i == host.size();
        if (i == host.size() || host[i] != '.') return false;
        ++i;
    }
    return false;
}

// A host name of letters, digits, dots and hyphens, or a canonical IPv4 address: what is read without libcurl. A
// host that could be an IPv4 address in one of the other forms curl normalises ("127.1", "0x7f.1") has only hex
// digits, "x" and dots, and is left to curl.
bool isPlainHost(std::string_view host) {
    bool namesAHost = false;
    for (char c : host) {
        if (!hasURLClass(c, urlclass::hostName)) return false;
        if (!hasURLClass(c, urlclass::numericHost)) namesAHost = true;
    }
    return namesAHost || isCanonicalIPv4(host);
}

// The number of a port of one to five digits, none above 65535; longer ones are left to curl.
std::optional<int> plainPortNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int number = 0;
    for (char c : digits) number = number * 10 + (c - '0');
    if (number > 65535) return std::nullopt;
    return number;
}

// The common authority, a plain host with an optional port, read without libcurl (which would cost more than the
// rest of the parse).
bool readPlainAuthority(URLParts& parts) {
    if (parts.user) return false;
    if (!isPlainHost(parts.host)) return false;
    if (parts.port && !parts.port->empty()) {
        parts.portNumber = plainPortNumber(*parts.port);
        if (!parts.portNumber) return false;
    }
    parts.decodedHost = parts.host;
    return true;
}

// Whether an authority of a plain host name or canonical IPv4 address, with or without a port of digits, is valid
// (as parseAuthority decides it); none for any other authority, which only the full parse answers.
std::optional<bool> plainAuthorityIsValid(std::string_view authority, bool& hasHost) {
    // The port is the digits after the last ":"; a ":" followed by anything else is not a plain authority.
    std::size_t hostEnd = authority.size();
    while (hostEnd > 0 && isDigit(authority[hostEnd - 1])) --hostEnd;
    std::string_view port;
    if (hostEnd > 0 && authority[hostEnd - 1] == ':') {
        port = authority.substr(hostEnd);
        --hostEnd;
    } else {
        hostEnd = authority.size();
    }
    const std::string_view host = authority.substr(0, hostEnd);
    hasHost = !host.empty();
    // "file:///x" has an empty authority; a port without a host makes no sense.
    if (host.empty()) return port.empty();
    if (!isPlainHost(host)) return std::nullopt;
    if (!port.empty() && !plainPortNumber(port)) return std::nullopt;
    return true;
}

bool parseAuthority(URLParts& parts, std::string_view authority, NonASCII nonASCII) {
    std::string_view hostPort = authority;
    std::string_view userinfoAt;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        userinfoAt = authority.substr(0, at + 1);
        const std::string_view userinfo = authority.substr(0, at);
        if (!isValidComponent(userinfo, Part::userinfo)) return false;
        hostPort = authority.substr(at + 1);
        if (const auto colon = userinfo.find(':'); colon != std::string_view::npos) {
            parts.user = std::string(userinfo.substr(0, colon));
            parts.password = std::string(userinfo.substr(colon + 1));
        } else {
            parts.user = std::string(userinfo);
        }
    }

    std::string_view host = hostPort;
    std::optional<std::string> asciiHost;
    std::optional<std::string_view> port;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        host = hostPort.substr(0, close + 1);
        const std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
        if (!isValidIPLiteralBody(host.substr(1, host.size() - 2))) return false;
    } else {
        if (const auto colon = hostPort.rfind(':'); colon != std::string_view::npos) {
            host = hostPort.substr(0, colon);
            port = hostPort.substr(colon + 1);
        }
        if (nonASCII == NonASCII::encode && hasNonASCII(host)) {
            asciiHost = asciiHostName(host);
            if (!asciiHost) return false;
            host = *asciiHost;
        }
        if (!isValidComponent(host, Part::regName)) return false;
    }
    if (port) {
        for (char c : *port) {
            if (!isDigit(c)) return false;
        }
        parts.port = std::string(*port);
    }
    parts.host = std::string(host);

    if (parts.host.empty()) {
        // "file:///tmp" has an empty authority; user or port without a host makes no sense.
        return !parts.user && !(parts.port && !parts.port->empty());
    }
    if (readPlainAuthority(parts)) return true;
    // Curl sees the authority with the host as it stands in the parts and without an empty port, which it would
    // read as the default.
    std::string forCurl = std::string(userinfoAt) + parts.host;
    if (parts.port && !parts.port->empty()) forCurl += ":" + *parts.port;
    return readAuthorityWithCurl(parts, forCurl);
}

}  // namespace

bool hasNonASCII(std::string_view text) {
    for (char c : text) {
        if (static_cast<std::uint8_t>(c) >= 0x80) return true;
    }
    return false;
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    for (char c : scheme) {
        if (!hasURLClass(c, urlclass::scheme)) return false;
    }
    return true;
}

std::optional<URLParts> parseURLParts(std::string_view text, NonASCII nonASCII) {
    if (text.empty()) return std::nullopt;
    const auto pieces = cutReference(text);
    if (!pieces) return std::nullopt;
    URLParts parts;
    if (pieces->scheme) parts.scheme = std::string(*pieces->scheme);
    if (pieces->authority) {
        parts.hasAuthority = true;
        if (!parseAuthority(parts, *pieces->authority, nonASCII)) return std::nullopt;
    }
    if (pieces->fragment) {
        parts.fragment = checkedComponent(*pieces->fragment, Part::queryOrFragment, nonASCII);
        if (!parts.fragment) return std::nullopt;
    }
    if (pieces->query) {
        parts.query = checkedComponent(*pieces->query, Part::queryOrFragment, nonASCII);
        if (!parts.query) return std::nullopt;
    }
    auto path = checkedComponent(pieces->path, Part::path, nonASCII);
    if (!path) return std::nullopt;
    parts.path = std::move(*path);
    return parts;
}

std::optional<URLOutline> outlineURL(std::string_view text, NonASCII nonASCII) {
    const auto parsedInFull = [&]() -> std::optional<URLOutline> {
        const auto parts = parseURLParts(text, nonASCII);
        if (!parts) return std::nullopt;
        URLOutline outline;
        if (parts->scheme) outline.scheme = text.substr(0, parts->scheme->size());
        outline.hasAuthority = parts->hasAuthority;
        outline.hasHost = !parts->host.empty();
        return outline;
    };
    // A piece refused here as it stands may still parse once its raw non-ASCII text is encoded. What is accepted
    // here is ASCII throughout: no byte outside ASCII is in any class.
    const auto refused = [&]() -> std::optional<URLOutline> {
        if (nonASCII == NonASCII::encode && hasNonASCII(text)) return parsedInFull();
        return std::nullopt;
    };
    if (text.empty()) return std::nullopt;
    const auto pieces = cutReference(text);
    if (!pieces) return std::nullopt;
    URLOutline outline;
    outline.scheme = pieces->scheme;
    if (pieces->authority) {
        outline.hasAuthority = true;
        const auto valid = plainAuthorityIsValid(*pieces->authority, outline.hasHost);
        if (!valid) return parsedInFull();
        if (!*valid) return std::nullopt;
    }
    if (pieces->fragment && !isValidComponent(*pieces->fragment, Part::queryOrFragment)) return refused();
    if (pieces->query && !isValidComponent(*pieces->query, Part::queryOrFragment)) return refused();
    if (!isValidComponent(pieces->path, Part::path)) return refused();
    return outline;
}

std::string composeURL(const URLParts& parts) {
    std::string out;
    if (parts.scheme) {
        out += *parts.scheme;
        out += ':';
    }
    if (parts.hasAuthority) {
        out += "//";
        if (parts.user) {
            out += *parts.user;
            if (parts.password) {
                out += ':';
                out += *parts.password;
            }
            out += '@';
        }
        out += parts.host;
        if (parts.port) {
            out += ':';
            out += *parts.port;
        }
    }
    out += parts.path;
    if (parts.query) {
        out += '?';
        out += *parts.query;
    }
    if (parts.fragment) {
        out += '#';
        out += *parts.fragment;
    }
    return out;
}

}  // namespace qor::platform::detail
