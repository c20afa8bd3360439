#include "qor/platform/url/URLComponents.h"

#include <gtest/gtest.h>

#include "qor/platform/url/PercentEncoding.h"

namespace qor::platform {
namespace {

using Items = std::vector<URLQueryItem>;

TEST(URLComponentsQueryItems, ParsesEveryPieceInOrderAndDecodesOnce) {
    auto c = URLComponents::parse("https://a.example/p?a=1&b=&c&a=2&&d=%E4%B8%AD+x&e=a=b&f=%2520");
    ASSERT_TRUE(c);
    const Items expected = {
        {"a", "1"},   {"b", ""},          {"c", std::nullopt},
        {"a", "2"},   {"", std::nullopt}, {"d", "中+x"},  // "+" is not a blank
        {"e", "a=b"},                                     // split at the first "="
        {"f", "%20"},                                     // decoded once only
    };
    EXPECT_EQ(c->queryItems(), expected);
}

TEST(URLComponentsQueryItems, AbsentQueryEmptyQueryAndUndecodableEscapes) {
    EXPECT_EQ(URLComponents::parse("https://a.example/p")->queryItems(), std::nullopt);
    EXPECT_EQ(URLComponents::parse("https://a.example/p?")->queryItems(), Items{});
    // "%FF" is a valid escape but names no UTF-8 text: the piece is kept as written.
    EXPECT_EQ(URLComponents::parse("https://a.example/p?x=%FF")->queryItems(), (Items{{"x", "%FF"}}));
}

struct BuildCase {
    URLQueryItem item;
    std::string encoded;
};

// How query items are written, for values that mix delimiters, blanks and non-ASCII text.
const BuildCase kBuildCases[] = {
    {{"q", "a+b"}, "q=a+b"},
    {{"q", "a&b=c"}, "q=a%26b%3Dc"},
    {{"q", "a b"}, "q=a%20b"},
    {{"q", "+&= /#?"}, "q=+%26%3D%20/%23?"},
    {{"q", "https://a.example/p?x=1&y=2#f"}, "q=https://a.example/p?x%3D1%26y%3D2%23f"},
    {{"q", "50%"}, "q=50%25"},
    {{"名字", "中文 值"}, "%E5%90%8D%E5%AD%97=%E4%B8%AD%E6%96%87%20%E5%80%BC"},
    {{"k=v&x", "1"}, "k%3Dv%26x=1"},
    {{"flag", std::nullopt}, "flag"},
    {{"empty", ""}, "empty="},
};

TEST(URLComponentsQueryItems, RawNonASCIITextParsesOnlyThroughTheURLType) {
    const std::string text = "https://例え.jp/s?kw=手机&q=%2B";
    EXPECT_FALSE(URLComponents::parse(text).has_value());
    const auto url = URL::parse(text);
    ASSERT_TRUE(url);
    const URLComponents components(*url);
    EXPECT_EQ(components.percentEncodedHost(), "xn--r8jz45g.jp");
    EXPECT_EQ(components.queryItems(), (Items{{"kw", "手机"}, {"q", "+"}}));
    EXPECT_EQ(components.url(), url);
}

TEST(URLComponentsQueryItems, EncodingTable) {
    for (const BuildCase& c : kBuildCases) {
        URLComponents components = *URLComponents::parse("https://api.example/v1");
        components.setQueryItems(Items{c.item});
        EXPECT_EQ(components.percentEncodedQuery(), c.encoded) << c.item.name;
        auto url = components.url();
        ASSERT_TRUE(url) << c.encoded;
        EXPECT_EQ(url->absoluteString(), "https://api.example/v1?" + c.encoded);
        // Reading the URL back gives the item unchanged.
        EXPECT_EQ(URLComponents(*url).queryItems(), Items{c.item}) << c.encoded;
    }
}

TEST(URLComponentsQueryItems, SettingItemsReplacesTheQueryKeepingOrderAndDuplicates) {
    URLComponents c = *URLComponents::parse("https://api.example/base/?old=1#frag");
    c.setPath("/base/init/v1");
    c.setQueryItems(Items{{"token", ""}, {"appId", "a 1"}, {"token", "again"}});
    ASSERT_TRUE(c.url());
    EXPECT_EQ(c.url()->absoluteString(), "https://api.example/base/init/v1?token=&appId=a%201&token=again#frag");

    c.setQueryItems(Items{});
    EXPECT_EQ(c.url()->absoluteString(), "https://api.example/base/init/v1?#frag");
    c.setQueryItems(std::nullopt);
    EXPECT_EQ(c.url()->absoluteString(), "https://api.example/base/init/v1#frag");
}

TEST(URLComponents, PathSetterEscapesWhatAPathCannotHold) {
    URLComponents c = *URLComponents::parse("https://a.example");
    c.setPath("/a b?c#d;e/中");
    EXPECT_EQ(c.percentEncodedPath(), "/a%20b%3Fc%23d%3Be/%E4%B8%AD");
    EXPECT_EQ(c.path(), "/a b?c#d;e/中");
    EXPECT_EQ(c.url()->absoluteString(), "https://a.example/a%20b%3Fc%23d%3Be/%E4%B8%AD");
}

TEST(URLComponents, BuildsFromScratch) {
    URLComponents c;
    ASSERT_TRUE(c.setScheme("https"));
    c.setHost("cdn.example");
    ASSERT_TRUE(c.setPort(8443));
    c.setUser("u@x");
    c.setPassword("p:w");
    c.setPath("/v/a.mp4");
    c.setFragment("t=1 2");
    auto url = c.url();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://u%40x:p%3Aw@cdn.example:8443/v/a.mp4#t=1%202");
    EXPECT_EQ(url->user(), "u@x");
    EXPECT_EQ(url->password(), "p:w");
    EXPECT_EQ(url->port(), 8443);

    c.setHost("::1");
    EXPECT_EQ(c.percentEncodedHost(), "[::1]");
    EXPECT_EQ(c.url()->host(), "::1");
}

TEST(URLComponents, RefusesInvalidSettingsAndComponentsThatFormNoUrl) {
    URLComponents c = *URLComponents::parse("https://a.example/p");
    EXPECT_FALSE(c.setScheme("1x"));
    EXPECT_FALSE(c.setScheme("ht tp"));
    EXPECT_EQ(c.scheme(), "https");
    EXPECT_FALSE(c.setPort(70000));
    EXPECT_FALSE(c.setPort(-1));
    EXPECT_EQ(c.port(), std::nullopt);
    EXPECT_FALSE(c.setPercentEncodedPath("/a b"));
    EXPECT_FALSE(c.setPercentEncodedQuery("x=%zz"));
    EXPECT_TRUE(c.setPercentEncodedQuery("x=%41+b"));
    EXPECT_EQ(c.query(), "x=A+b");

    URLComponents hostWithRelativePath = *URLComponents::parse("https://a.example");
    ASSERT_TRUE(hostWithRelativePath.setPercentEncodedPath("relative"));
    EXPECT_FALSE(hostWithRelativePath.url());

    URLComponents noHost;
    noHost.setPath("//x");
    EXPECT_FALSE(noHost.url());

    URLComponents colonFirst;
    colonFirst.setPath("a:b");
    EXPECT_FALSE(colonFirst.url()) << "would read back with scheme \"a\"";
    colonFirst.setPath("./a:b");
    EXPECT_TRUE(colonFirst.url());

    EXPECT_FALSE(URLComponents::parse("https://a.example/%zz"));
    EXPECT_FALSE(URLComponents::parse("https://a.example/?q=a b"));
}

TEST(URLComponents, PeelsNestedEncodingOfAPageAddress) {
    // A wake-up link whose page address was encoded three times: the parser removes one level, callers the rest.
    auto c = URLComponents::parse(
        "tbopen://m.taobao.com/tbopen/index.html?action=ali.open.nav&h5Url=https%25253A%25252F%25252Fa.example%"
        "25252Fp%25253Fx%25253D1");
    ASSERT_TRUE(c);
    auto items = c->queryItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[1].value, "https%253A%252F%252Fa.example%252Fp%253Fx%253D1");
    auto once = percentDecode(*(*items)[1].value);
    ASSERT_TRUE(once);
    auto twice = percentDecode(*once);
    ASSERT_TRUE(twice);
    EXPECT_EQ(percentDecode(*twice), "https://a.example/p?x=1");
}

}  // namespace
}  // namespace qor::platform
