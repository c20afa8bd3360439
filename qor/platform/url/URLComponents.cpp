#include "qor/platform/url/URLComponents.h"

#include "qor/platform/url/PercentEncoding.h"

namespace qor::platform {
namespace {

std::string decodedComponentOrRaw(std::string_view text) {
    if (auto decoded = percentDecode(text)) return std::move(*decoded);
    return std::string(text);
}

bool isValidPercentEncoded(std::string_view text, bool allowQueryCharacters) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            auto hex = [](char h) {
                return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
            };
            if (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        // ";" is valid in a path even though the path setter escapes it.
        const bool ok = isAllowedInURL(c, URLCharacterSet::query) && (allowQueryCharacters || c != '?');
        if (!ok) return false;
    }
    return true;
}

}  // namespace

URLComponents::URLComponents(const URL& url) : parts_(url.parts_) {}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    auto parts = detail::parseURLParts(text);
    if (!parts) return std::nullopt;
    URLComponents out;
    out.parts_ = std::move(*parts);
    return out;
}

std::optional<std::string> URLComponents::user() const {
    if (!parts_.user) return std::nullopt;
    return decodedComponentOrRaw(*parts_.user);
}

std::optional<std::string> URLComponents::password() const {
    if (!parts_.password) return std::nullopt;
    return decodedComponentOrRaw(*parts_.password);
}

std::optional<std::string> URLComponents::percentEncodedHost() const {
    if (!parts_.hasAuthority) return std::nullopt;
    return parts_.host;
}

std::optional<std::string> URLComponents::host() const {
    if (!parts_.hasAuthority) return std::nullopt;
    if (parts_.decodedHost) return parts_.decodedHost;
    std::string_view raw = parts_.host;
    if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']') raw = raw.substr(1, raw.size() - 2);
    return decodedComponentOrRaw(raw);
}

std::optional<int> URLComponents::port() const {
    if (parts_.portNumber) return parts_.portNumber;
    if (!parts_.port || parts_.port->empty()) return std::nullopt;
    long value = 0;
    for (char c : *parts_.port) {
        value = value * 10 + (c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string URLComponents::path() const { return decodedComponentOrRaw(parts_.path); }

std::optional<std::string> URLComponents::query() const {
    if (!parts_.query) return std::nullopt;
    return decodedComponentOrRaw(*parts_.query);
}

std::optional<std::string> URLComponents::fragment() const {
    if (!parts_.fragment) return std::nullopt;
    return decodedComponentOrRaw(*parts_.fragment);
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!parts_.query) return std::nullopt;
    std::vector<URLQueryItem> items;
    const std::string_view query = *parts_.query;
    if (query.empty()) return items;
    std::size_t start = 0;
    while (true) {
        const auto amp = query.find('&', start);
        const std::string_view piece = query.substr(start, amp == std::string_view::npos ? query.npos : amp - start);
        URLQueryItem item;
        if (const auto eq = piece.find('='); eq != std::string_view::npos) {
            item.name = decodedComponentOrRaw(piece.substr(0, eq));
            item.value = decodedComponentOrRaw(piece.substr(eq + 1));
        } else {
            item.name = decodedComponentOrRaw(piece);
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return items;
}

bool URLComponents::setScheme(std::optional<std::string_view> scheme) {
    if (scheme && !detail::isValidScheme(*scheme)) return false;
    parts_.scheme = scheme ? std::optional<std::string>(std::string(*scheme)) : std::nullopt;
    return true;
}

void URLComponents::setUser(std::optional<std::string_view> user) {
    parts_.user = user ? std::optional<std::string>(percentEncode(*user, URLCharacterSet::user)) : std::nullopt;
}

void URLComponents::setPassword(std::optional<std::string_view> password) {
    parts_.password =
        password ? std::optional<std::string>(percentEncode(*password, URLCharacterSet::password)) : std::nullopt;
}

void URLComponents::setHost(std::optional<std::string_view> host) {
    parts_.decodedHost.reset();
    if (!host) {
        parts_.host.clear();
        parts_.hasAuthority = parts_.user || parts_.password || parts_.port;
        return;
    }
    parts_.hasAuthority = true;
    if (host->find(':') != std::string_view::npos && !host->starts_with("[")) {
        parts_.host = "[" + percentEncode(*host, URLCharacterSet::host) + "]";
    } else {
        parts_.host = percentEncode(*host, URLCharacterSet::host);
    }
}

bool URLComponents::setPort(std::optional<int> port) {
    if (port && (*port < 0 || *port > 65535)) return false;
    parts_.portNumber = port;
    parts_.port = port ? std::optional<std::string>(std::to_string(*port)) : std::nullopt;
    if (port) parts_.hasAuthority = true;
    return true;
}

void URLComponents::setPath(std::string_view path) { parts_.path = percentEncode(path, URLCharacterSet::path); }

void URLComponents::setQuery(std::optional<std::string_view> query) {
    parts_.query = query ? std::optional<std::string>(percentEncode(*query, URLCharacterSet::query)) : std::nullopt;
}

void URLComponents::setQueryItems(std::optional<std::vector<URLQueryItem>> items) {
    if (!items) {
        parts_.query.reset();
        return;
    }
    std::string query;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const URLQueryItem& item = (*items)[i];
        if (i > 0) query.push_back('&');
        query += percentEncode(item.name, URLCharacterSet::queryItem);
        if (item.value) {
            query.push_back('=');
            query += percentEncode(*item.value, URLCharacterSet::queryItem);
        }
    }
    parts_.query = std::move(query);
}

void URLComponents::setFragment(std::optional<std::string_view> fragment) {
    parts_.fragment =
        fragment ? std::optional<std::string>(percentEncode(*fragment, URLCharacterSet::fragment)) : std::nullopt;
}

bool URLComponents::setPercentEncodedPath(std::string_view path) {
    if (!isValidPercentEncoded(path, false)) return false;
    parts_.path = std::string(path);
    return true;
}

bool URLComponents::setPercentEncodedQuery(std::optional<std::string_view> query) {
    if (query && !isValidPercentEncoded(*query, true)) return false;
    parts_.query = query ? std::optional<std::string>(std::string(*query)) : std::nullopt;
    return true;
}

detail::URLParts URLComponents::normalized() const {
    detail::URLParts parts = parts_;
    // A user, password or port needs an authority to live in.
    if (parts.user || parts.password || parts.port) parts.hasAuthority = true;
    if (parts.password && !parts.user) parts.user = "";
    return parts;
}

std::optional<URL> URLComponents::url() const {
    const detail::URLParts parts = normalized();
    if (parts.hasAuthority && !parts.path.empty() && parts.path.front() != '/') return std::nullopt;
    if (!parts.hasAuthority && parts.path.starts_with("//")) return std::nullopt;
    auto url = URL::parse(detail::composeURL(parts));
    if (!url) return std::nullopt;
    // The text must read back as the same parts: a relative path whose first segment holds ":" would
    // otherwise come back as a scheme.
    const detail::URLParts& back = url->parts_;
    if (back.scheme != parts.scheme || back.hasAuthority != parts.hasAuthority || back.path != parts.path ||
        back.query != parts.query || back.fragment != parts.fragment) {
        return std::nullopt;
    }
    return url;
}

}  // namespace qor::platform
