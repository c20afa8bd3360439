// Internal: whether a URL is an https URL to a public host.
#pragma once

#include <string_view>

namespace qor {

// Whether a URL text is an https URL to a public host: no user, password or fragment; no localhost, ".local",
// ".localhost" or ".internal" host (a trailing dot changes nothing); no IPv6 literal; an IPv4 host only in
// canonical dotted decimal and public (the hexadecimal, octal and shortened forms the transport also reads are
// refused); a host of only digits and dots that is no address is refused. Pure; callable from any thread.
bool isSafeHTTPSURL(std::string_view text);

}  // namespace qor
