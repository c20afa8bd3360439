// Internal: percent-encoding of URL components.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor::platform {

// Which URL component a text is encoded for. Each set lists the ASCII characters left as they are; every other
// byte (including every byte of a non-ASCII character) becomes "%" and two upper-case hex digits.
//
//   user, password  unreserved and "!$&'()*+,;="
//   host            those plus ":[]"
//   path            unreserved and "!$&'()*+,/:=@"          (";" and "?" are escaped)
//   query, fragment unreserved and "!$&'()*+,;=:@/?"
//   queryItem       the query set without "&" and "="     ("+", "/" and "?" stay as they are)
//
// The query-item set is what names and values of query items are written with: "&", "=", "#", "%", blanks and
// non-ASCII text are escaped, while "+" is not, so a server that reads "+" as a blank needs the caller to
// escape it first.
enum class URLCharacterSet { user, password, host, path, query, fragment, queryItem };

bool isAllowedInURL(char c, URLCharacterSet set);

std::string percentEncode(std::string_view text, URLCharacterSet allowed);

// Replaces every "%" and two hex digits by the byte they name. Fails (no value) when a "%" is not followed by
// two hex digits, or when the decoded bytes are not valid UTF-8. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace qor::platform
