// Internal: UTF-8 to ICU's UTF-16 and back, for the text code only.
#pragma once

// Implementation header for the ICU-backed text code; never include it from a public header.

#include <unicode/unistr.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qor::platform::detail {

// UTF-8 text converted to ICU's UTF-16 form, with the way back to byte offsets in the original. Ill-formed bytes
// become U+FFFD (one per maximal ill-formed subsequence) and still map to the bytes they came from.
struct Utf16Text {
    icu::UnicodeString text;
    // byteOffset[i] is the UTF-8 offset where UTF-16 unit i begins; one extra entry holds the total size.
    std::vector<std::size_t> byteOffset;

    explicit Utf16Text(std::string_view utf8);

    std::size_t toByte(std::int32_t utf16Index) const { return byteOffset[static_cast<std::size_t>(utf16Index)]; }
};

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string toUtf8(const icu::UnicodeString& text);
// UTF-8 to UTF-16 without the offset table.
icu::UnicodeString fromUtf8(std::string_view utf8);

}  // namespace qor::platform::detail
