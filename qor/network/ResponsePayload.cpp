/*
 * Inspects a response's headers and body: whether gzip is among the content encodings, whether the
 * bytes are a JSON object or array, and what text of them to log. The functions keep no state and
 * leave their input unchanged.
 */
#include "qor/network/ResponsePayload.h"

#include <string_view>

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Text.h"

namespace qor::AdResponseHandling {

bool isGzipContentEncoding(const platform::HttpHeaders& headers) {
    for (const auto& [name, value] : headers.fields()) {
        if (!platform::text::equalsIgnoringCase(name, "Content-Encoding")) continue;
        const std::string_view tokens = value;
        std::size_t start = 0;
        // For "br, gzip" the comma at 2 ends the first token, and the next starts at 3 and matches
        // once trimmed. The "<=" lets an empty value or a trailing comma yield one empty token,
        // which matches nothing.
        while (start <= tokens.size()) {
            const auto comma = tokens.find(',', start);
            const auto end = comma == std::string_view::npos ? tokens.size() : comma;
            const auto token = platform::text::trimmedView(tokens.substr(start, end - start));
            if (platform::text::equalsIgnoringCase(token, "gzip")) return true;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return false;
}

bool payloadLooksLikeJSON(const platform::Bytes& bytes) {
    std::size_t index = 0;
    while (index < bytes.size() &&
           (bytes[index] == ' ' || bytes[index] == '\n' || bytes[index] == '\r' || bytes[index] == '\t')) {
        ++index;
    }
    // An empty or blank body ends here, before the next line reads a byte.
    if (index == bytes.size()) return false;
    // Turns away plain text without parsing it, and also bare values such as 12, which are valid
    // JSON.
    if (bytes[index] != '{' && bytes[index] != '[') return false;
    return platform::JsonValue::parse(bytes).has_value();
}

std::optional<std::string> jsonStringForLog(const platform::Bytes& bytes) {
    auto parsed = platform::JsonValue::parse(bytes);
    if (parsed && (parsed->isObject() || parsed->isArray())) {
        platform::JsonWriteOptions options;
        options.prettyPrinted = true;
        options.escapeSlashes = true;
        if (auto text = parsed->write(options)) {
            std::string line;
            line.reserve(text->size());
            for (char c : *text) {
                // Drops only the line breaks of the layout, so indentation stays; breaks inside
                // JSON strings are written as escapes and survive.
                if (c != '\n') line.push_back(c);
            }
            return line;
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Bodies that are not a JSON object or array are returned unchanged, line breaks included, if
    // they are valid UTF-8.
    if (!platform::text::isValidUtf8(text)) return std::nullopt;
    return std::string(text);
}

}  // namespace qor::AdResponseHandling
