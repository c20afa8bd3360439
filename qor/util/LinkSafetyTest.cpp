/*
 * Checks the three link rules against one table of URLs, then checks the length limit from both
 * sides of its edge. Each row holds the expected answer for web, deep and landing use; it is
 * parsed once and the parsed URL goes to all three rules. The web rule is also asked with the raw
 * text, so its two overloads must agree on every row.
 */
#include "qor/util/LinkSafety.h"

#include <gtest/gtest.h>

#include <string>

#include "qor/platform/url/URL.h"

namespace qor {
namespace {

TEST(LinkSafetyTest, WhatTheSdkOpensFromAdData) {
    struct Case {
        const char* url;
        bool web;
        bool deep;
        bool landing;
    };
    const Case cases[] = {
        {"https://shop.example/item?id=1", true, true, true},
        {"HTTP://shop.example/", true, true, true},
        {"tbopen://item/1", false, true, true},
        {"weixin://dl/business", false, true, true},
        {"wxp://f2f0Yx1u9YzUBHnp", false, true, true},
        {"https:///no-host", false, true, false},
        {"HTTPS:shop.example", false, true, false},
        {"ftp://files.example/x", false, true, true},
        {"javascript:alert(1)", false, false, false},
        {"JavaScript:alert(1)", false, false, false},
        {"data:text/html,hi", false, false, false},
        {"file:///etc/passwd", false, false, false},
        {"about:blank", false, false, false},
        {"blob:https://a.example/1", false, false, false},
        {"VBScript:x", false, false, false},
        {"mailto:a@b.example", false, false, false},
        {"tel:+861012345678", false, false, false},
        {"SMS:10086", false, false, false},
        {"facetime:a@b.example", false, false, false},
        {"itms-services://?action=download-manifest&url=https://a.example/m.plist", false, false, false},
        {"itms-apps://apps.apple.com/app/id1", false, true, true},
        {"/relative/path", false, false, false},
        {"shop.example/item", false, false, false},
    };
    for (const Case& c : cases) {
        const auto url = platform::URL::parse(c.url);
        // Rows without a scheme must parse too, so that the rules and not the parser turn them
        // down.
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(isOpenableWebLink(*url), c.web) << c.url;
        EXPECT_EQ(isOpenableWebLink(std::string_view(c.url)), c.web) << c.url;
        EXPECT_EQ(isOpenableDeepLink(*url), c.deep) << c.url;
        EXPECT_EQ(isOpenableLandingLink(*url), c.landing) << c.url;
    }
}

TEST(LinkSafetyTest, DeepLinksEndAtTheLengthLimit) {
    const std::string prefix = "app://x/";
    // The prefix has 8 characters, so 4088 letters bring the text to exactly 4096; the extra
    // letter below makes 4097.
    const std::string atLimit = prefix + std::string(kMaxDeepLinkLength - prefix.size(), 'a');
    const auto longest = platform::URL::parse(atLimit);
    const auto tooLong = platform::URL::parse(atLimit + "a");
    ASSERT_TRUE(longest && tooLong);
    EXPECT_TRUE(isOpenableDeepLink(*longest));
    EXPECT_FALSE(isOpenableDeepLink(*tooLong));
    EXPECT_TRUE(isOpenableLandingLink(*longest));
    EXPECT_FALSE(isOpenableLandingLink(*tooLong));
}

}  // namespace
}  // namespace qor
