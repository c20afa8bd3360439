/*
 * Reads a link's query into a sorted map, decodes nested percent-encoding in bounded passes and
 * formats such a map as text, all without shared state.
 */
#include "qor/display/LinkQuery.h"

#include "qor/platform/url/PercentEncoding.h"
#include "qor/platform/url/URLComponents.h"

namespace qor::link_query {

Parameters parameters(const platform::URLComponents& components) {
    Parameters out;
    const auto items = components.queryItems();
    if (!items) return out;
    for (const platform::URLQueryItem& item : *items) {
        if (item.value) out.insert_or_assign(item.name, *item.value);
    }
    return out;
}

std::string decodedRepeatedly(std::string_view text, int passes) {
    std::string current(text);
    for (int pass = 0; pass < passes; ++pass) {
        auto decoded = platform::percentDecode(current);
        // "%2525" becomes "%25", then "%"; a third pass fails on the lone "%", so "%" is returned.
        // With `passes` at 0 or below the text comes back unchanged.
        if (!decoded || *decoded == current) break;
        current = std::move(*decoded);
    }
    return current;
}

std::string debugLines(const Parameters& parameters) {
    std::string out;
    for (const auto& [key, value] : parameters) {
        out += "\n  ";
        out += key;
        out += " = ";
        out += value;
    }
    return out;
}

}  // namespace qor::link_query
