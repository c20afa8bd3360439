/*
 * Pins down the exact request body, the endpoint rules, the lenient reading of answers and the win
 * notice text. Answers are given as literal JSON, so each expectation shows how one JSON kind
 * lands in a field. The endpoint test changes a process-wide environment variable and the notice
 * test captures log lines; the others work on plain inputs and results.
 */
#include "qor/bidding/KSBiddingUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qor/base/QORSettings.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using testkit::BiddingFixtures::DebugLogs;

// The token carries a slash and a quote because both must come out escaped. The comparison is on
// the whole text, so key order and the absence of spaces are checked as well.
TEST(KSBiddingUtilsTest, BuildsTheCompactSortedBody) {
    EXPECT_EQ(KSBiddingUtils::buildPostData("tok/en\"1", 77, 150),
              R"({"adImpInfos":[{"adCount":1,"cpmBidFloor":150,"posId":77}],"adxId":"100023","ip":"127.0.0.1",)"
              R"("sdkToken":"tok\/en\"1"})");
    // Bytes that are no UTF-8 are written as U+FFFD, so the body always stays valid JSON.
    EXPECT_EQ(KSBiddingUtils::buildPostData("\xff", -1, 0),
              R"({"adImpInfos":[{"adCount":1,"cpmBidFloor":0,"posId":-1}],"adxId":"100023","ip":"127.0.0.1",)"
              "\"sdkToken\":\"\xEF\xBF\xBD\"}");
}

// The variable is cleared at the start, so that a value from the outer environment cannot decide
// the first check, and again at the end, so that none is left for later tests.
TEST(KSBiddingUtilsTest, EndpointsNeedTheHostSetting) {
    const std::string name(QORSettings::kKuaishouOpenApiHostVariable);
    ::unsetenv(name.c_str());
    EXPECT_EQ(KSBiddingUtils::serverBiddingURL(), std::nullopt);
    ::setenv(name.c_str(), "open.ks.example", 1);
    EXPECT_EQ(KSBiddingUtils::serverBiddingURL(), "https://open.ks.example/rest/e/v4/open/univ");
    EXPECT_EQ(KSBiddingUtils::serverBiddingURLV2(), "https://open.ks.example/rest/e/v4/open/univ/bidding");
    ::setenv(name.c_str(), "evil.example/path?x=", 1);
    // A value with a path and a query is not taken as a host, so the URL is absent and not glued
    // together from it.
    EXPECT_EQ(KSBiddingUtils::serverBiddingURL(), std::nullopt);
    ::unsetenv(name.c_str());
}

// The fields are given in deliberately mismatched kinds, and the second bid has other values, so a
// mix-up of the two bids would show.
TEST(KSBiddingUtilsTest, ParsesTheFirstBidWithLenientConversions) {
    const auto data = KSBiddingUtils::parseBidResponse(R"({
        "llsid": "123", "result": 1, "errorMsg": null, "egid": 5.5, "cookie": "c", "hasMore": 2,
        "extra": {"a": 1}, "impAdInfo": [1], "adxId": 100023,
        "adBids": [{"creativeId": 12.9, "ecpm": "+300", "bidEcpm": true, "winNoticeUrl": "https://w/x?p=WIN_PRICE",
                    "materialId": false},
                   {"creativeId": 99, "ecpm": 1, "materialId": "second"}]})");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getLlsid(), 123);
    EXPECT_EQ(data->getResult(), 1);
    // Null, an object and a list all leave a text field empty, as seen here and in the two checks
    // for extra and impAdInfo.
    EXPECT_EQ(data->getErrorMsg(), "");
    EXPECT_EQ(data->getEgid(), "5.5");
    EXPECT_EQ(data->getCookie(), "c");
    EXPECT_TRUE(data->isHasMore());
    EXPECT_EQ(data->getExtra(), "");
    EXPECT_EQ(data->getImpAdInfo(), "");
    EXPECT_EQ(data->getAdxId(), "100023");
    EXPECT_EQ(data->getCreativeId(), 12);
    EXPECT_EQ(data->getEcpm(), 300);
    EXPECT_EQ(data->getBidEcpm(), 1);
    EXPECT_EQ(data->getWinNoticeUrl(), "https://w/x?p=WIN_PRICE");
    // A flag in a text field reads as a digit, not as the word "false".
    EXPECT_EQ(data->getMaterialId(), "0");
    // Both numbers needed are positive after conversion: creative id 12 and ecpm 300.
    EXPECT_TRUE(data->isValid());
    EXPECT_EQ(data->toString(), "BidResponseData{creativeId=12, ecpm=300, bidEcpm=1, materialId='0'}");
}

