/*
 * Runs the text functions over tables and single cases chosen to reach both the ASCII shortcuts
 * and the ICU paths behind them. Expected values are spelled as escapes where characters are
 * invisible or have more than one encoding. Ill-formed bytes appear on purpose, since trimming has
 * to keep them, validation refuse them and repair replace them.
 */
#include "qor/platform/text/Text.h"

#include <gtest/gtest.h>

namespace qor::platform::text {
namespace {

TEST(TextTest, TrimmingRemovesUnicodeWhiteSpaceAndLineBreaksOnly) {
    struct Case {
        std::string input, expected;
    };
    // U+200B and U+FEFF are invisible but lack the White_Space property, so they stay. In the last
    // case the ill-formed bytes at both ends stop the trimming, which leaves the spaces inside
    // untouched.
    const Case cases[] = {
        {"  abc \t\r\n", "abc"},
        {"\u3000ideographic\u3000", "ideographic"},
        {"\u2028line\u2029", "line"},
        {"\u00a0\u1680\u2000\u200a\u202f\u205f\u0085x\v\f", "x"},
        {"\u200bzero width\u200b", "\u200bzero width\u200b"},
        {"\ufeffbom", "\ufeffbom"},
        {"a b", "a b"},
        {" \u3000 ", ""},
        {"", ""},
        {"\xff x \xfe", "\xff x \xfe"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmed(c.input), c.expected) << c.input;
    }
    EXPECT_TRUE(isBlank("\u2028 \t"));
    EXPECT_FALSE(isBlank("\u200b"));
    EXPECT_EQ(trimmedNonEmpty(std::nullopt), std::nullopt);
    EXPECT_EQ(trimmedNonEmpty(" \u3000\n"), std::nullopt);
    EXPECT_EQ(trimmedNonEmpty("\t id \u2029"), "id");
}

TEST(TextTest, CaseMappingIsFullAndLocaleIndependent) {
    EXPECT_EQ(lowercased("ABC xyz"), "abc xyz");
    EXPECT_EQ(lowercased("ÀÉÎ ΣΑΣ"), "àéî σας");  // final sigma
    // One character becomes two code points, i and a combining dot, so the mapping cannot go
    // character for character.
    EXPECT_EQ(lowercased("İ"), "i\u0307");
    EXPECT_EQ(uppercased("straße"), "STRASSE");
    EXPECT_EQ(uppercased("i"), "I");  // no Turkish dotted capital whatever the host locale
}

TEST(TextTest, CaseInsensitiveComparison) {
    EXPECT_TRUE(equalsIgnoringCase("NULL", "null"));
    // ß folds to ss, which a comparison of lower-cased texts would miss.
    EXPECT_TRUE(equalsIgnoringCase("Straße", "STRASSE"));
    EXPECT_TRUE(equalsIgnoringCase("\u00e9", "E\u0301"));  // canonically equivalent as well
    EXPECT_FALSE(equalsIgnoringCase("null ", "null"));
    // Byte order would give the opposite answer here and in the next check, because capitals (B is
    // 0x42) come before small letters (a is 0x61).
    EXPECT_EQ(caseInsensitiveCompare("apple", "BANANA"), std::strong_ordering::less);
    EXPECT_EQ(caseInsensitiveCompare("Zebra", "apple"), std::strong_ordering::greater);
}

TEST(TextTest, NormalizationFormC) {
    EXPECT_EQ(nfc("e\u0301"), "\u00e9");
    EXPECT_EQ(nfc("\u00e9"), "\u00e9");
    EXPECT_EQ(nfc("\u212b"), "\u00c5");  // Angstrom sign
    EXPECT_TRUE(canonicallyEqual("Cafe\u0301", "Caf\u00e9"));
    EXPECT_FALSE(canonicallyEqual("Cafe", "Caf\u00e9"));
}

TEST(TextTest, GraphemeClustersCountAsOneCharacter) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    // The CR LF case is pure ASCII and is counted without the break iterator. The last case mixes
    // kinds: x, the emoji with its modifier, the accented e and y make 4.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},
        {"e\u0301", 1},                                                     // combining sequence
        {"\U0001F44D\U0001F3FD", 1},                                        // emoji with skin-tone modifier
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1},  // family joined by ZWJ
        {"\U0001F1E8\U0001F1F3", 1},                                        // flag
        {"中文字", 3},
        {"x\U0001F44D\U0001F3FDe\u0301y", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    }
}

TEST(TextTest, GraphemePrefixNeverSplitsACharacter) {
    // The clusters end at bytes 3, 11, 12, 13 and 14, so a prefix of 2 is 11 bytes long.
    const std::string text = "e\u0301\U0001F44D\U0001F3FDabc";
    EXPECT_EQ(graphemePrefix(text, 0), "");
    EXPECT_EQ(graphemePrefix(text, 1), "e\u0301");
    EXPECT_EQ(graphemePrefix(text, 2), "e\u0301\U0001F44D\U0001F3FD");
    EXPECT_EQ(graphemePrefix(text, 3), "e\u0301\U0001F44D\U0001F3FDa");
    EXPECT_EQ(graphemePrefix(text, 99), text);
    // Three characters but four bytes: CR LF is taken as a unit in the ASCII branch too.
    EXPECT_EQ(graphemePrefix("ab\r\ncd", 3), "ab\r\n");
    EXPECT_EQ(graphemePrefix("abc", 2), "ab");
}

TEST(TextTest, StrictUtf8Validation) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The last entry passes its length explicitly, since a plain literal would end at the zero
    // byte.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\u00e9\u4e2d\U0001F600", true},
        {"\xc3", false},              // truncated
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},
        {"\x80", false},
        {"a\xffz", false},
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\xef\xbf\xbf", true},      // U+FFFF
        {std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the bytes, which keeps failure messages readable for ill-formed
        // input.
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(repairedUtf8("a\xffz"), "a\ufffdz");
    EXPECT_EQ(repairedUtf8("ok\u00e9"), "ok\u00e9");
}

}  // namespace
}  // namespace qor::platform::text
