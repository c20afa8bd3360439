/*
 * Converts between UTF-8 and ICU's UTF-16, and records for each UTF-16 unit the byte where its
 * character starts, so that positions ICU reports can be mapped back.
 */
#include "qor/platform/text/Utf16Text.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace qor::platform::detail {

Utf16Text::Utf16Text(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int64_t>(utf8.size());
    byteOffset.reserve(utf8.size() + 1);
    std::int64_t i = 0;
    while (i < length) {
        const std::int64_t start = i;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        text.append(c);
        byteOffset.push_back(static_cast<std::size_t>(start));
        // A surrogate pair takes two units, and both map to the same byte: "é😀" gives 0, 2, 2 and
        // the closing 6.
        if (U16_LENGTH(c) == 2) byteOffset.push_back(static_cast<std::size_t>(start));
    }
    byteOffset.push_back(utf8.size());
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

}  // namespace qor::platform::detail
