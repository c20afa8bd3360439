/*
 * Builds URL values from text and derives new ones by editing the path. A URL is made of its full
 * text and the parts parsed from it; the accessors read the parts and decode percent escapes on
 * the way out. The editing methods are const and work on the still-encoded path: a changed path
 * goes to withPath, which composes the text and parses it again so that text and parts agree. When
 * an edit does not apply, the result is a copy of the original.
 */
#include "qor/platform/url/URL.h"

#include <filesystem>

#include "qor/platform/url/PercentEncoding.h"

namespace qor::platform {
namespace {

// Percent-decoded when that works; text whose escapes name no UTF-8 stays as written.
std::string decodedOrRaw(std::string_view text) {
    if (auto decoded = percentDecode(text)) return std::move(*decoded);
    return std::string(text);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The path without one trailing "/" (unless it is only "/"), and whether there was one.
std::pair<std::string, bool> splitTrailingSlash(const std::string& path) {
    if (path.size() > 1 && path.back() == '/') return {path.substr(0, path.size() - 1), true};
    return {path, false};
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    auto parts = detail::parseURLParts(text, detail::NonASCII::encode);
    if (!parts) return std::nullopt;
    // Non-ASCII input is encoded in the parts, so the text is rebuilt from them to match; pure
    // ASCII input is kept exactly as given.
    if (detail::hasNonASCII(text)) {
        // Composed before the parts move: a call's arguments are evaluated in no fixed order.
        std::string composed = detail::composeURL(*parts);
        return URL(std::move(composed), std::move(*parts));
    }
    return URL(std::string(text), std::move(*parts));
}

std::optional<URLOutline> URL::outline(std::string_view text) {
    return detail::outlineURL(text, detail::NonASCII::encode);
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/') {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::current_path(ec);
        absolute = (ec ? std::filesystem::path("/") : base).string() + "/" + absolute;
    }
    // Encoding keeps "/" but escapes "?" and "#", so a file name holding them can't start a query
    // or fragment.
    std::string encoded = percentEncode(absolute, URLCharacterSet::path);
    if (isDirectory && encoded.back() != '/') encoded.push_back('/');
    // An encoded absolute path after "file://" always parses.
    return *parse("file://" + encoded);
}

std::optional<std::string> URL::host() const {
    if (!parts_.hasAuthority) return std::nullopt;
    if (parts_.decodedHost) return parts_.decodedHost;
    return decodedOrRaw(parts_.host);
}

std::optional<std::string> URL::user() const {
    if (!parts_.user) return std::nullopt;
    return decodedOrRaw(*parts_.user);
}

std::optional<std::string> URL::password() const {
    if (!parts_.password) return std::nullopt;
    return decodedOrRaw(*parts_.password);
}

// The trailing slash is removed before decoding, so an escaped one at the end survives: "/a%2F"
// gives "/a/", while "/a/" gives "/a".
std::string URL::path() const { return decodedOrRaw(splitTrailingSlash(parts_.path).first); }

bool URL::isFileURL() const { return parts_.scheme && equalsIgnoringCase(*parts_.scheme, "file"); }

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> out;
    const std::string& p = parts_.path;
    if (p.empty()) return out;
    if (p.front() == '/') out.emplace_back("/");
    std::size_t start = 0;
    while (start <= p.size()) {
        const auto slash = p.find('/', start);
        const std::size_t end = slash == std::string::npos ? p.size() : slash;
        // Empty segments are dropped, so "/a//b/" gives "/", "a" and "b". Splitting comes before
        // decoding, which keeps "a%2Fb" one component, "a/b".
        if (end > start) out.push_back(decodedOrRaw(std::string_view(p).substr(start, end - start)));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

std::string URL::lastPathComponent() const {
    auto components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const {
    const std::string last = lastPathComponent();
    const auto dot = last.rfind('.');
    // A leading or final dot marks no extension: ".profile" and "name." give none, while
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size() || last == "/") return {};
    return last.substr(dot + 1);
}

URL URL::withPath(std::string percentEncodedPath) const {
    detail::URLParts parts = parts_;
    parts.path = std::move(percentEncodedPath);
    std::string text = detail::composeURL(parts);
    // The new path may not fit the rest (a relative reference whose first segment gains a ":"); keep the URL
    // unchanged then.
    auto reparsed = detail::parseURLParts(text);
    if (!reparsed) return *this;
    return URL(std::move(text), std::move(*reparsed));
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    std::string path = parts_.path;
    // Adds a separator unless one is there. An empty path gets "/" only after an authority;
    // without one, a leading slash would turn a relative reference into an absolute path.
    if (path.empty() ? parts_.hasAuthority : path.back() != '/') path.push_back('/');
    path += percentEncode(component, URLCharacterSet::path);
    if (isDirectory && path.back() != '/') path.push_back('/');
    return withPath(std::move(path));
}

URL URL::deletingLastPathComponent() const {
    auto [path, hadSlash] = splitTrailingSlash(parts_.path);
    if (path.empty() || path == "/") return *this;
    const auto slash = path.rfind('/');
    // A single relative segment such as "a" has no parent to keep, so it becomes "./"; "/a/b/"
    // becomes "/a/" below.
    if (slash == std::string::npos) return withPath("./");
    return withPath(path.substr(0, slash + 1));
}

URL URL::appendingPathExtension(std::string_view extension) const {
    auto [path, hadSlash] = splitTrailingSlash(parts_.path);
    if (extension.empty() || path.empty() || path.back() == '/') return *this;
    // The extension goes before the trailing slash: "/a/b/" with "txt" becomes "/a/b.txt/".
    path += '.';
    path += percentEncode(extension, URLCharacterSet::path);
    if (hadSlash) path.push_back('/');
    return withPath(std::move(path));
}

URL URL::deletingPathExtension() const {
    auto [path, hadSlash] = splitTrailingSlash(parts_.path);
    const auto slash = path.rfind('/');
    const std::size_t lastStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    // The dot must lie inside the last segment and not begin it: "/a.b/c" has its last dot at 2
    // and lastStart 5, so it is unchanged.
    if (dot == std::string::npos || dot <= lastStart || dot + 1 == path.size()) return *this;
    path.erase(dot);
    if (hadSlash) path.push_back('/');
    return withPath(std::move(path));
}

}  // namespace qor::platform
