/*
 * Tests how the ad answer's JSON becomes an AdResponse and how it is written back. One group pins
 * the fields that are read tolerantly, where a bad value just leaves the field empty, and another
 * the strict ones, where it fails the whole answer with a path to the fault. Others cover the
 * no-fill rule and the round trip through toJson(). The largest compares decoding bids during
 * parsing with decoding a finished tree, and demands the same answer or the same error. Small text
 * builders supply most of the nested answers.
 */
#include "qor/response/AdResponse.h"

#include <gtest/gtest.h>

#include "qor/base/JsonCoder.h"
#include "qor/base/JsonRecord.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// Goes through the byte-based decode(), the same entry that handle() uses, so parse errors are
// covered as well as field errors.
std::expected<AdResponse, NetworkError> decodeText(const std::string& text) {
    return AdResponse::decode(platform::Bytes(text.begin(), text.end()));
}

// One bid holding `field` with the JSON value `value`.
std::string answerWithBidField(const std::string& field, const std::string& value) {
    // The value is pasted in as raw JSON, so a text must bring its own quotes: price with "12a"
    // gives {"seatbid":[{"bid":[{"price":"12a"}]}]}.
    return R"({"seatbid":[{"bid":[{")" + field + R"(":)" + value + "}]}]}";
}

// The answer must hold a seat list and a bid list, since neither optional is checked. The
// reference points into the response, so do not pass a temporary and keep the result.
const Bid& firstBid(const AdResponse& response) { return response.seatbid->at(0).bid->at(0); }

// An empty expected value means that the field is dropped while the rest of the answer still
// decodes.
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
    // A field name not listed here falls through to the last branch, so a case for a new field
    // needs its own comparison.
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

// The name becomes part of the test's name, so it must be unique in the list and made of letters,
// digits or underscores.
struct StrictCase {
    const char* name;
    const char* json;
};

class AdResponseStrictTest : public ::testing::TestWithParam<StrictCase> {};

// The error kind must be jsonDecode even for input that is not JSON at all, so callers see one
// kind for syntax and field faults.
TEST_P(AdResponseStrictTest, AMistypedOrMissingValueFailsTheWholeAnswer) {
    const auto response = decodeText(GetParam().json);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, NetworkError::Kind::jsonDecode);
    EXPECT_FALSE(response.error().text.empty());
}

// The app's size is a strict field, so the number that a tolerant field would quietly drop fails
// the answer here. The path must lead to the exact member.
TEST(AdResponseTest, ANumberBeyondTheDoubleRangeIsNamedWithItsPath) {
    const auto response = decodeText(R"({"seatbid":[{"bid":[{"app":{"size":1e400}}]}]})");
    ASSERT_FALSE(response.has_value());
    EXPECT_NE(response.error().text.find("seatbid[0].bid[0].app.size: number out of range"), std::string::npos)
        << response.error().text;
}

