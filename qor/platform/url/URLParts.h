// Public: a URL split into its percent-encoded parts, for the URL types.
#pragma once

// Internal to the URL types: a URL split into its percent-encoded parts.

#include <optional>
#include <string>
#include <string_view>

namespace qor::platform::detail {

struct URLParts {
    std::optional<std::string> scheme;    // as written, without ":"
    bool hasAuthority = false;            // "//" followed the scheme (or began a reference)
    std::optional<std::string> user;      // percent-encoded
    std::optional<std::string> password;  // percent-encoded
    std::string host;                     // percent-encoded, "[...]" kept for IP literals
    std::optional<std::string> port;      // the digits as written; may be empty ("http://a:/")
    std::string path;                     // percent-encoded
    std::optional<std::string> query;     // percent-encoded, without "?"
    std::optional<std::string> fragment;  // percent-encoded, without "#"

    // Filled by parsing: the host as libcurl reads it (percent-decoded, IP literals without brackets) and the
    // port number.
    std::optional<std::string> decodedHost;
    std::optional<int> portNumber;

    bool operator==(const URLParts&) const = default;
};

// What parsing does with raw non-ASCII characters: refuse them, or write them as URLs carry them (in path, query
// and fragment their UTF-8 bytes as "%HH", a host name in its ASCII form under IDNA, UTS #46 non-transitional).
// Elsewhere, and where the text is not UTF-8 or IDNA refuses the host, they are refused either way.
enum class NonASCII { refuse, encode };

// Splits and checks an RFC 3986 URI reference: absolute ("https://a/b?c#d", "tbopen://x", "mailto:a@b") or
// relative ("/a/b", "a/b?c"). Text with characters a URL cannot hold (blanks, controls, non-ASCII unless encoded,
// "<>\"{}|\\^`"), a "%" not followed by two hex digits, a bad scheme or an authority that libcurl refuses gives no
// value. Escapes already in the text are kept as written.
std::optional<URLParts> parseURLParts(std::string_view text, NonASCII nonASCII = NonASCII::refuse);

bool hasNonASCII(std::string_view text);

// What a check of a URL's kind reads, without the parts' strings: the scheme as written (a view into the text),
// and whether the reference has an authority and a host that is not empty.
struct URLOutline {
    std::optional<std::string_view> scheme;
    bool hasAuthority = false;
    bool hasHost = false;
};

// The outline of text that parseURLParts(text, nonASCII) accepts, and none where it refuses the text. The common
// URL (ASCII, a plain host name or IPv4 address) is read without allocating; any other is parsed in full.
std::optional<URLOutline> outlineURL(std::string_view text, NonASCII nonASCII = NonASCII::refuse);

// The text of the parts; parseURLParts(composeURL(p)) gives p back for parsed parts.
std::string composeURL(const URLParts& parts);

bool isValidScheme(std::string_view scheme);

}  // namespace qor::platform::detail
