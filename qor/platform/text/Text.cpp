/*
 * Trims, changes case, compares, normalises, counts and validates UTF-8 text, mostly through ICU.
 * Several functions test for pure ASCII first and answer with plain byte loops; other text is
 * converted to UTF-16 and back, or walked in place by a break iterator. That iterator is the only
 * state kept between calls, one per thread. When ICU reports an error, case mapping and
 * normalisation return their input and comparison falls back to byte order.
 */
#include "qor/platform/text/Text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "qor/platform/text/Utf16Text.h"

namespace qor::platform::text {

namespace {

// The cast matters where char is signed: byte 0xC3 would be negative there and pass as ASCII.
// Empty text counts as ASCII.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const std::uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// ASCII text changes case by table; the rest goes through ICU's full mappings in the root locale.
template <typename Convert>
std::string convertCase(std::string_view text, char (*asciiMap)(char), Convert convert) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiMap(c);
        return out;
    }
    const icu::UnicodeString source = detail::fromUtf8(text);
    // Case mapping can lengthen text, so 16 spare units let most short inputs succeed in one call.
    std::vector<UChar> buffer(static_cast<std::size_t>(source.length()) + 16);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length =
        convert(buffer.data(), static_cast<std::int32_t>(buffer.size()), source.getBuffer(), source.length(), &status);
    // On overflow ICU returns the length it needs. Twenty ß upper-cased need 40 units but get 36,
    // so the second call runs with exactly 40. The status must be cleared first, because ICU
    // functions do nothing when handed a failed one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        length = convert(buffer.data(), static_cast<std::int32_t>(buffer.size()), source.getBuffer(), source.length(),
                         &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    return detail::toUtf8(icu::UnicodeString(buffer.data(), length));
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Character break iterators are costly to make and not shareable, so each thread keeps one.
icu::BreakIterator* characterIterator() {
    // The initialiser runs once per thread. If creation fails, the null pointer stays for the life
    // of that thread, so callers have to check for it.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return iterator.get();
}

// Walks grapheme boundaries of UTF-8 text; `visit` gets each boundary after the start and returns false to stop.
template <typename Visit>
void forEachGraphemeEnd(std::string_view text, Visit visit) {
    // The iterator is shared by all calls on this thread, so `visit` must not start another
    // grapheme walk: that would replace the text under this one.
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the caller's bytes without copying them, and its native indexes are byte
    // offsets, so the boundaries can be used directly to cut the UTF-8 text.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    // `visit` is not called in this case: graphemeCount then returns 0 and graphemePrefix the
    // whole text.
    if (iterator == nullptr || U_FAILURE(status)) {
        utext_close(utext);
        return;
    }
    iterator->setText(utext, status);
    if (U_SUCCESS(status)) {
        iterator->first();
        for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
            if (!visit(static_cast<std::size_t>(end))) break;
        }
    }
    // Detach the iterator from the text before the text goes away.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    iterator->setText(empty, status);
    utext_close(empty);
    utext_close(utext);
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// The result points into the caller's bytes and lives only as long as they do.
std::string_view trimmedView(std::string_view text) {
    const std::uint8_t* bytes = bytesOf(text);
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, next, length, c);
        // An ill-formed byte decodes to U+FFFD, which is not white space, so it ends the scan and
        // is kept.
        if (!isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
        begin = next;
    }
    std::int32_t end = length;
    // Scanning back stops at `begin`, so text made only of white space, where `begin` has already
    // reached the end, skips this loop and gives an empty view.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV_OR_FFFD(bytes, begin, previous, c);
        if (!isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

bool isBlank(std::string_view text) { return trimmedView(text).empty(); }

std::optional<std::string> trimmedNonEmpty(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view kept = trimmedView(*text);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
}

std::string lowercased(std::string_view text) {
    return convertCase(text, asciiLower,
                       [](UChar* dest, std::int32_t capacity, const UChar* src, std::int32_t length,
                          UErrorCode* status) { return u_strToLower(dest, capacity, src, length, "", status); });
}

std::string uppercased(std::string_view text) {
    return convertCase(text, asciiUpper,
                       [](UChar* dest, std::int32_t capacity, const UChar* src, std::int32_t length,
                          UErrorCode* status) { return u_strToUpper(dest, capacity, src, length, "", status); });
}

std::strong_ordering caseInsensitiveCompare(std::string_view a, std::string_view b) {
    const icu::UnicodeString left = detail::fromUtf8(a);
    const icu::UnicodeString right = detail::fromUtf8(b);
    UErrorCode status = U_ZERO_ERROR;
    // Code point order matters for characters beyond U+FFFF: by UTF-16 units, U+1F600 starts with
    // 0xD83D and would sort before U+FFFD.
    const std::int32_t result =
        unorm_compare(left.getBuffer(), left.length(), right.getBuffer(), right.length(),
                      U_COMPARE_IGNORE_CASE | U_COMPARE_CODE_POINT_ORDER | U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return a <=> b;
    return result <=> 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // ASCII texts fold without changing length: only other texts need the full case folding.
    if (isAscii(a) && isAscii(b)) {
        // Comparing sizes first also keeps std::equal from reading past the end of `b`. It would
        // be wrong for other texts: é is 2 bytes, while E with U+0301 is 3 and still equal.
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
    }
    return caseInsensitiveCompare(a, b) == std::strong_ordering::equal;
}

std::string nfc(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString source = detail::fromUtf8(text);
    const icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    return detail::toUtf8(result);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Ill-formed bytes become U+FFFD on both sides, so texts that differ only in such bytes can
    // compare equal.
    return nfc(a) == nfc(b);
}

std::size_t graphemeCount(std::string_view text) {
    if (isAscii(text)) {
        std::size_t count = text.size();
        // Within ASCII only CR LF joins into one cluster: "a\r\nb" has 4 bytes and one pair,
        // giving 3. Writing i + 1 < size avoids the wrap-around of size - 1 on empty text.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '\r' && text[i + 1] == '\n') --count;
        }
        return count;
    }
    std::size_t count = 0;
    forEachGraphemeEnd(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string_view graphemePrefix(std::string_view text, std::size_t count) {
    // The walk below tests its count after taking a cluster, so without this line a count of 0
    // would return the first one.
    if (count == 0) return text.substr(0, 0);
    if (isAscii(text)) {
        std::size_t i = 0;
        for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        }
        return text.substr(0, i);
    }
    // Stays at the full size when the text has fewer than `count` clusters.
    std::size_t cut = text.size();
    std::size_t taken = 0;
    forEachGraphemeEnd(text, [&](std::size_t end) {
        if (++taken < count) return true;
        cut = end;
        return false;
    });
    return text.substr(0, cut);
}

// The lead byte fixes the length and narrows the range of the second byte; any later bytes need
// only be continuation bytes.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at) {
    const std::uint8_t* s = bytesOf(bytes) + at;
    const std::size_t available = at < bytes.size() ? bytes.size() - at : 0;
    if (available == 0) return 0;
    const std::uint8_t b = s[0];
    if (b < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0, as do stray
    // continuation bytes and anything above 0xF4.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;   // no overlong forms
        if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Has to come before s[1] is read: a lone 0xC3 announces 2 bytes with 1 available.
    if (length > available) return 0;
    if (s[1] < low || s[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (s[k] < 0x80 || s[k] > 0xBF) return 0;
    }
    return length;
}

bool isValidUtf8(std::string_view bytes) {
    const std::uint8_t* s = bytesOf(bytes);
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string repairedUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    const std::uint8_t* s = bytesOf(bytes);
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size() + 8);
    std::int64_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // Moves `i` forward by at least one byte even on ill-formed input, so the loop ends.
        U8_NEXT_OR_FFFD(s, i, length, c);
        char buffer[4];
        std::int32_t written = 0;
        // This macro checks nothing itself; it relies on `c` being a decoded code point or U+FFFD,
        // which needs at most the 4 bytes of `buffer`.
        U8_APPEND_UNSAFE(buffer, written, c);
        out.append(buffer, static_cast<std::size_t>(written));
    }
    return out;
}

// Empty parts keep their separators: "a", "" and "b" joined with "," give "a,,b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace qor::platform::text
