// Public: a parsed URL reference.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/url/URLParts.h"

namespace qor::platform {

using URLOutline = detail::URLOutline;

// A parsed URL reference (RFC 3986): absolute ("https://a.example/p?q#f", "tbopen://x", "mailto:a@b") or
// relative ("/p", "p?q"). Parsing is strict: text with blanks, controls, a "%" not followed by two hex digits or
// an authority libcurl refuses does not parse. Raw non-ASCII text, which ad servers send ("?kw=手机", "例え.jp"),
// is written as the platform's URL type writes it (detail::NonASCII::encode); any other text is kept exactly as
// given, so `absoluteString()` is stable as a key; the scheme keeps its case.
class URL {
public:
    static std::optional<URL> parse(std::string_view text);
    // The scheme, authority and host that parse(text) would give, read without making the URL (for checks that
    // need no more); none where parse gives none.
    static std::optional<URLOutline> outline(std::string_view text);

    // A file URL for a path. A relative path is taken from the current directory. Directories end in "/".
    static URL fileURL(std::string_view path, bool isDirectory = false);

    const std::string& absoluteString() const { return text_; }

    std::optional<std::string> scheme() const { return parts_.scheme; }
    // Percent-decoded; absent without an authority, empty for "file:///...". IP literals come without brackets.
    std::optional<std::string> host() const;
    std::optional<int> port() const { return parts_.portNumber; }
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;

    // The percent-decoded path without a trailing "/" (except for "/" itself).
    std::string path() const;
    const std::string& percentEncodedPath() const { return parts_.path; }
    // Query and fragment as written, still percent-encoded; read query items through URLComponents.
    std::optional<std::string> query() const { return parts_.query; }
    std::optional<std::string> fragment() const { return parts_.fragment; }

    bool isFileURL() const;
    bool hasDirectoryPath() const { return !parts_.path.empty() && parts_.path.back() == '/'; }

    // "/a/b/" gives "/", "a", "b"; components are percent-decoded.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    // Text after the last "." of the last component; empty when there is none, or the dot leads or ends it.
    std::string pathExtension() const;

    // The component is percent-encoded for a path ("/" inside it separates further components).
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingLastPathComponent() const;
    URL appendingPathExtension(std::string_view extension) const;
    URL deletingPathExtension() const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    friend class URLComponents;

    URL(std::string text, detail::URLParts parts) : text_(std::move(text)), parts_(std::move(parts)) {}
    URL withPath(std::string percentEncodedPath) const;

    std::string text_;
    detail::URLParts parts_;
};

}  // namespace qor::platform

template <>
struct std::hash<qor::platform::URL> {
    std::size_t operator()(const qor::platform::URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
