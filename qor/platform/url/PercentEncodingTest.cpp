#include "qor/platform/url/PercentEncoding.h"

#include <gtest/gtest.h>

namespace qor::platform {
namespace {

struct EncodeCase {
    std::string text;
    std::string queryItem;  // as a query item name or value
    std::string path;       // as a path
};

// What query items and paths are written as. "+", "/" and "?" stay in query values; "&", "=", "#", "%",
// blanks and non-ASCII text are escaped.
const EncodeCase kEncodeCases[] = {
    {"a+b", "a+b", "a+b"},
    {"a&b", "a%26b", "a&b"},
    {"a=b", "a%3Db", "a=b"},
    {"a b", "a%20b", "a%20b"},
    {"a/b", "a/b", "a/b"},
    {"a#b", "a%23b", "a%23b"},
    {"a?b", "a?b", "a%3Fb"},
    {"a;b", "a;b", "a%3Bb"},
    {"100%", "100%25", "100%25"},
    {"+&= /#?", "+%26%3D%20/%23?", "+&=%20/%23%3F"},
    {"中文", "%E4%B8%AD%E6%96%87", "%E4%B8%AD%E6%96%87"},
    {"café", "caf%C3%A9", "caf%C3%A9"},
    {"ok 👍", "ok%20%F0%9F%91%8D", "ok%20%F0%9F%91%8D"},
    {":@!$'()*,", ":@!$'()*,", ":@!$'()*,"},
    {"-._~AZaz09", "-._~AZaz09", "-._~AZaz09"},
    {"[]{}|\\^`\"<>", "%5B%5D%7B%7D%7C%5C%5E%60%22%3C%3E", "%5B%5D%7B%7D%7C%5C%5E%60%22%3C%3E"},
    {"\n\t\x7f", "%0A%09%7F", "%0A%09%7F"},
    {"https://a.example/p?x=1&y=2", "https://a.example/p?x%3D1%26y%3D2", "https://a.example/p%3Fx=1&y=2"},
    {"", "", ""},
};

TEST(PercentEncoding, QueryItemAndPathTable) {
    for (const EncodeCase& c : kEncodeCases) {
        EXPECT_EQ(percentEncode(c.text, URLCharacterSet::queryItem), c.queryItem) << c.text;
        EXPECT_EQ(percentEncode(c.text, URLCharacterSet::path), c.path) << c.text;
        // Whatever was encoded decodes back to the text.
        EXPECT_EQ(percentDecode(c.queryItem), c.text);
        EXPECT_EQ(percentDecode(c.path), c.text);
    }
}

TEST(PercentEncoding, OtherComponentsEscapeTheirOwnDelimiters) {
    EXPECT_EQ(percentEncode("us:er@x/y", URLCharacterSet::user), "us%3Aer%40x%2Fy");
    EXPECT_EQ(percentEncode("p:w@d", URLCharacterSet::password), "p%3Aw%40d");
    EXPECT_EQ(percentEncode("a b&c=d#e", URLCharacterSet::query), "a%20b&c=d%23e");
    EXPECT_EQ(percentEncode("sec 2#x?", URLCharacterSet::fragment), "sec%202%23x?");
    EXPECT_EQ(percentEncode("exa mple", URLCharacterSet::host), "exa%20mple");
}

struct DecodeCase {
    std::string text;
    std::optional<std::string> decoded;
};

const DecodeCase kDecodeCases[] = {
    {"a%20b", "a b"},
    {"%E4%B8%AD", "中"},
    {"%e4%b8%ad", "中"},   // lower-case hex digits are fine
    {"a+b", "a+b"},        // "+" is not a blank here
    {"%2520", "%20"},      // one level at a time
    {"中%20文", "中 文"},  // text already decoded in part
    {"plain", "plain"},
    {"", ""},
    {"%zz", std::nullopt},  // not hex
    {"%", std::nullopt},    // cut short
    {"%4", std::nullopt},
    {"abc%2", std::nullopt},
    {"%G0", std::nullopt},
    {"%C3%28", std::nullopt},        // invalid UTF-8 continuation
    {"%FF", std::nullopt},           // never a UTF-8 byte
    {"%C0%AF", std::nullopt},        // overlong "/"
    {"%ED%A0%80", std::nullopt},     // a surrogate
    {"%F4%90%80%80", std::nullopt},  // above U+10FFFF
};

TEST(PercentDecoding, Table) {
    for (const DecodeCase& c : kDecodeCases) {
        EXPECT_EQ(percentDecode(c.text), c.decoded) << c.text;
    }
}

TEST(PercentDecoding, RepeatedDecodingStopsAtTheFirstFailureOrFixedPoint) {
    // The way link parsers peel several levels of encoding off a page address.
    std::string value = "https%25253A%25252F%25252Fa.example%25252Fp%25253Fx%25253D1";
    int passes = 0;
    for (int i = 0; i < 3; ++i) {
        auto next = percentDecode(value);
        if (!next || *next == value) break;
        value = *next;
        ++passes;
    }
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(value, "https://a.example/p?x=1");
}

}  // namespace
}  // namespace qor::platform
