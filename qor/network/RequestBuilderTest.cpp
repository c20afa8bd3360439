/*
 * Checks how service URLs are joined and how requests are built, without sending anything. Joins
 * are compared by their whole absolute text, so slashes, percent-encoding and the order of query
 * items are pinned together. Kept joins outlive a single call, so the expected texts are written
 * to hold whichever test ran first. The remaining tests pin the error value of a failed join, the
 * defaults of a request and the exact spelling of method names.
 */
#include "qor/network/RequestBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // Stops the test here, because the next line dereferences the result, which is only allowed
    // when it holds a URL.
    ASSERT_TRUE(url.has_value()) << url.error().description();
    EXPECT_EQ(url->absoluteString(), c.expected);
}

// In the fifth row the outer slashes go, leaving "sdk" and "a//b" with the inner double slash
// kept. An empty path adds no slash and even drops the base's lone one. In the last row the base's
// "%20" stays as it is, while the raw space in "c d" is encoded.
INSTANTIATE_TEST_SUITE_P(
    Paths, RequestBuilderJoinTest,
    ::testing::Values(JoinCase{"https://ads.example.com/api/", "/get/gzip/ads",
                               "https://ads.example.com/api/get/gzip/ads"},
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

    // The items replace "x=1" as a whole. An "&" inside a value becomes "%26", so it cannot be
    // read as a separator, and an item without a value is written as the bare name "e", without
    // "=".
    const auto replaced =
        RequestBuilder::makeURL("https://h.example/p?x=1", "q", {{"a b", "c&d"}, {"e", std::nullopt}});
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->absoluteString(), "https://h.example/p/q?a%20b=c%26d&e");
}

// Recent joins are kept and reused: a repeated join, with or without a query, in either path form, must answer
// as the first did, also once more joins have come between than are kept.
TEST(RequestBuilderTest, RepeatedJoinsAnswerAsTheFirstDid) {
    struct Case {
        std::string base;
        std::string path;
        bool encodedPath;  // then without a query, as such joins are made
        std::vector<platform::URLQueryItem> query;
        std::string expected;
    };
    // Neighbouring rows differ in little: only the query, an absent value against an empty one
    // ("b" against "b="), or only the path form. A raw "a%20b" has its percent sign encoded to
    // "%2520", the encoded form keeps it. An answer kept under too few of these inputs would come
    // back for the wrong row.
    std::vector<Case> cases = {
        {"https://h.example/p?x=1", "q", false, {}, "https://h.example/p/q?x=1"},
        {"https://h.example/p?x=1", "q", false, {{"a", "1"}}, "https://h.example/p/q?a=1"},
        {"https://h.example/p?x=1", "q", false, {{"a", "2"}, {"b", std::nullopt}}, "https://h.example/p/q?a=2&b"},
        {"https://h.example/p?x=1", "q", false, {{"a", "2"}, {"b", ""}}, "https://h.example/p/q?a=2&b="},
        {"https://h.example/p", "a%20b", false, {}, "https://h.example/p/a%2520b"},
        {"https://h.example/p", "a%20b", true, {}, "https://h.example/p/a%20b"},
        {"https://h.example/p", "a%20b", false, {{"k", "v w"}}, "https://h.example/p/a%2520b?k=v%20w"},
    };
    // More placements' queries than are kept.
    for (int i = 0; i < 140; ++i) {
        // A host of its own for each turn makes both joins new: 280 more on top of the seven
        // above.
        const std::string host = "https://host" + std::to_string(i) + ".example";
        cases.push_back({host,
                         "/strategy/v1",
                         false,
                         {{"mediaSiteId", "ms-" + std::to_string(i)}},
                         host + "/strategy/v1?mediaSiteId=ms-" + std::to_string(i)});
        cases.push_back({host, "/get/gzip/ads", false, {}, host + "/get/gzip/ads"});
    }
    // The first round makes the joins; in the later ones each case is asked again after the 286
    // others.
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            const auto url = c.encodedPath ? RequestBuilder::makeURLWithEncodedPath(c.base, c.path)
                                           : RequestBuilder::makeURL(c.base, c.path, c.query);
            ASSERT_TRUE(url.has_value()) << c.base << " + " << c.path;
            EXPECT_EQ(url->absoluteString(), c.expected) << "round " << round;
        }
    }
    EXPECT_EQ(RequestBuilder::makeURL("not a url", "/get/gzip/ads").error(), NetworkError::invalidURL("not a url"));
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
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(request.body, (platform::Bytes{1, 2}));
    // Set as "Content-Type" and found in lower case: header names match whatever their case.
    EXPECT_EQ(request.headers.get("content-type"), "a");
    EXPECT_EQ(request.headers.size(), 2u);

    const auto bare = RequestBuilder::makeRequest(url, HTTPMethod::get, std::nullopt, {});
    EXPECT_EQ(bare.method, "GET");
    EXPECT_TRUE(bare.body.empty());
    EXPECT_TRUE(bare.headers.empty());
}

// A lower-case "get" and the unlisted "PUT" both give nullopt, not a default method.
TEST(HTTPMethodTest, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(toString(HTTPMethod::get), "GET");
    EXPECT_EQ(fromString<HTTPMethod>("POST"), HTTPMethod::post);
    EXPECT_EQ(fromString<HTTPMethod>("get"), std::nullopt);
    EXPECT_EQ(fromString<HTTPMethod>("PUT"), std::nullopt);
}

}  // namespace
}  // namespace qor
