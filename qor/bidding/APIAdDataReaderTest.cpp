/*
 * These tests pin the reader's conversion rules from the bottom up: single values first, then URL
 * lists, tracking events, images, video and app, and last the whole bid built from them. Most
 * cases parse a JSON literal, pass it to one reader and compare the outcome with a literal, where
 * std::nullopt stands for a field that could not be read. The buildBid tests add a supplier as the
 * second source and check which source wins for each field. The cases share no state, so they can
 * run in any order.
 */
#include "qor/bidding/APIAdDataReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/text/Uuid.h"
#include "qor/strategy/SdkSupplier.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;
using Strings = std::vector<std::string>;

// Records a failure when the text does not parse, then hands back an empty object so that the
// calling test can go on. Text that parses to something other than a map also gives an empty
// object, but without a failure.
JsonObject apiReaderParse(std::string_view json) {
    auto parsed = JsonValue::parse(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    return parsed && parsed->ifObject() ? *parsed->ifObject() : JsonObject();
}

// Runs each kind of JSON value through readInteger. Texts follow a strict grammar, while
// floating-point numbers are cut, so 9.9 gives 9 but the text "12.5" gives nothing.
TEST(APIAdDataReaderTest, ReadIntegerAcceptsWholeNumbersInEveryForm) {
    struct Case {
        JsonValue value;
        std::optional<std::int64_t> expected;
    };
    // The limits are met from both sides. The text 9223372036854775807 is the largest 64-bit value
    // and one more gives nothing; -9223372036854775808.0 is exactly the smallest one and is
    // accepted, while 1e19 is past the range. A sign alone, a doubled sign and an exponent are not
    // integers as text.
    const Case cases[] = {
        {" 42 ", 42},
        {"\n+7\t", 7},
        {"-0", 0},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"12.5", std::nullopt},
        {"1e3", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"--3", std::nullopt},
        {9.9, 9},
        {3.99, 3},
        {-3.99, -3},
        {1e19, std::nullopt},
        {-9223372036854775808.0, INT64_MIN},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {true, 1},
        {false, 0},
        {JsonValue(INT64_MAX), INT64_MAX},
        {nullptr, std::nullopt},
        {JsonArray{1}, std::nullopt},
        {JsonObject{{"a", 1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // NaN and infinity have no JSON form, so the failure message needs a fallback text for
        // values that cannot be written.
        EXPECT_EQ(APIAdDataReader::readInteger(&c.value), c.expected) << c.value.write().value_or("<unwritable>");
    }
    // A null pointer, as a lookup gives for an absent key, is a separate path from the JSON null
    // in the table.
    EXPECT_EQ(APIAdDataReader::readInteger(nullptr), std::nullopt);
}

// Unlike readInteger, readText keeps text untouched: padding stays and an empty text is still a
// value.
TEST(APIAdDataReaderTest, ReadTextGivesNumbersTheirPlainForm) {
    struct Case {
        JsonValue value;
        std::optional<std::string> expected;
    };
    // Whole floating-point numbers lose their fraction part, so 100.0 reads "100", and negative
    // zero loses its sign. NaN gives nothing rather than a word such as "nan".
    const Case cases[] = {
        {" padded ", " padded "},
        {"", ""},
        {7, "7"},
        {100.0, "100"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {true, "1"},
        {false, "0"},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {nullptr, std::nullopt},
        {JsonArray{"a"}, std::nullopt},
        {JsonObject{{"url", "x"}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(APIAdDataReader::readText(&c.value), c.expected);
    EXPECT_EQ(APIAdDataReader::readText(nullptr), std::nullopt);
    const JsonValue blank = " \n";
    // Blankness matters only to the trimming variant; readText would return this same text
    // unchanged.
    EXPECT_EQ(APIAdDataReader::readTrimmedText(&blank), std::nullopt);
}

// The result is either absent or holds at least one URL, so a list whose elements all drop out
// must compare equal to std::nullopt and not to an empty list.
TEST(APIAdDataReaderTest, ExtractURLListKeepsEveryUsableURLInOrder) {
    const APIAdDataReader reader;
    struct Case {
        const char* json;
        std::optional<Strings> expected;
    };
    // In the second case the blank "url" gives way to "src", the number 5 becomes the text "5",
    // and the last map keeps its "url" because "src" is only a fallback. A map counts only as an
    // element of a list: handed in directly, it gives nothing, while a direct text or number
    // becomes a list of one.
    const Case cases[] = {
        {R"([" https://a/1 ", "", "https://a/2"])", Strings{"https://a/1", "https://a/2"}},
        {R"([{"url": "  "}, {"src": " https://a/s "}, 5, {"url": "https://a/u", "src": "https://a/x"}])",
         Strings{"https://a/s", "5", "https://a/u"}},
        {R"([null, [], {"other": 1}, " "])", std::nullopt},
        {R"("  ")", std::nullopt},
        {R"(" https://a/one ")", Strings{"https://a/one"}},
        {R"([])", std::nullopt},
        {R"(12)", Strings{"12"}},
        {R"({"url": "https://a/map"})", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case& c : cases) {
        // The parse result is dereferenced directly, so each case must hold valid JSON.
        const JsonValue value = *JsonValue::parse(c.json);
        EXPECT_EQ(reader.extractURLList(&value), c.expected) << c.json;
    }
    EXPECT_EQ(reader.extractURLList(nullptr), std::nullopt);
}

// An entry survives only with both a non-blank name and at least one usable URL; the others are
// dropped without disturbing their neighbours.
TEST(APIAdDataReaderTest, ExtractTrackingEventsNeedsANameAndURLs) {
    const APIAdDataReader reader;
    // Of these seven entries three survive. The first takes its name from "key" and a single text
    // as its URLs; the second prefers "event" and trims it; the third has a blank "event", so
    // "key" names it. The rest lack URLs, lack a name or are no map.
    const JsonValue list = *JsonValue::parse(R"([
        {"key": "show", "urls": "https://t/show"},
        {"event": " click ", "key": "ignored", "urls": [" https://t/c1 ", {"src": "https://t/c2"}]},
        {"event": " ", "key": "close", "urls": ["https://t/close"]},
        {"event": "empty", "urls": []},
        {"urls": ["https://t/nameless"]},
        "not a map",
        {"event": "nourls"}
    ])");
    EXPECT_EQ(reader.extractTrackingEvents(&list),
              (std::vector<TrackingEvent>{{"show", {"https://t/show"}},
                                          {"click", {"https://t/c1", "https://t/c2"}},
                                          {"close", {"https://t/close"}}}));
    // A single event map is not treated as a list of one, unlike a single URL in extractURLList.
    const JsonValue map = JsonObject{{"event", "show"}, {"urls", "https://t/show"}};
    EXPECT_EQ(reader.extractTrackingEvents(&map), std::nullopt);
    // When the only entry drops out, the result is absent and not an empty list.
    const JsonValue useless = *JsonValue::parse(R"([{"event": "e", "urls": []}])");
    EXPECT_EQ(reader.extractTrackingEvents(&useless), std::nullopt);
}

// This reader returns a plain vector, so having no image shows as an empty list and not as
// std::nullopt.
TEST(APIAdDataReaderTest, ExtractImagesFallsBackToTheSingleImageKeys) {
    const APIAdDataReader reader;
    // A list of blanks counts as no list at all, which lets the single "image" key supply the URL,
    // trimmed.
    EXPECT_EQ(reader.extractImages(apiReaderParse(R"({"images": [" ", ""], "image": " https://i/1 "})")),
              Strings{"https://i/1"});
    // Blank values are skipped one after another until the third key gives a usable URL.
    EXPECT_EQ(reader.extractImages(apiReaderParse(R"({"image": " ", "imageurl": "", "imageUrl": "https://i/u"})")),
              Strings{"https://i/u"});
    // Once "images" yields something, the single key is neither used nor appended.
    EXPECT_EQ(reader.extractImages(apiReaderParse(R"({"images": ["https://i/a", "https://i/b"], "image": "x"})")),
              (Strings{"https://i/a", "https://i/b"}));
    EXPECT_EQ(reader.extractImages(apiReaderParse(R"({"title": "no image"})")), Strings{});
}

// The forms are tried in a fixed order and are not merged: the one that applies supplies both the
// URL and the other fields.
TEST(APIAdDataReaderTest, ExtractVideoTakesTheFirstFormThatApplies) {
    const APIAdDataReader reader;

    // With a plain URL under "video" nothing else is read, so "videoW" leaves the width unset.
    const auto urlOnly = reader.extractVideo(apiReaderParse(R"({"video": " https://v/1.mp4 ", "videoW": 9})"));
    ASSERT_TRUE(urlOnly);
    EXPECT_EQ(*urlOnly, (VideoAsset{.url = "https://v/1.mp4"}));

    // A nested map without a URL decides: the top-level key is not consulted.
    EXPECT_EQ(reader.extractVideo(apiReaderParse(R"({"video": {"width": 720}, "videoUrl": "https://v/top"})")),
              std::nullopt);

    // The unreadable "w" gives way to "width", so the width is 640. The height is read through its
    // padding, the size text keeps its own, 15.7 is cut to 15, and the outer duration of 99 is
    // ignored.
    const auto nested = reader.extractVideo(apiReaderParse(
        R"({"video": {"videourl": "https://v/n", "w": "x", "width": 640, "height": " 360 ", "type": 4,
            "size": " 12 ", "duration": 15.7}, "duration": 99})"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested,
              (VideoAsset{.url = "https://v/n", .w = 640, .h = 360, .type = "4", .size = " 12 ", .duration = 15}));

    // Here "videoW" beats "w", giving 2, while "h" fills in for the absent "videoH". A "videoType"
    // that is present but null still blocks the fallback to "type", so the type stays unset.
    const auto flat = reader.extractVideo(
        apiReaderParse(R"({"videoUrl": "https://v/f", "w": 1, "videoW": 2, "h": 3, "videoType": null,
                           "type": "video/mp4", "size": 1000, "duration": "30"})"));
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat,
              (VideoAsset{.url = "https://v/f", .w = 2, .h = 3, .type = std::nullopt, .size = "1000", .duration = 30}));

    // With no "videoType" key at all, "type" is used; this is the counterpart of the null case
    // above.
    const auto flatType = reader.extractVideo(apiReaderParse(R"({"videourl": "https://v/t", "type": "mp4"})"));
    ASSERT_TRUE(flatType);
    EXPECT_EQ(flatType->type, "mp4");

    // A blank URL is no URL, and an empty list under "video" is none of the accepted forms.
    EXPECT_EQ(reader.extractVideo(apiReaderParse(R"({"videoUrl": "  ", "video": []})")), std::nullopt);
}

TEST(APIAdDataReaderTest, ExtractVideoKeepsAVideoRecordHandedIn) {
    const APIAdDataReader reader;
    const VideoAsset kept{.url = "https://v/kept", .w = 1280, .h = 720, .duration = 12};
    // The record travels inside the JSON object as an opaque value, so it must come back equal,
    // with no conversion through text or numbers.
    JsonObject adData{{"video", platform::JsonOpaque(std::make_shared<VideoAsset>(kept))}};
    EXPECT_EQ(reader.extractVideo(adData), kept);

    // A kept record without a URL counts as none; the flat keys still apply.
    adData.set("video", platform::JsonOpaque(std::make_shared<VideoAsset>(VideoAsset{.url = " ", .w = 5})));
    // A width alone does not make a video.
    EXPECT_EQ(reader.extractVideo(adData), std::nullopt);
    adData.set("videoUrl", "https://v/flat");
    // The width of 5 from the rejected record must not leak into the video built from the flat
    // key.
    EXPECT_EQ(reader.extractVideo(adData), (VideoAsset{.url = "https://v/flat"}));
}

// Covers the alternative spellings inside the map and the difference between its text and integer
// fields.
TEST(APIAdDataReaderTest, ExtractAppKeepsTextsAsGiven) {
    const APIAdDataReader reader;
    // The same "size" of 10.9 is read twice: as an integer for the app, giving 10, and as text for
    // the video, giving "10.9". "appVersion" wins over "app_version", so the "9" is not used.
    const auto app = reader.extractApp(apiReaderParse(R"({"app": {
        "url": " https://app ", "imageUrl": "https://img", "exposureTime": "5", "videourl": "https://v/app",
        "install_url": "https://install", "name": "", "icon": 3, "bundle": "com.x", "size": 10.9,
        "developer": "Dev", "permission": "p", "privacy_policy": "https://pp", "appVersion": "1.2",
        "app_version": "9", "desc": "d"}})"));
    ASSERT_TRUE(app);
    RespApp expected;
    expected.url = " https://app ";
    expected.imageurl = "https://img";
    expected.exposureTime = 5;
    // The app map is read in place of the ad data, so its own "size" is the video's too.
    expected.video = VideoAsset{.url = "https://v/app", .size = "10.9"};
    expected.installUrl = "https://install";
    // An empty name stays a present, empty text; the blank-means-missing rule does not apply to
    // the app's texts.
    expected.name = "";
    expected.icon = "3";
    expected.bundle = "com.x";
    expected.size = 10;
    expected.developer = "Dev";
    expected.permission = "p";
    expected.privacyPolicy = "https://pp";
    expected.appVersion = "1.2";
    expected.desc = "d";
    EXPECT_EQ(*app, expected);
    // An "app" that is not a map gives no record, even though the text could pass for a bundle
    // name.
    EXPECT_EQ(reader.extractApp(apiReaderParse(R"({"app": "com.x"})")), std::nullopt);
    EXPECT_EQ(reader.extractApp(apiReaderParse(R"({})")), std::nullopt);
}

// No supplier is passed, so every value checked here must come from the data alone.
TEST(APIAdDataReaderTest, BuildBidReadsEveryField) {
    const APIAdDataReader reader;
    // The blank "impid" checks that its alternative "impId" is tried, and "h" stands in for the
    // height. Scalars, single texts and lists are mixed on purpose to pass through the different
    // conversions.
    const Bid bid = reader.buildBid(apiReaderParse(R"({
        "id": " bid-1 ", "impid": " ", "impId": "imp-2", "adId": "ad-3", "us": " us-4 ", "price": "120",
        "title": " T ", "desc": "D", "logo": "https://logo", "icon": "https://icon", "action_type": 2,
        "images": ["https://i/1"], "width": 640, "h": "360", "clickUrl": " https://click ",
        "showMurls": ["https://s/${AUCTION_PRICE}"], "clickMurls": "https://c", "closeMurls": [],
        "videoStartMurls": ["https://vs"], "deeplink": " app://open ", "deeplinkSucc": ["https://ds"],
        "tracking": [{"event": "show", "urls": ["https://t"]}], "winUrls": ["https://win"], "lossUrls": "https://loss",
        "auctionId": "ignored", "bidId": "ignored", "advertiser": "ignored", "htmlMraid": "<p>ignored</p>"})"),
                                    nullptr);
    EXPECT_EQ(bid.id, "bid-1");
    // The data does hold "auctionId", "bidId", "advertiser" and "htmlMraid", each with the text
    // "ignored"; the four fields must stay unset all the same.
    EXPECT_EQ(bid.auctionId, std::nullopt);
    EXPECT_EQ(bid.bidId, std::nullopt);
    EXPECT_EQ(bid.impid, "imp-2");
    EXPECT_EQ(bid.adid, "ad-3");
    EXPECT_EQ(bid.us, "us-4");
    EXPECT_EQ(bid.price, 120);
    EXPECT_EQ(bid.title, "T");
    EXPECT_EQ(bid.desc, "D");
    EXPECT_EQ(bid.advertiser, std::nullopt);
    EXPECT_EQ(bid.actionType, 2);
    EXPECT_EQ(bid.images, Strings{"https://i/1"});
    EXPECT_EQ(bid.w, 640);
    EXPECT_EQ(bid.h, 360);
    EXPECT_EQ(bid.video, std::nullopt);
    EXPECT_EQ(bid.htmlMraid, std::nullopt);
    EXPECT_EQ(bid.clickurl, "https://click");
    // The price macro passes through unexpanded; reading the data does not substitute anything in
    // URLs.
    EXPECT_EQ(bid.showMurls, Strings{"https://s/${AUCTION_PRICE}"});
    EXPECT_EQ(bid.clickMurls, Strings{"https://c"});
    // An empty list in the data becomes an absent field.
    EXPECT_EQ(bid.closeMurls, std::nullopt);
    EXPECT_EQ(bid.videoStartMurls, Strings{"https://vs"});
    EXPECT_EQ(bid.deeplink, "app://open");
    EXPECT_EQ(bid.deeplinkSucc, Strings{"https://ds"});
    EXPECT_EQ(bid.tracking, (std::vector<TrackingEvent>{{"show", {"https://t"}}}));
    EXPECT_EQ(bid.winUrls, Strings{"https://win"});
    EXPECT_EQ(bid.lossUrls, Strings{"https://loss"});
}

// The supplier is changed between reads, so the order of the steps matters: each expectation
// depends on the setters called before it.
TEST(APIAdDataReaderTest, BuildBidFallsBackToTheSupplier) {
    const APIAdDataReader reader;
    auto supplier = testkit::BiddingFixtures::supplier("api", "spot-9", 0);
    // The fraction shows how the price is converted: 88.9 arrives in the bid as 88.
    supplier->setPrice(88.9);
    supplier->setBiddingRequestId("req-supplier");

    // Neither impression key: a blank media site id gives way to the ad spot id, which is also the ad id.
    supplier->setMediaSiteId("  ");
    const Bid fromSpot = reader.buildBid(apiReaderParse(R"({"impid": " ", "title": "t"})"), supplier);
    EXPECT_EQ(fromSpot.impid, "spot-9");
    EXPECT_EQ(fromSpot.adid, "spot-9");
    EXPECT_EQ(fromSpot.price, 88);
    EXPECT_EQ(fromSpot.id, "req-supplier");

    supplier->setMediaSiteId(" site-1 ");
    // A usable media site id comes before the ad spot id and is trimmed.
    EXPECT_EQ(reader.buildBid(apiReaderParse(R"({})"), supplier).impid, "site-1");
    // The data's own "mediaSiteId" is tried before the supplier's, so "ms-1" beats "site-1"; the
    // next line shows the same for "ms".
    EXPECT_EQ(reader.buildBid(apiReaderParse(R"({"impid": " ", "mediaSiteId": "ms-1"})"), supplier).impid, "ms-1");
    EXPECT_EQ(reader.buildBid(apiReaderParse(R"({"ms": "ms-2"})"), supplier).impid, "ms-2");

    // The ad id falls back to the ad spot id exactly as stored, blank included.
    supplier->setAdSpotId(" ");
    EXPECT_EQ(reader.buildBid(apiReaderParse(R"({})"), supplier).adid, " ");

    // The data's request id wins over the supplier's; an unreadable price falls back to the unified price.
    const Bid fromData = reader.buildBid(apiReaderParse(R"({"request_id": " r-7 ", "price": "12.5"})"), supplier);
    EXPECT_EQ(fromData.id, "r-7");
    EXPECT_EQ(fromData.price, 88);

    // A price read from the data is kept as read, even when it is no usable price.
    EXPECT_EQ(reader.buildBid(apiReaderParse(R"({"price": -5})"), supplier).price, -5);
}

// Without a supplier the price, impression id and ad id stay unset, but the bid id does not: it is
// generated.
TEST(APIAdDataReaderTest, BuildBidWithoutSupplierLeavesTheGapsOpen) {
    const APIAdDataReader reader;
    const Bid bid =
        reader.buildBid(apiReaderParse(R"({"videoUrl": "https://v", "videoW": 720, "videoH": 1280})"), nullptr);
    EXPECT_EQ(bid.price, std::nullopt);
    EXPECT_EQ(bid.impid, std::nullopt);
    EXPECT_EQ(bid.adid, std::nullopt);
    // extractImages returns an empty list here, which the bid stores as an absent field.
    EXPECT_EQ(bid.images, std::nullopt);
    // Width and height come from the video when the data names none.
    EXPECT_EQ(bid.w, 720);
    EXPECT_EQ(bid.h, 1280);
    // A generated id is a lower-case UUID, new on every read.
    ASSERT_TRUE(bid.id);
    // Must be an assertion that stops the test, since the next line dereferences the parsed id.
    ASSERT_TRUE(platform::Uuid::parse(*bid.id));
    EXPECT_EQ(*bid.id, platform::Uuid::parse(*bid.id)->lowerString());
    EXPECT_NE(reader.buildBid(JsonObject{}, nullptr).id, bid.id);
}

// Guards the extension point: buildBid has to call the extractors through virtual dispatch.
TEST(APIAdDataReaderTest, AnOverriddenReaderIsWhatBuildBidUses) {
    struct UpperImages : APIAdDataReader {
        std::vector<std::string> extractImages(const JsonObject&) const override { return {"https://override"}; }
    };
    const UpperImages reader;
    // The data is empty, so the image can only have come from the override.
    EXPECT_EQ(reader.buildBid(JsonObject{}, nullptr).images, Strings{"https://override"});
}

TEST(APIAdDataReaderTest, RequestAndTraceIdsPreferTheData) {
    auto supplier = testkit::BiddingFixtures::supplier("api");
    supplier->setBiddingRequestId("req-s");
    // A blank first spelling does not end the search; the second spelling is tried before the
    // supplier's id.
    EXPECT_EQ(APIAdDataReader::requestIdOf(apiReaderParse(R"({"requestId": " ", "request_id": "r2"})"), supplier),
              "r2");
    EXPECT_EQ(APIAdDataReader::requestIdOf(JsonObject{}, supplier), "req-s");
    // Unlike buildBid, this lookup generates no id when both sources are empty.
    EXPECT_EQ(APIAdDataReader::requestIdOf(JsonObject{}, nullptr), std::nullopt);
    EXPECT_EQ(APIAdDataReader::traceIdOf(apiReaderParse(R"({"traceId": "", "trace_id": " t "})")), "t");
    EXPECT_EQ(APIAdDataReader::traceIdOf(JsonObject{}), std::nullopt);
}

}  // namespace
}  // namespace qor
