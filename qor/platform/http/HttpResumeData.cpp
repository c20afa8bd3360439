/*
 * Turns the state of an interrupted download into compact JSON bytes and back, so that a later
 * call can ask the server for the rest. Encoding writes each value under a fixed key, and decoding
 * looks up those same keys, so the two must change together. Decoding takes the bytes as untrusted
 * input: it checks type and range before using a value, and one bad field refuses the whole
 * document.
 */
#include "qor/platform/http/HttpResumeData.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace qor::platform {

namespace {

// Decoding accepts this number alone, so raising it makes resume data encoded earlier unusable
// instead of misread.
constexpr int kVersion = 1;

// The name is later joined to the destination's folder, so a separator or ".." could lead out of
// it: "a.part" passes, "../a.part" does not.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

// The validators go into the If-Range header of the resumed request, where a line break could
// start another header. Empty text passes, since a server may have sent just one validator.
bool headerTextIsSafe(const std::string& text) {
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace

Bytes HttpResumeData::encode() const {
    nlohmann::json headerList = nlohmann::json::array();
    for (const auto& [name, value] : headers.fields())
        headerList.push_back(nlohmann::json::array({std::string(name), std::string(value)}));
    nlohmann::json doc = {
        {"version", kVersion},
        {"url", url},
        {"headers", headerList},
        {"timeout", timeoutSeconds},
        {"maxBytes", maxResponseBytes},
        {"followRedirects", followRedirects},
        {"partial", partialFileName},
        {"offset", offset},
        {"etag", entityTag},
        {"lastModified", lastModified},
    };
    // An absent limit leaves no key at all; decoding refuses a key that is present without a
    // number.
    if (resourceTimeoutSeconds) doc["resourceTimeout"] = *resourceTimeoutSeconds;
    // By default dump throws on invalid UTF-8; with replace, the bad bytes become U+FFFD and do
    // not come back as they were.
    return toBytes(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<HttpResumeData> HttpResumeData::decode(const Bytes& data) {
    // With exceptions off, malformed input gives a discarded value instead of a throw.
    const auto doc = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    // A whole number written as 5.0 counts as a float and is refused.
    const auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    const auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto number = [&](const char* key) -> std::optional<double> {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_number()) return std::nullopt;
        const double value = it->get<double>();
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    };

    // A missing version is an empty optional, which also compares unequal.
    if (integer("version") != kVersion) return std::nullopt;
    HttpResumeData out;
    auto url = text("url");
    auto partial = text("partial");
    auto offset = integer("offset");
    auto timeout = number("timeout");
    auto maxBytes = integer("maxBytes");
    auto etag = text("etag");
    auto lastModified = text("lastModified");
    auto follow = doc.find("followRedirects");
    auto headerList = doc.find("headers");
    if (!url || url->empty() || !partial || !isPlainFileName(*partial) || !offset || *offset < 0 || !timeout ||
        !maxBytes || *maxBytes < 0 || !etag || !lastModified || follow == doc.end() || !follow->is_boolean() ||
        headerList == doc.end() || !headerList->is_array()) {
        return std::nullopt;
    }
    if (!headerTextIsSafe(*etag) || !headerTextIsSafe(*lastModified)) return std::nullopt;
    // Matters where size_t has 32 bits: 4294967296 would be cut to 0 by the cast below.
    if (static_cast<std::uint64_t>(*maxBytes) > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    for (const auto& field : *headerList) {
        if (!field.is_array() || field.size() != 2 || !field[0].is_string() || !field[1].is_string()) {
            return std::nullopt;
        }
        out.headers.set(field[0].get<std::string>(), field[1].get<std::string>());
    }
    if (doc.contains("resourceTimeout")) {
        auto resource = number("resourceTimeout");
        if (!resource) return std::nullopt;
        out.resourceTimeoutSeconds = *resource;
    }
    out.url = std::move(*url);
    out.partialFileName = std::move(*partial);
    out.offset = *offset;
    out.timeoutSeconds = *timeout;
    out.maxResponseBytes = static_cast<std::size_t>(*maxBytes);
    out.followRedirects = follow->get<bool>();
    out.entityTag = std::move(*etag);
    out.lastModified = std::move(*lastModified);
    return out;
}

}  // namespace qor::platform
