/*
 * Substitutes tokens in one left-to-right pass. A table of first characters skips places where no
 * token can start, and the text between matches is copied in whole stretches. The map overload
 * only builds a list of views and hands it to the span overload, so both match alike.
 */
#include "qor/reporting/URLMacroUtils.h"

#include <bitset>
#include <vector>

namespace qor::URLMacroUtils {

std::string replace(std::string_view text, std::span<const Macro> macros) {
    // Only places holding a token's first character need a closer look.
    std::bitset<256> starts;
    for (const Macro& macro : macros) {
        if (!macro.token.empty()) starts.set(static_cast<unsigned char>(macro.token.front()));
    }
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::size_t copied = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!starts.test(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        const Macro* longest = nullptr;
        const std::string_view rest = text.substr(at);
        for (const Macro& macro : macros) {
            // Only a strictly longer token can take over, so of two equal tokens the earlier in
            // the list wins.
            if (macro.token.empty() || (longest != nullptr && macro.token.size() <= longest->token.size())) continue;
            if (rest.starts_with(macro.token)) longest = &macro;
        }
        if (longest == nullptr) {
            ++at;
            continue;
        }
        out.append(text.substr(copied, at - copied));
        out.append(longest->value);
        // The whole token is passed over, so matches cannot overlap: with _A_ = 1 and _B_ = 2,
        // "_A_B_" becomes "1B_".
        at += longest->token.size();
        copied = at;
    }
    out.append(text.substr(copied));
    return out;
}

std::string replace(std::string_view text, const std::unordered_map<std::string, std::string>& macros) {
    std::vector<Macro> list;
    list.reserve(macros.size());
    // The views point into the map's strings, which outlive this call.
    for (const auto& [token, value] : macros) list.push_back({token, value});
    return replace(text, list);
}

}  // namespace qor::URLMacroUtils
