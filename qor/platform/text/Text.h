// Internal: Unicode-aware operations on UTF-8 text.
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode-aware operations on UTF-8 text. Every function accepts ill-formed input without failing: ill-formed
// bytes count as U+FFFD where characters are examined, and are kept as they are where text is only cut.
namespace qor::platform::text {

// White space and line breaks: the Unicode White_Space characters (tab, line feed, vertical tab, form feed,
// carriage return, U+0085, the space separators such as U+00A0 and U+3000, U+2028 and U+2029). Zero-width
// characters such as U+200B and U+FEFF are not white space.
bool isWhitespaceOrNewline(char32_t c);

// The text without white space and line breaks at either end.
std::string_view trimmedView(std::string_view text);
std::string trimmed(std::string_view text);
// True when nothing remains after trimming.
bool isBlank(std::string_view text);
// The trimmed text, or nothing when the text is absent or blank.
std::optional<std::string> trimmedNonEmpty(std::optional<std::string_view> text);

// Full Unicode case mapping, independent of any locale ("İ" lower-cases to "i̇", "ß" upper-cases to "SS").
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Orders texts ignoring case (full case folding) and treating canonically equivalent texts as equal.
std::strong_ordering caseInsensitiveCompare(std::string_view a, std::string_view b);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Unicode Normalization Form C.
std::string nfc(std::string_view text);
// Equal after NFC normalisation (the equality of user-visible text: "é" precomposed equals "e" + U+0301).
bool canonicallyEqual(std::string_view a, std::string_view b);

// User-perceived characters (extended grapheme clusters): "e" + U+0301 is one, so is a family emoji or a flag.
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters (all of the text when it has fewer).
std::string_view graphemePrefix(std::string_view text, std::size_t count);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool isValidUtf8(std::string_view bytes);
// The length of the well-formed UTF-8 sequence that starts at `at` (1 for an ASCII byte), or 0 when none does.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at);
// Replaces each maximal ill-formed subsequence with U+FFFD; well-formed text comes back unchanged.
std::string repairedUtf8(std::string_view bytes);

// The parts with `separator` between each two ("" for no parts).
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace qor::platform::text