// Each bid of a list holds only what its own object says, whatever the bids before it held; a fault in a later
// bid is named by its place.
TEST(AdResponseTest, EachBidOfAListIsReadOnItsOwn) {
    // The two raw strings are joined into one answer: a seat with three bids, a seat with an empty
    // list and a seat without a list.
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
    // The bid before it had a title, price and images; comparing the whole record proves that none
    // of them carried over.
    EXPECT_EQ(bids[1], Bid::make({.id = "b"}));
    // A price of 0 is read as no price, so this bid equals one made from its adid alone.
    EXPECT_EQ(bids[2], Bid::make({.adid = "c"}));
    EXPECT_TRUE(response->seatbid->at(1).bid->empty());
    // A missing list stays absent and is not turned into an empty one, unlike the seat before it.
    EXPECT_FALSE(response->seatbid->at(2).bid.has_value());

    struct Fault {
        const char* json;
        const char* path;
    };
    // Places count from 0, so the third bid of the first seat is seatbid[0].bid[2]. A bid that is
    // not an object is named by its place alone, without a member.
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

// The same kind of value can be fine in a tolerant field and fatal here: nbr as "3" fails, though
// a price of "120" is read. A null list of tracking urls fails just like a missing one.
// Measurement data needs its resources, a version that is not blank and, as the last of its cases
// shows, a script address that is not plain http.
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
    // Mixes both ways of reading: price and the video's w are numbers given as text, the version
    // has blanks around it, and "extra" is a key that the reader does not know.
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
    // An nbr of 0 beside a real bid does not make the answer a no fill.
    EXPECT_FALSE(response->isNoFill());
    const Bid& bid = firstBid(*response);
    EXPECT_EQ(bid.price, 150);
    EXPECT_EQ(bid.actionText, "Go");
    // The text has "videourl" and no "url", so the value arrives through the alternative key.
    EXPECT_EQ(bid.video->url, "https://v/1.mp4");
    EXPECT_EQ(bid.video->w, 640);
    EXPECT_EQ(bid.video->getSize(), 500);
    EXPECT_EQ(bid.app->getSize(), 12);
    // The version is trimmed when read, so the blanks around 1.4 are gone.
    EXPECT_EQ(bid.omMeasurement->omidAPIVersion, "1.4");
    // A blank vendor key counts as absent, whereas a blank version fails the answer.
    EXPECT_EQ(bid.omMeasurement->resources.at(0).vendorKey, std::nullopt);
    EXPECT_TRUE(bid.omMeasurement->requiresMeasurement());
    EXPECT_EQ(bid.tracking->at(0).urls, std::vector<std::string>{"https://t/1"});
    // The text does hold a vastMetadata object, but the decoder does not take it from the answer.
    EXPECT_EQ(bid.vastMetadata, std::nullopt);
    // Decoding leaves this and the display style empty; handle() sets the style afterwards from
    // the request.
    EXPECT_EQ(response->strategyDecision, std::nullopt);
    EXPECT_EQ(response->resolvedDisplayStyle, std::nullopt);

    // Writing gives back the same record (the video's alternative key comes back as "url").
    const JsonValue written = response->toJson();
    EXPECT_EQ(written["seatbid"][0]["bid"][0]["actionText"], JsonValue("Go"));
    EXPECT_EQ(written["seatbid"][0]["bid"][0]["video"]["url"], JsonValue("https://v/1.mp4"));
    EXPECT_FALSE(written["seatbid"][0]["bid"][0]["video"].contains("videourl"));
    EXPECT_FALSE(written["seatbid"][0]["bid"][0].contains("vastMetadata"));
    // Holds although the written text differs from the input: the unknown key is gone and the
    // tolerant values are written in their cleaned form.
    EXPECT_EQ(AdResponse::fromJson(written), *response);
}

TEST(AdResponseTest, WritingAnAnswerWithOnlyAnIdWritesOnlyTheId) {
    const auto response = decodeText(R"({"id":"x"})");
    ASSERT_TRUE(response.has_value());
    // Absent members are left out rather than written as null, so the object has exactly one key.
    EXPECT_EQ(response->toJson(), JsonValue(JsonObject{{"id", "x"}}));
}

struct NoFillCase {
    const char* json;
    bool noFill;
};

class AdResponseNoFillTest : public ::testing::TestWithParam<NoFillCase> {};

// Counting bids, not seats, matters for answers such as [{}], where a seat exists but offers
// nothing.
TEST_P(AdResponseNoFillTest, CountsBidsOnly) {
    const auto response = decodeText(GetParam().json);
    ASSERT_TRUE(response.has_value()) << response.error().description();
    EXPECT_EQ(response->isNoFill(), GetParam().noFill) << GetParam().json;
}

// An nbr other than 0 means no fill even beside a bid. Otherwise one bid in some seat is enough
// for a fill. Without bids, the answer is a no fill if it has nbr or a seat list; with neither, as
// in {}, it is not, and handle() then reports it as malformed.
INSTANTIATE_TEST_SUITE_P(Cases, AdResponseNoFillTest,
                         ::testing::Values(NoFillCase{R"({"nbr":0})", true}, NoFillCase{R"({"seatbid":[]})", true},
                                           NoFillCase{R"({"seatbid":[{}]})", true},
                                           NoFillCase{R"({"seatbid":[{"bid":[]}]})", true},
                                           NoFillCase{R"({"nbr":3,"seatbid":[{"bid":[{}]}]})", true},
                                           NoFillCase{R"({})", false},
                                           NoFillCase{R"({"seatbid":[{"bid":[{}]}]})", false},
                                           NoFillCase{R"({"nbr":0,"seatbid":[{},{"bid":[{}]}]})", false}));