TEST(KSBiddingUtilsTest, FieldConversions) {
    struct Case {
        const char* bid;
        std::int64_t creativeId;
        std::int64_t ecpm;
    };
    // Integer edges: a leading space, a fraction inside a text and a lone sign all give 0. So does
    // a text one above the largest 64-bit value, while that largest value itself survives as a
    // JSON integer.
    const Case cases[] = {
        {R"("creativeId":"123","ecpm":" 12")", 123, 0},
        {R"("creativeId":"-4","ecpm":"12.5")", -4, 0},
        {R"("creativeId":"+","ecpm":"")", 0, 0},
        {R"("creativeId":1e30,"ecpm":-3.99)", 0, -3},
        {R"("creativeId":"9223372036854775808","ecpm":9223372036854775807)", 0, INT64_MAX},
    };
    for (const Case& c : cases) {
        const auto data = KSBiddingUtils::parseBidResponse(std::string(R"({"adBids":[{)") + c.bid + "}]}");
        ASSERT_TRUE(data) << c.bid;
        EXPECT_EQ(data->creativeId, c.creativeId) << c.bid;
        EXPECT_EQ(data->ecpm, c.ecpm) << c.bid;
    }
    // Each value is spliced in as raw JSON, so "1" with quotes tests the text rule and 2 without
    // them the number rule.
    const std::pair<const char*, bool> flags[] = {{R"("TRUE")", false}, {R"("true")", true}, {R"("1")", true},
                                                  {"2", true},          {"0", false},        {"0.5", true},
                                                  {"false", false},     {"null", false},     {"[1]", false}};
    for (const auto& [value, expected] : flags) {
        // One empty object is enough of a bid for the answer to be accepted, which isolates the
        // flag under test.
        const auto data =
            KSBiddingUtils::parseBidResponse(std::string(R"({"hasMore":)") + value + R"(,"adBids":[{}]})");
        ASSERT_TRUE(data) << value;
        EXPECT_EQ(data->hasMore, expected) << value;
    }
    // A price alone does not make a bid valid; the creative id must be above 0 too.
    EXPECT_FALSE(KSBiddingUtils::parseBidResponse(R"({"adBids":[{"ecpm":300,"creativeId":0}]})")->isValid());
}

TEST(KSBiddingUtilsTest, RefusesAnswersWithoutBids) {
    // The cases move inward: no text, text that is no JSON, a root of the wrong kind, then a
    // missing, empty or wrongly typed list. In the last but one, a good first bid does not save
    // the answer.
    const std::optional<std::string_view> answers[] = {std::nullopt,
                                                       "",
                                                       "not json",
                                                       "[]",
                                                       "{}",
                                                       R"({"result":1,"llsid":5,"adBids":[]})",
                                                       R"({"adBids":{}})",
                                                       R"({"adBids":[1]})",
                                                       R"({"adBids":[{},2]})",
                                                       R"({"adBids":null})"};
    for (const auto& answer : answers) {
        EXPECT_EQ(KSBiddingUtils::parseBidResponse(answer), nullptr) << answer.value_or("(absent)");
    }
}

TEST(KSBiddingUtilsTest, ReadsTheTraceContext) {
    EXPECT_EQ(KSBiddingUtils::extractTraceContext(R"({"trace-context":"abc"})"), "abc");
    EXPECT_EQ(KSBiddingUtils::extractTraceContext(R"({"trace-context":42})"), "42");
    // An empty text, an object as the value, a root that is a list and broken JSON all look the
    // same to the caller: absent.
    for (std::optional<std::string_view> json :
         {std::optional<std::string_view>(), std::optional<std::string_view>(R"({"trace-context":""})"),
          std::optional<std::string_view>(R"({"trace-context":{}})"), std::optional<std::string_view>("[1]"),
          std::optional<std::string_view>("{")}) {
        EXPECT_EQ(KSBiddingUtils::extractTraceContext(json), std::nullopt) << json.value_or("(absent)");
    }
}

TEST(KSBiddingUtilsTest, FillsTheWinPriceAndOnlyLogsTheNotice) {
    EXPECT_EQ(KSBiddingUtils::sendWinNoticeURL("https://w/?a=WIN_PRICE&b=WIN_PRICE", 150), "https://w/?a=150&b=150");
    // The macro is matched by case, and a URL without it comes back unchanged, not absent.
    EXPECT_EQ(KSBiddingUtils::sendWinNoticeURL("https://w/?a=win_price", 150), "https://w/?a=win_price");
    EXPECT_EQ(KSBiddingUtils::sendWinNoticeURL("", 150), std::nullopt);
    EXPECT_EQ(KSBiddingUtils::sendWinNoticeURL(std::nullopt, 150), std::nullopt);

    DebugLogs logs;
    // The empty URL must add no line, so the single line expected below belongs to the second
    // call. Its price of -2 shows that negative prices are written as they are.
    KSBiddingUtils::sendWinNotice("", 1);
    KSBiddingUtils::sendWinNotice("https://w/?p=WIN_PRICE", -2);
    EXPECT_EQ(
        logs.linesOf("ksBidding"),
        // The logger hides the address itself.
        std::vector<std::string>{"[DEBUG][module=sdk][op=ksBidding] KS win notice prepared url=<redacted-url>?p=-2"});
}

}  // namespace
}  // namespace qor
