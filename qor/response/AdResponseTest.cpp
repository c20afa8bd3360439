#include "qor/response/AdResponse.h"

#include <gtest/gtest.h>

#include "qor/base/JsonRecord.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

std::expected<AdResponse, NetworkError> decodeText(const std::string& text) {
    return AdResponse::decode(platform::Bytes(text.begin(), text.end()));
}

// One bid holding `field` with the JSON value `value`.
std::string answerWithBidField(const std::string& field, const std::string& value) {
    return R"({"seatbid":[{"bid":[{")" + field + R"(":)" + value + "}]}]}";
}

const Bid& firstBid(const AdResponse& response) { return response.seatbid->at(0).bid->at(0); }

struct LenientCase {
    const char* field;
    const char* json;
    std::optional<std::int64_t> expected;
};

class BidLenientIntegerTest : public ::testing::TestWithParam<LenientCase> {};

TEST_P(BidLenientIntegerTest, ReadsTolerantlyAndNeverFailsTheAnswer) {
    const auto& c = GetParam();
    const auto response = decodeText(answerWithBidField(c.field, c.json));
    ASSERT_TRUE(response.has_value()) << response.error().description();
    const Bid& bid = firstBid(*response);
    const std::string field = c.field;
    const auto& value = field == "price"              ? bid.price
                        : field == "skipAfterSeconds" ? bid.skipAfterSeconds
                        : field == "actionType"       ? bid.actionType
                                                      : bid.w;
    EXPECT_EQ(value, c.expected) << c.field << " = " << c.json;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BidLenientIntegerTest,
    ::testing::Values(LenientCase{"price", R"("120")", 120}, LenientCase{"price", R"(" 120\n")", 120},
                      LenientCase{"price", R"("12a")", std::nullopt}, LenientCase{"price", R"("0")", std::nullopt},
                      LenientCase{"price", "-5", std::nullopt}, LenientCase{"price", "12.5", std::nullopt},
                      LenientCase{"price", "true", std::nullopt}, LenientCase{"price", "120.0", 120},
                      LenientCase{"skipAfterSeconds", "-3", 0}, LenientCase{"skipAfterSeconds", R"("5")", 5},
                      LenientCase{"skipAfterSeconds", R"("")", std::nullopt}, LenientCase{"w", R"("+42")", 42},
                      LenientCase{"w", R"("-")", std::nullopt},
                      LenientCase{"w", R"("99999999999999999999")", std::nullopt},
                      LenientCase{"w", "1e30", std::nullopt}, LenientCase{"w", "null", std::nullopt},
                      LenientCase{"w", "1e400", std::nullopt}, LenientCase{"price", "-1e400", std::nullopt},
                      LenientCase{"actionType", R"("\t2 ")", 2}, LenientCase{"actionType", "[2]", std::nullopt}));

struct StrictCase {
    const char* name;
    const char* json;
};

class AdResponseStrictTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(AdResponseStrictTest, AMistypedOrMissingValueFailsTheWholeAnswer) {
    const auto response = decodeText(GetParam().json);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, NetworkError::Kind::jsonDecode);
    EXPECT_FALSE(response.error().text.empty());
}

TEST(AdResponseTest, ANumberBeyondTheDoubleRangeIsNamedWithItsPath) {
    const auto response = decodeText(R"({"seatbid":[{"bid":[{"app":{"size":1e400}}]}]})");
    ASSERT_FALSE(response.has_value());
    EXPECT_NE(response.error().text.find("seatbid[0].bid[0].app.size: number out of range"), std::string::npos)
        << response.error().text;
}