// `count` bids of one seat, each with nested lists in its fields; the bid at `odd` (when given) holds `oddField`.
std::string bidList(std::size_t count, std::optional<std::size_t> odd = std::nullopt,
                    const std::string& oddField = "") {
    std::string bids;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0) bids += ",";
        // Prices run from 100 to 106 and start over, so bid 500 gets 103. The "ext" member hides
        // another list named "bid" and some empty nested values, so a reader that goes by key name
        // alone, or miscounts brackets, would go astray.
        bids += R"({"id":"b)" + n + R"(","price":)" + std::to_string(100 + i % 7) + R"(,"images":["https://a/)" + n +
                R"(.jpg"],"tracking":[{"event":"videostart","urls":["https://t/)" + n +
                R"("]}],"ext":{"bid":[{"id":1}],"deep":[[[]],{"a":[null]}]})";
        // Appended as raw JSON after the regular members, so it must hold both the key and the
        // value.
        if (odd && *odd == i) bids += "," + oddField;
        bids += "}";
    }
    return "[" + bids + "]";
}

// The bids are read while the answer is parsed; what a host gets, answer or error text, is what reading the whole
// tree first gives, wherever in the text the fault lies.
TEST(AdResponseTest, ReadingBidsWhileParsingAnswersAsReadingTheWholeTree) {
    struct Case {
        const char* name;
        std::string json;
        // A part of the error text, or empty for an answer.
        std::string error;
    };
    // 600 levels by themselves exceed the limit of 512.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Five levels already surround the value: the answer, the seat list, the seat, the bid list
    // and the bid. With 507 more the total is exactly 512, the deepest still accepted.
    const std::string deepestAllowed = std::string(507, '[') + std::string(507, ']');
    const std::string thousand = bidList(1000);
    // Two rules of precedence run through the table. A syntax error anywhere beats a field fault,
    // even one found far earlier, as the two cases after faultInBid500 show. Among field faults
    // the first in reading order wins, so a later seat's fault does not hide that of bid 7 in the
    // first seat.
    const Case cases[] = {
        {"thousandBids", R"({"id":"r","seatbid":[{"bid":)" + thousand + "}]}", ""},
        {"faultInBid500", R"({"seatbid":[{"bid":)" + bidList(1000, 500, R"("title":5)") + "}]}",
         "seatbid[0].bid[500].title: expected text, found a number"},
        {"faultInBid500ThenCutShort", R"({"seatbid":[{"bid":)" + bidList(1000, 500, R"("title":5)") + "}]",
         "JSON parse error at offset"},
        {"faultInBid500ThenTrailingText", R"({"seatbid":[{"bid":)" + bidList(1000, 500, R"("title":5)") + "}]} x",
         "unexpected text after the JSON value"},
        {"cutShortInsideABid", R"({"seatbid":[{"bid":[{"id":"a"},{"id":"b","images":["x")", "unexpected end of input"},
        {"firstSeatsFaultWins",
         R"({"seatbid":[{"bid":)" + bidList(10, 7, R"("title":[1])") + R"(},{"bid":[{"id":3}]}]})",
         "seatbid[0].bid[7].title: expected text, found an array"},
        {"laterSeatsFault", R"({"seatbid":[{"bid":)" + bidList(3) + R"(},{"bid":[{"id":"x"},{"id":3}]}]})",
         "seatbid[1].bid[1].id: expected text, found a number"},
        // Members are read in their order, not the text's: the answer's id before its seats.
        {"idAfterTheSeatsFailsFirst", R"({"seatbid":[{"bid":[{"id":3}]}],"id":7})", "id: expected text"},
        {"nbrAfterTheSeatsFailsFirst", R"({"seatbid":[{"bid":[{"id":3}]}],"nbr":"1"})", "nbr: expected an integer"},
        // A repeated key takes its last value, also when the earlier one was a list of bids.
        {"repeatedBidListKeepsTheLast", R"({"seatbid":[{"bid":[{"id":3}],"bid":[{"id":"b"},{"id":"c"}]}]})", ""},
        {"repeatedBidListFailsOnTheLast", R"({"seatbid":[{"bid":[{"id":"a"}],"bid":[{"id":"b"},{"id":4}]}]})",
         "seatbid[0].bid[1].id"},
        {"bidListReplacedByAText", R"({"seatbid":[{"bid":[{"id":"a"}],"bid":"none"}]})",
         "seatbid[0].bid: expected an array, found text"},
        {"repeatedSeats", R"({"seatbid":[{"bid":[{"id":3}]}],"seatbid":[{"bid":[{"id":"z"}]}]})", ""},
        // Lists of bids elsewhere are no bids: after the seats, beside them, inside a bid.
        {"bidsOutsideTheSeats",
         R"({"seatbid":[{"bid":[{"id":"a","app":{"name":"n","bid":[{"id":1}]}}]},{"x":{"bid":[{"id":2}]}}],"bid":[{"id":3}]})",
         ""},
        {"seatbidNotAList", R"({"seatbid":{"bid":[{"id":"a"}]}})", "seatbid: expected an array, found an object"},
        {"seatNotAnObject", R"({"seatbid":[[{"bid":[{"id":1}]}]]})", "seatbid[0]: expected an object, found an array"},
        {"bidsNotAList", R"({"seatbid":[{"bid":{"id":"a"}}]})", "seatbid[0].bid: expected an array, found an object"},
        {"bidNotAnObject", R"({"seatbid":[{"bid":[{"id":"a"},[{"id":"b"}]]}]})",
         "seatbid[0].bid[1]: expected an object, found an array"},
        {"bidNull", R"({"seatbid":[{"bid":[null]}]})", "seatbid[0].bid[0]: expected an object, found null"},
        {"emptyBidList", R"({"seatbid":[{"bid":[ ]},{"bid":[]}]})", ""},
        {"answerNotAnObject", R"([{"seatbid":[{"bid":[{"id":1}]}]}])", "expected an object, found an array"},
        {"tooDeepInsideABid", R"({"seatbid":[{"bid":[{"id":"a","ext":)" + deep + "}]}]}", "nested deeper than 512"},
        {"deepestInsideABid", R"({"seatbid":[{"bid":[{"id":"a","ext":)" + deepestAllowed + "}]}]}", ""},
        {"spacesEverywhere", " { \"seatbid\" : [ { \"bid\" : [ { \"id\" : \"a\" } , { \"id\" : \"b\" } ] } ] } ", ""},
        {"empty", "", "unexpected end of input"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to each failure message, since all cases share one test body.
        SCOPED_TRACE(c.name);
        const platform::Bytes bytes(c.json.begin(), c.json.end());
        const auto streamed = AdResponse::decode(bytes);
        // The reference result: the text is parsed to a full tree first and the record is read
        // from it.
        const auto whole = JsonCoder::decodeTakingTexts<AdResponse>(bytes);
        // The message is evaluated only on a mismatch, when exactly one side has failed, and it
        // takes the error from that side.
        ASSERT_EQ(streamed.has_value(), whole.has_value()) << (streamed ? whole.error() : streamed.error()).text;
        if (streamed) {
            EXPECT_TRUE(c.error.empty());
            EXPECT_EQ(*streamed, *whole);
        } else {
            // Compares the whole error and not just its text, so the two ways of reading cannot
            // drift apart in kind either.
            EXPECT_EQ(streamed.error(), whole.error());
            // An empty text in the table stands for success, so this catches a case that was
            // expected to decode but failed in both ways.
            EXPECT_FALSE(c.error.empty()) << streamed.error().text;
            EXPECT_NE(streamed.error().text.find(c.error), std::string::npos) << streamed.error().text;
        }
    }
}

TEST(AdResponseTest, BidsReadWhileParsingKeepTheirOrderAndLastValues) {
    // The short second seat shows that the bids of a long list do not spill into the seat after
    // it.
    const std::string thousand = R"({"seatbid":[{"bid":)" + bidList(1000) + R"(},{"bid":[{"id":"x"}]}]})";
    const auto response = decodeText(thousand);
    ASSERT_TRUE(response.has_value()) << response.error().text;
    const std::vector<Bid>& bids = *response->seatbid->at(0).bid;
    ASSERT_EQ(bids.size(), 1000u);
    // The last bid is checked in depth, because a slip in order or a lost entry would shift its
    // number.
    EXPECT_EQ(bids[999].id, "b999");
    EXPECT_EQ(bids[999].images, std::vector<std::string>{"https://a/999.jpg"});
    EXPECT_EQ(bids[999].tracking->at(0).urls, std::vector<std::string>{"https://t/999"});
    EXPECT_EQ(response->seatbid->at(1).bid->at(0).id, "x");

    // The first list holds a numeric id that would fail by itself. Since a repeated key takes its
    // last value, that list is dropped and its fault with it.
    const auto repeated = decodeText(R"({"seatbid":[{"bid":[{"id":3}],"bid":[{"id":"b"},{"id":"c"}]}]})");
    ASSERT_TRUE(repeated.has_value()) << repeated.error().text;
    const std::vector<Bid>& last = *repeated->seatbid->at(0).bid;
    // Two bids, not three: the second list replaces the first instead of being added to it.
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].id, "b");
    EXPECT_EQ(last[1].id, "c");
}

