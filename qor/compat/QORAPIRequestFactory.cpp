/*
 * Flattens a parameter set into ordered name and text pairs, then writes them as a query, a JSON
 * object or an XML request. The three makers all start from normalizedPairs(), so a value has the
 * same text in each format before escaping. requestEntity() chooses between query and JSON by the
 * action's set and never picks XML. Nothing is kept between calls.
 */
#include "qor/compat/QORAPIRequestFactory.h"

#include "qor/compat/QORSDKAPI.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/url/PercentEncoding.h"

namespace qor::QORAPIRequestFactory {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The kind is checked before each accessor is dereferenced, so the optional holds a value there.
// Null becomes an empty text, 7 becomes "7", and arrays and objects become their JSON text, or an
// empty text if writing fails.
std::string textOf(const platform::JsonValue& value) {
    using Kind = platform::JsonValue::Kind;
    switch (value.kind()) {
        case Kind::null: return {};
        case Kind::boolean: return *value.asBool() ? "true" : "false";
        case Kind::integer: return std::to_string(*value.asInt64());
        case Kind::floating: return platform::text::doubleDescription(*value.rawDouble());
        case Kind::string: return *value.asString();
        case Kind::array:
        case Kind::object:
        case Kind::opaque: return value.write().value_or("");
    }
    return {};
}

std::string encodedQueryPart(std::string_view text) {
    const std::string encoded = platform::percentEncode(text, platform::URLCharacterSet::queryItem);
    std::string out;
    out.reserve(encoded.size());
    for (char c : encoded) {
        // A plus sign left by the encoder is escaped here, because form decoding reads it as a
        // blank: "a+b" becomes "a%2Bb". Percent sequences contain no plus sign, so nothing is
        // encoded twice.
        if (c == '+') {
            out += "%2B";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Takes an unsigned char because a plain char may be signed, and bytes from 0x80 up would then
// compare as negative. Those bytes are accepted without decoding the UTF-8 text.
bool isNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameCharacter(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

// Vectors keep their order and their duplicates. An absent set and a lone JsonValue match neither
// branch's types and give no pairs.
std::vector<std::pair<std::string, std::string>> normalizedPairs(const std::optional<QORAPIParams>& params) {
    if (!params) return {};
    return std::visit(
        [](const auto& held) -> Pairs {
            using T = std::decay_t<decltype(held)>;
            Pairs pairs;
            if constexpr (std::is_same_v<T, std::vector<std::pair<std::string, platform::JsonValue>>> ||
                          std::is_same_v<T, std::map<std::string, platform::JsonValue>>) {
                for (const auto& [name, value] : held) pairs.emplace_back(name, textOf(value));
            } else if constexpr (std::is_same_v<T, Pairs> || std::is_same_v<T, std::map<std::string, std::string>>) {
                pairs.assign(held.begin(), held.end());
            }
            return pairs;
        },
        *params);
}

std::string makeGetRequest(const std::optional<QORAPIParams>& params) {
    std::string query;
    for (const auto& [name, value] : normalizedPairs(params)) {
        // Each pair adds at least "=", so the query is empty only before the first pair, even if
        // that pair's name is empty.
        if (!query.empty()) query.push_back('&');
        query += encodedQueryPart(name);
        query.push_back('=');
        query += encodedQueryPart(value);
    }
    return query;
}

std::string makeJSONRequest(const std::optional<QORAPIParams>& params) {
    const Pairs pairs = normalizedPairs(params);
    if (pairs.empty()) return {};
    platform::JsonObject object;
    // Values are stored as text: a number 7 is written as "7" in quotes.
    for (const auto& [name, value] : pairs) object.set(name, platform::JsonValue(value));
    platform::JsonWriteOptions options;
    options.sortedKeys = true;
    options.escapeSlashes = true;
    return platform::JsonValue(std::move(object)).write(options).value_or("");
}

std::string makeXMLRequest(const std::optional<QORAPIParams>& params) {
    std::string attributes;
    std::string body;
    for (const auto& [name, value] : normalizedPairs(params)) {
        // Becomes an attribute of the request element instead of a child; if the name occurs
        // twice, the last value is used.
        if (name == "local_version") {
            attributes = " local_version=\"" + escapeXML(value) + "\"";
        } else if (name == "upgradeList") {
            body += "<products></products>";
        } else if (name == "appList") {
            body += "<apps></apps>";
        } else if (isXMLName(name)) {
            body += "<" + name + ">" + escapeXML(value) + "</" + name + ">";
        }
    }
    return "<request version=\"2\"" + attributes + ">" + body + "</request>";
}

// Reads the input once and appends to a separate text, so the ampersands of the entities it writes
// are not escaped again.
std::string escapeXML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// "a1" passes, while "1a" and an empty name do not.
bool isXMLName(std::string_view name) {
    if (name.empty() || !isNameStart(static_cast<unsigned char>(name.front()))) return false;
    for (char c : name) {
        if (!isNameCharacter(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The order decides for an action in more than one set: one in both the JSON and the POST set gets
// JSON. An empty text means a known action without pairs, unlike nullopt.
std::optional<std::string> requestEntity(QORSDKAPIAction action, const std::optional<QORAPIParams>& params) {
    if (QORSDKAPI::getActions().contains(action)) return makeGetRequest(params);
    if (QORSDKAPI::jsonActions().contains(action)) return makeJSONRequest(params);
    if (QORSDKAPI::postActions().contains(action)) return makeGetRequest(params);
    return std::nullopt;
}

}  // namespace qor::QORAPIRequestFactory
