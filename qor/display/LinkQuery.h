// Internal: query parameters of wake-up links, decoded repeatedly.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qor {

namespace platform {
class URLComponents;
}

// How the link helpers read the query of a link they were handed.
namespace link_query {

using Parameters = std::map<std::string, std::string>;

// One entry per query item that has a value ("name=value"), the value percent-decoded once by the components;
// items without "=" are skipped and a later item replaces an earlier one of the same name.
Parameters parameters(const platform::URLComponents& components);

// The text percent-decoded again, at most `passes` times, stopping at the first pass that fails (a broken escape)
// or changes nothing. Links nest encoded pages a few levels deep; the bound keeps a crafted text from being
// decoded without end.
std::string decodedRepeatedly(std::string_view text, int passes);

// "key = value" lines, two spaces in front, keys in ascending order, each after a line feed.
std::string debugLines(const Parameters& parameters);

}  // namespace link_query
}  // namespace qor