// Each bid of a list holds only what its own object says, whatever the bids before it held; a fault in a later
// bid is named by its place.
TEST(AdResponseTest, EachBidOfAListIsReadOnItsOwn) {
    const auto response =
        decodeText(R"({"seatbid":[{"bid":[{"id":"a","title":"T","price":"12","images":["https://a/1.png"],"w":320},)"
                   R"({"id":"b"},{"adid":"c","price":0}]},{"bid":[]},{}]})");
    ASSERT_TRUE(response.has_value()) << response.error().text;
    ASSERT_EQ(response->seatbid->size(), 3u);
    const std::vector<Bid>& bids = *response->seatbid->at(0).bid;
    ASSERT_EQ(bids.size(), 3u);
    EXPECT_EQ(
        bids[0],
        Bid::make(
            {.id = "a", .price = 12, .title = "T", .images = std::vector<std::string>{"https://a/1.png"}, .w = 320}));
    EXPECT_EQ(bids[1], Bid::make({.id = "b"}));
    EXPECT_EQ(bids[2], Bid::make({.adid = "c"}));
    EXPECT_TRUE(response->seatbid->at(1).bid->empty());
    EXPECT_FALSE(response->seatbid->at(2).bid.has_value());

    struct Fault {
        const char* json;
        const char* path;
    };
    const Fault faults[] = {
        {R"({"seatbid":[{"bid":[{"id":"a"},{"id":"b"},{"id":3}]}]})", "seatbid[0].bid[2].id"},
        {R"({"seatbid":[{"bid":[{"id":"a"},"b"]}]})", "seatbid[0].bid[1]"},
        {R"({"seatbid":[{"bid":[{"id":"a"}]},{"bid":[null]}]})", "seatbid[1].bid[0]"},
    };
    for (const Fault& fault : faults) {
        const auto failed = decodeText(fault.json);
        ASSERT_FALSE(failed.has_value()) << fault.json;
        EXPECT_NE(failed.error().text.find(fault.path), std::string::npos) << failed.error().text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdResponseStrictTest,
    ::testing::Values(
        StrictCase{"idAsNumber", R"({"seatbid":[{"bid":[{"id":5}]}]})"},
        StrictCase{"imageListWithNumber", R"({"seatbid":[{"bid":[{"images":["https://a/x.png",3]}]}]})"},
        StrictCase{"nbrAsString", R"({"nbr":"3"})"}, StrictCase{"nbrAsFraction", R"({"nbr":1.5})"},
        StrictCase{"nbrBeyondTheDoubleRange", R"({"nbr":1e400})"}, StrictCase{"responseIdAsNumber", R"({"id":1})"},
        StrictCase{"seatbidAsObject", R"({"seatbid":{}})"}, StrictCase{"bidAsObject", R"({"seatbid":[{"bid":{}}]})"},
        StrictCase{"trackingWithoutUrls", R"({"seatbid":[{"bid":[{"tracking":[{"event":"videostart"}]}]}]})"},
        StrictCase{"trackingUrlsNull", R"({"seatbid":[{"bid":[{"tracking":[{"event":"e","urls":null}]}]}]})"},
        StrictCase{"videoUrlAsNumber", R"({"seatbid":[{"bid":[{"video":{"url":7}}]}]})"},
        StrictCase{"appSizeAsText", R"({"seatbid":[{"bid":[{"app":{"size":"12"}}]}]})"},
        StrictCase{"omWithoutResources", R"({"seatbid":[{"bid":[{"omMeasurement":{"omidApiVersion":"1.4"}}]}]})"},
        StrictCase{
            "omBlankVersion",
            R"({"seatbid":[{"bid":[{"omMeasurement":{"omidApiVersion":"  ","resources":[{"javascriptResourceUrl":"https://v.example.com/a.js"}]}}]}]})"},
        StrictCase{
            "omUnsafeScript",
            R"({"seatbid":[{"bid":[{"omMeasurement":{"omidApiVersion":"1.4","resources":[{"javascriptResourceUrl":"http://v.example.com/a.js"}]}}]}]})"},
        StrictCase{"notAnObject", R"([])"}, StrictCase{"notJson", "<html>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdResponseTest, ReadsAFullBidAndIgnoresUnknownKeys) {
    const std::string text = R"({
        "id":"r1","nbr":0,"extra":{"x":1},
        "seatbid":[{"bid":[{
            "id":"b1","impid":"i1","price":"150","title":"T","actionText":"Go","images":["https://a/1.jpg"],
            "video":{"videourl":"https://v/1.mp4","w":"640","size":500},
            "app":{"name":"App","size":12,"video":{"url":"https://v/2.mp4"}},
            "omMeasurement":{"omidApiVersion":" 1.4 ","resources":[{"vendorKey":"  ","javascriptResourceUrl":"https://v.example.com/a.js"}]},
            "tracking":[{"event":"videostart","urls":["https://t/1"]}],
            "vastMetadata":{"ads":[]},
            "winUrls":["https://t/w"]
        }]}]})";
    const auto response = decodeText(text);
    ASSERT_TRUE(response.has_value()) << response.error().description();
    // Texts taken out of the parsed bytes read as those copied from a tree that is kept.
    EXPECT_EQ(AdResponse::fromJson(*JsonValue::parse(text)), *response);
    EXPECT_EQ(response->id, "r1");
    EXPECT_FALSE(response->isNoFill());
    const Bid& bid = firstBid(*response);
    EXPECT_EQ(bid.price, 150);
    EXPECT_EQ(bid.actionText, "Go");
    EXPECT_EQ(bid.video->url, "https://v/1.mp4");
    EXPECT_EQ(bid.video->w, 640);
    EXPECT_EQ(bid.video->getSize(), 500);
    EXPECT_EQ(bid.app->getSize(), 12);
    EXPECT_EQ(bid.omMeasurement->omidAPIVersion, "1.4");
    EXPECT_EQ(bid.omMeasurement->resources.at(0).vendorKey, std::nullopt);
    EXPECT_TRUE(bid.omMeasurement->requiresMeasurement());
    EXPECT_EQ(bid.tracking->at(0).urls, std::vector<std::string>{"https://t/1"});
    EXPECT_EQ(bid.vastMetadata, std::nullopt);
    EXPECT_EQ(response->strategyDecision, std::nullopt);
    EXPECT_EQ(response->resolvedDisplayStyle, std::nullopt);

    // Writing gives back the same record (the video's alternative key comes back as "url").
    const JsonValue written = response->toJson();
    EXPECT_EQ(written["seatbid"][0]["bid"][0]["actionText"], JsonValue("Go"));
    EXPECT_EQ(written["seatbid"][0]["bid"][0]["video"]["url"], JsonValue("https://v/1.mp4"));
    EXPECT_FALSE(written["seatbid"][0]["bid"][0]["video"].contains("videourl"));
    EXPECT_FALSE(written["seatbid"][0]["bid"][0].contains("vastMetadata"));
    EXPECT_EQ(AdResponse::fromJson(written), *response);
}

TEST(AdResponseTest, WritingAnAnswerWithOnlyAnIdWritesOnlyTheId) {
    const auto response = decodeText(R"({"id":"x"})");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->toJson(), JsonValue(JsonObject{{"id", "x"}}));
}

struct NoFillCase {
    const char* json;
    bool noFill;
};

class AdResponseNoFillTest : public ::testing::TestWithParam<NoFillCase> {};

TEST_P(AdResponseNoFillTest, CountsBidsOnly) {
    const auto response = decodeText(GetParam().json);
    ASSERT_TRUE(response.has_value()) << response.error().description();
    EXPECT_EQ(response->isNoFill(), GetParam().noFill) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(Cases, AdResponseNoFillTest,
                         ::testing::Values(NoFillCase{R"({"nbr":0})", true}, NoFillCase{R"({"seatbid":[]})", true},
                                           NoFillCase{R"({"seatbid":[{}]})", true},
                                           NoFillCase{R"({"seatbid":[{"bid":[]}]})", true},
                                           NoFillCase{R"({"nbr":3,"seatbid":[{"bid":[{}]}]})", true},
                                           NoFillCase{R"({})", false},
                                           NoFillCase{R"({"seatbid":[{"bid":[{}]}]})", false},
                                           NoFillCase{R"({"nbr":0,"seatbid":[{},{"bid":[{}]}]})", false}));

TEST(BidTest, TheConstructorClampsOnlySkipAfterSeconds) {
    const Bid bid = Bid::make({.price = -1, .skipAfterSeconds = -1});
    EXPECT_EQ(bid.skipAfterSeconds, 0);
    EXPECT_EQ(bid.price, -1);
    EXPECT_EQ(bid.toJson()["price"], JsonValue(-1));
}

TEST(LenientJsonTest, StringsFromNumbersAndAnyValues) {
    const JsonObject object{{"s", "x"}, {"i", 12}, {"d", 12.5}, {"b", true}, {"big", 1e300}};
    const auto text = [&](std::string_view key) {
        return jsonReadTolerant<std::string>(object, {key}, json_tolerant::decodeLenientString);
    };
    EXPECT_EQ(text("s"), "x");
    EXPECT_EQ(text("i"), "12");
    EXPECT_EQ(text("d"), "12.5");
    EXPECT_EQ(text("b"), std::nullopt);
    EXPECT_EQ(text("missing"), std::nullopt);
    EXPECT_EQ(text("big"), "1e+300");

    const JsonValue twelve(12.0);
    const JsonValue list(JsonArray{1});
    const auto size = [](const JsonValue* value) {
        return VideoAsset::make(std::nullopt, std::nullopt, std::nullopt, std::nullopt, value, std::nullopt).size;
    };
    EXPECT_EQ(size(nullptr), std::nullopt);
    EXPECT_EQ(size(&twelve), "12");
    EXPECT_EQ(size(&list), std::nullopt);
}

}  // namespace
}  // namespace qor