TEST(BidTest, TheConstructorClampsOnlySkipAfterSeconds) {
    const Bid bid = Bid::make({.price = -1, .skipAfterSeconds = -1});
    EXPECT_EQ(bid.skipAfterSeconds, 0);
    // The rule that a price must be positive belongs to reading JSON, so a Bid made in code keeps
    // -1.
    EXPECT_EQ(bid.price, -1);
    // Writing does not filter it either. Read back, such a price would be dropped, so this bid
    // does not survive a round trip unchanged.
    EXPECT_EQ(bid.toJson()["price"], JsonValue(-1));
}

TEST(LenientJsonTest, StringsFromNumbersAndAnyValues) {
    // One value of each kind the tolerant text reader may meet; "missing" is left out on purpose
    // to cover an absent key.
    const JsonObject object{{"s", "x"}, {"i", 12}, {"d", 12.5}, {"b", true}, {"big", 1e300}};
    const auto text = [&](std::string_view key) {
        return jsonReadTolerant<std::string>(object, {key}, json_tolerant::decodeLenientString);
    };
    EXPECT_EQ(text("s"), "x");
    EXPECT_EQ(text("i"), "12");
    EXPECT_EQ(text("d"), "12.5");
    // Numbers are turned into text, but a boolean is not, and it gives no value instead of an
    // error.
    EXPECT_EQ(text("b"), std::nullopt);
    EXPECT_EQ(text("missing"), std::nullopt);
    // A very large number is written with an exponent rather than as 301 digits.
    EXPECT_EQ(text("big"), "1e+300");

    const JsonValue twelve(12.0);
    const JsonValue list(JsonArray{1});
    // The size is passed as a pointer to a JSON value, where null stands for a missing member.
    const auto size = [](const JsonValue* value) {
        return VideoAsset::make(std::nullopt, std::nullopt, std::nullopt, std::nullopt, value, std::nullopt).size;
    };
    EXPECT_EQ(size(nullptr), std::nullopt);
    // A whole number held as a double prints without a fraction, so 12.0 becomes "12" and not
    // "12.0".
    EXPECT_EQ(size(&twelve), "12");
    // A list cannot be turned into a size text, so it reads the same as a missing one.
    EXPECT_EQ(size(&list), std::nullopt);
}

}  // namespace
}  // namespace qor
