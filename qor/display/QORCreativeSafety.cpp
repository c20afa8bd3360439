/*
 * Screens a creative's raw text with plain searches and a length check, without parsing any HTML,
 * and refuses at the first check that fails.
 */
#include "qor/display/QORCreativeSafety.h"

#include <array>
#include <string>

#include "qor/platform/text/Text.h"

namespace qor {

bool isSafeCreativeHTML(std::string_view html) {
    if (platform::text::isBlank(html)) return false;
    // Comes before the lower-cased copy is made, so an oversized creative is refused without being
    // copied.
    if (html.size() > 0x80000) return false;
    if (html.find('<') == std::string_view::npos || html.find('>') == std::string_view::npos) return false;
    if (html.find('\0') != std::string_view::npos) return false;
    static constexpr std::array<std::string_view, 8> kForbidden = {
        "http://", "file:", "content:", "javascript:", "intent:", "localhost", "127.0.0.1", "[::1]"};
    // The list is in lower case, so lowering the text makes "JavaScript:" match "javascript:".
    const std::string lower = platform::text::lowercased(html);
    for (std::string_view forbidden : kForbidden) {
        if (lower.find(forbidden) != std::string::npos) return false;
    }
    return true;
}

}  // namespace qor
