// Internal: the query and JSON texts of the older service interface's requests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qor/network/QORSDKAPIAction.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

// A parameter set of the older service interface, in the shapes hosts hand over: ordered pairs (values of any
// kind, null for an absent value, or texts) or maps (walked in ascending key order); any other value is no
// parameter set at all.
using QORAPIParams =
    std::variant<std::vector<std::pair<std::string, platform::JsonValue>>,
                 std::vector<std::pair<std::string, std::string>>, std::map<std::string, platform::JsonValue>,
                 std::map<std::string, std::string>, platform::JsonValue>;

// Turns a parameter set into the request text of an older service call.
namespace QORAPIRequestFactory {

// The query text for actions sent as GET, the JSON text for JSON actions; nothing for an action of no set.
std::optional<std::string> requestEntity(QORSDKAPIAction action, const std::optional<QORAPIParams>& params);

// "name=value" pairs joined with "&" in order, names and values percent-encoded ("&", "=", "+", blanks and
// non-ASCII text escaped). Empty for no pairs.
std::string makeGetRequest(const std::optional<QORAPIParams>& params);
// One compact JSON object with sorted keys and text values ("/" written "\/"); a later duplicate key wins.
// Empty for no pairs.
std::string makeJSONRequest(const std::optional<QORAPIParams>& params);
// <request version="2" local_version="…">…</request>: one element per pair with its value escaped, empty
// <products></products> and <apps></apps> for "upgradeList" and "appList". Keys that are not XML names are
// left out.
std::string makeXMLRequest(const std::optional<QORAPIParams>& params);

// The ordered (name, text) pairs of a parameter set; the three makers start from these.
std::vector<std::pair<std::string, std::string>> normalizedPairs(const std::optional<QORAPIParams>& params);
// "&", the double quote, the apostrophe, "<" and ">" as XML entities, in that order.
std::string escapeXML(std::string_view text);
// A name the XML grammar accepts for an element: a letter, "_" or ":" (or any non-ASCII character) first, then
// those, digits, "-" and ".".
bool isXMLName(std::string_view name);

}  // namespace QORAPIRequestFactory

}  // namespace qor
