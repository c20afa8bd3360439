/*
 * Escapes text for one URL component at a time and turns escapes back into bytes. Encoding walks
 * the input byte by byte and asks a per-component rule whether the byte may stand as it is, so a
 * multi-byte character becomes several escapes. Decoding rebuilds the whole byte string first and
 * then checks it as UTF-8, since one character may be spread over several escapes. No state is
 * kept between calls.
 */
#include "qor/platform/url/PercentEncoding.h"

#include <cstdint>

#include "qor/platform/url/URLCharacters.h"

namespace qor::platform {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<std::uint8_t>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1F;
            // The smallest code point that needs this length; a lower result is overlong. C0 AF
            // gives 0x2F, below 0x80, so it is refused.
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails here, before the loop would read past
        // it.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<std::uint8_t>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

}  // namespace

bool isAllowedInURL(char c, URLCharacterSet set) {
    if (detail::hasURLClass(c, detail::urlclass::unreserved)) return true;
    const bool isSubDelim = detail::hasURLClass(c, detail::urlclass::subDelim);
    switch (set) {
        case URLCharacterSet::user:
        case URLCharacterSet::password: return isSubDelim;
        case URLCharacterSet::host: return isSubDelim || c == ':' || c == '[' || c == ']';
        case URLCharacterSet::path: return (isSubDelim && c != ';') || c == '/' || c == ':' || c == '@';
        case URLCharacterSet::query:
        case URLCharacterSet::fragment: return isSubDelim || c == ':' || c == '@' || c == '/' || c == '?';
        case URLCharacterSet::queryItem:
            return (isSubDelim && c != '&' && c != '=') || c == ':' || c == '@' || c == '/' || c == '?';
    }
    return false;
}

std::string percentEncode(std::string_view text, URLCharacterSet allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isAllowedInURL(c, allowed)) {
            out.push_back(c);
        } else {
            // Unsigned, so that the shift yields 0 to 15 even where char is signed: 0xE4 indexes
            // 14 and 4, giving "%E4".
            const auto b = static_cast<std::uint8_t>(c);
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist: for "%4", i + 2 equals the size 2 and decoding fails, while
        // "%41" passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
        // Skips the two digits; the loop's own step passes the "%". Decoded output is not scanned
        // again, so "%2520" yields "%20".
        i += 2;
    }
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

}  // namespace qor::platform
