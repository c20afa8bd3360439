#include "qor/network/ResponsePayload.h"

#include <string_view>

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Text.h"

namespace qor::AdResponseHandling {

bool isGzipContentEncoding(const std::map<std::string, std::string>& headers) {
    for (const auto& [name, value] : headers) {
        if (!platform::text::equalsIgnoringCase(name, "Content-Encoding")) continue;
        const std::string lowered = platform::text::lowercased(value);
        std::size_t start = 0;
        while (start <= lowered.size()) {
            const auto comma = lowered.find(',', start);
            const auto end = comma == std::string::npos ? lowered.size() : comma;
            if (platform::text::trimmedView(std::string_view(lowered).substr(start, end - start)) == "gzip") return true;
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
    if (index == bytes.size()) return false;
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
                if (c != '\n') line.push_back(c);
            }
            return line;
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!platform::text::isValidUtf8(text)) return std::nullopt;
    return std::string(text);
}

}  // namespace qor::AdResponseHandling
