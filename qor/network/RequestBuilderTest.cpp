#include "qor/network/RequestBuilder.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

struct JoinCase {
    const char* base;
    const char* path;
    const char* expected;
};

class RequestBuilderJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(RequestBuilderJoinTest, JoinsBaseAndPathWithOneSlash) {
    const auto& c = GetParam();
    const auto url = RequestBuilder::makeURL(c.base, c.path);
    ASSERT_TRUE(url.has_value()) << url.error().description();
    EXPECT_EQ(url->absoluteString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RequestBuilderJoinTest,
    ::testing::Values(JoinCase{"https://ads.example.com/api/", "/get/gzip/ads", "https://ads.example.com/api/get/gzip/ads"},
                      JoinCase{"https://ads.example.com", "/get/gzip/ads", "https://ads.example.com/get/gzip/ads"},
                      JoinCase{"https://ads.example.com/", "", "https://ads.example.com"},
                      JoinCase{"https://ads.example.com/sdk", "", "https://ads.example.com/sdk"},
                      JoinCase{"https://ads.example.com///sdk///", "///a//b///", "https://ads.example.com/sdk/a//b"},
                      JoinCase{"http://127.0.0.1:8080", "strategy/v1", "http://127.0.0.1:8080/strategy/v1"},
                      JoinCase{"https://ads.example.com/a%20b", "c d", "https://ads.example.com/a%20b/c%20d"}));

TEST(RequestBuilderTest, AnEmptyQueryKeepsTheBaseQueryAndItemsReplaceIt) {
    const auto kept = RequestBuilder::makeURL("https://h.example/p?x=1", "q");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->absoluteString(), "https://h.example/p/q?x=1");

    const auto replaced = RequestBuilder::makeURL("https://h.example/p?x=1", "q", {{"a b", "c&d"}, {"e", std::nullopt}});
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->absoluteString(), "https://h.example/p/q?a%20b=c%26d&e");
}

TEST(RequestBuilderTest, ABaseThatIsNoURLFailsWithExactlyTheBaseText) {
    const auto url = RequestBuilder::makeURL("not a url", "/get/gzip/ads");
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error(), NetworkError::invalidURL("not a url"));
}

TEST(RequestBuilderTest, MakeRequestSetsTheDefaultsMethodBodyAndHeaders) {
    const auto url = *platform::URL::parse("https://h.example/x");
    const auto request = RequestBuilder::makeRequest(url, HTTPMethod::post, platform::Bytes{1, 2},
                                                     {{"Content-Type", "a"}, {"X-Other", "b"}});
    EXPECT_EQ(request.url, "https://h.example/x");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeoutSeconds, 60.0);
    EXPECT_EQ(request.body, (platform::Bytes{1, 2}));
    EXPECT_EQ(request.headers.get("content-type"), "a");
    EXPECT_EQ(request.headers.size(), 2u);

    const auto bare = RequestBuilder::makeRequest(url, HTTPMethod::get, std::nullopt, {});
    EXPECT_EQ(bare.method, "GET");
    EXPECT_TRUE(bare.body.empty());
    EXPECT_TRUE(bare.headers.empty());
}

TEST(HTTPMethodTest, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(toString(HTTPMethod::get), "GET");
    EXPECT_EQ(fromString<HTTPMethod>("POST"), HTTPMethod::post);
    EXPECT_EQ(fromString<HTTPMethod>("get"), std::nullopt);
    EXPECT_EQ(fromString<HTTPMethod>("PUT"), std::nullopt);
}

}  // namespace
}  // namespace qor
