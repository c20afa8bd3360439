// Internal: a URL taken apart to be read or rebuilt.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/url/URL.h"
#include "qor/platform/url/URLParts.h"

namespace qor::platform {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;  // absent for an item without "="

    bool operator==(const URLQueryItem&) const = default;
};

// A URL taken apart to be read or rebuilt. Getters without "percentEncoded" in their name give decoded text;
// setters take plain text and percent-encode what the component cannot hold (see URLCharacterSet).
class URLComponents {
public:
    URLComponents() = default;
    explicit URLComponents(const URL& url);
    // Strict, like URL::parse, and stricter: raw non-ASCII text does not parse here at all.
    static std::optional<URLComponents> parse(std::string_view text);

    std::optional<std::string> scheme() const { return parts_.scheme; }
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    std::string path() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    std::optional<std::string> percentEncodedUser() const { return parts_.user; }
    std::optional<std::string> percentEncodedPassword() const { return parts_.password; }
    std::optional<std::string> percentEncodedHost() const;
    const std::string& percentEncodedPath() const { return parts_.path; }
    std::optional<std::string> percentEncodedQuery() const { return parts_.query; }
    std::optional<std::string> percentEncodedFragment() const { return parts_.fragment; }

    // The query split at "&", each piece at its first "=", names and values percent-decoded ("+" stays "+").
    // Absent without a query; an empty piece is an item with an empty name and no value. A piece whose escapes
    // do not decode to UTF-8 is kept as written.
    std::optional<std::vector<URLQueryItem>> queryItems() const;

    // False (and nothing changes) for a scheme that is not ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
    bool setScheme(std::optional<std::string_view> scheme);
    void setUser(std::optional<std::string_view> user);
    void setPassword(std::optional<std::string_view> password);
    // A host with ":" is taken as an IPv6 address and bracketed.
    void setHost(std::optional<std::string_view> host);
    // False (and nothing changes) outside 0...65535.
    bool setPort(std::optional<int> port);
    void setPath(std::string_view path);
    void setQuery(std::optional<std::string_view> query);
    // Replaces the whole query; names and values are encoded with URLCharacterSet::queryItem, items joined
    // with "&" in the given order. An empty list gives an empty query ("?"), no list removes it.
    void setQueryItems(std::optional<std::vector<URLQueryItem>> items);
    void setFragment(std::optional<std::string_view> fragment);
    // False (and nothing changes) when the text is not a valid percent-encoded path or query.
    bool setPercentEncodedPath(std::string_view path);
    bool setPercentEncodedQuery(std::optional<std::string_view> query);

    // The URL these components describe; absent when they do not form one (a host with a path that does not
    // begin with "/", a path beginning with "//" without a host, a relative path with ":" in its first segment).
    std::optional<URL> url() const;
    // The text the components compose to, valid or not.
    std::string string() const { return detail::composeURL(normalized()); }

private:
    detail::URLParts normalized() const;

    detail::URLParts parts_;
};

}  // namespace qor::platform
