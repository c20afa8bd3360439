/*
 * Pins the JSON form of the ad request: which keys are written, how strictly it is read back, and
 * how encoding fails. Most cases start from sampleRequest, change one thing, then compare the
 * encoded text or the parsed tree with an expected value. The later cases cover text reuse between
 * requests, both the blocks kept from the previous write and the caller's own buffer, so the order
 * of writes inside them matters. Two short checks at the end cover the load request's starting
 * values and the range of render mode numbers.
 */
#include "qor/network/AdRequest.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "qor/network/AdLoadRequest.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;

// The shared baseline encodes without error and leaves bidfloor, yob, gender and keywords unset,
// and geo at its defaults. The tests for absent keys rely on that, so a test that needs one of
// these sets it on its own copy.
AdRequest sampleRequest() {
    AdRequest request;
    request.id = "5f0c2a9e-0000-4000-8000-000000000001";
    request.version = "3.1";
    request.device.osv = "17.2";
    request.network = {.connectionType = 2, .ip = "10.0.0.2", .ipv6 = "", .carrier = 0};
    request.app = {
        .id = "app1", .name = "Demo", .bundle = "com.example.demo", .ver = "1.0", .packages = "com.example.demo"};
    // The native values are positional: w 320, h 50, iamount 1.
    request.imp = {.id = "imp-1", .type = 1, .tagid = "tag", .dplink = 1, .sp = "a,b", .natives = {320, 50, 1}};
    request.user.id = "";
    return request;
}

// Goes through the encoded bytes and the parser, so the checks see what would be sent rather than
// the toJson tree. It is meant for requests that encode; a case that expects failure calls encode
// itself.
JsonValue written(const AdRequest& request) {
    auto bytes = request.encode();
    EXPECT_TRUE(bytes.has_value());
    return *JsonValue::parse(*bytes);
}

TEST(AdRequestTest, WritesEveryRequiredKeyAndLeavesAbsentOptionalsOut) {
    const JsonValue json = written(sampleRequest());

    EXPECT_FALSE(json.contains("bidfloor"));
    // Comparing the whole object also proves that yob, gender and keywords are missing, which a
    // check of the id alone would not show.
    EXPECT_EQ(json["user"], JsonValue(JsonObject{{"id", ""}}));
    EXPECT_TRUE(json["imp"].isObject());
    EXPECT_TRUE(json["imp"]["natives"].isObject());
    EXPECT_EQ(json["imp"]["natives"], JsonValue(JsonObject{{"w", 320}, {"h", 50}, {"iamount", 1}}));
    EXPECT_EQ(json["network"]["connection_type"], JsonValue(2));
    EXPECT_FALSE(json["network"].contains("connectionType"));
    EXPECT_EQ(json["app"]["packages"], JsonValue("com.example.demo"));
    // The sample never sets geo, yet the block is required, so it is still written with zeros and
    // empty strings.
    EXPECT_EQ(
        json["geo"],
        JsonValue(JsonObject{{"lat", 0.0}, {"lon", 0.0}, {"type", 0}, {"country", ""}, {"region", ""}, {"city", ""}}));

    // The other half of the rule: once set, an optional appears under its key, while gender and
    // keywords, still unset, stay out of the user object.
    AdRequest withFloor = sampleRequest();
    withFloor.bidfloor = 120;
    withFloor.user.yob = 1990;
    const JsonValue floorJson = written(withFloor);
    EXPECT_EQ(floorJson["bidfloor"], JsonValue(120));
    EXPECT_EQ(floorJson["user"], JsonValue(JsonObject{{"id", ""}, {"yob", 1990}}));
}

// Sets one optional at the top level and one inside user, so the member-by-member equality covers
// present optionals as well as absent ones.
TEST(AdRequestTest, RoundTripsThroughItsOwnDecoder) {
    AdRequest request = sampleRequest();
    request.bidfloor = 7;
    request.user.keywords = "k";
    const auto decoded = AdRequest::decode(*request.encode());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description();
    EXPECT_EQ(*decoded, request);
}

TEST(AdRequestTest, DecodingIsStrictAboutRequiredKeysAndTypes) {
    JsonValue json = written(sampleRequest());

    // Every case below alters its own copy of the same valid tree, so a rejection can have just
    // one cause.
    JsonValue withoutUser = json;
    withoutUser.ifObject()->erase("user");
    EXPECT_FALSE(AdRequest::fromJson(withoutUser).has_value());

    JsonValue withoutFloor = json;
    const auto decoded = AdRequest::fromJson(withoutFloor);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->bidfloor, std::nullopt);

    // An optional key may be missing, but when present it must have the right type: the text "12"
    // is not converted to the number 12.
    JsonValue floorAsText = json;
    floorAsText.set("bidfloor", "12");
    EXPECT_FALSE(AdRequest::fromJson(floorAsText).has_value());

    // The array holds a perfectly valid impression, so what is refused is the wrapping itself. The
    // error path therefore names "imp" and nothing deeper.
    JsonValue impAsArray = json;
    impAsArray.set("imp", platform::JsonArray{json["imp"]});
    const auto impError = AdRequest::fromJson(impAsArray);
    ASSERT_FALSE(impError.has_value());
    EXPECT_EQ(impError.error().path, "imp");

    // Reading accepts null for an optional key, although writing never produces it.
    JsonValue nullFloor = json;
    nullFloor.set("bidfloor", nullptr);
    EXPECT_TRUE(AdRequest::fromJson(nullFloor).has_value());

    const auto notJson = AdRequest::decode(platform::Bytes{'x'});
    ASSERT_FALSE(notJson.has_value());
    EXPECT_EQ(notJson.error().kind, NetworkError::Kind::jsonDecode);
}

// JSON has no way to write NaN, so encode has to report jsonEncode instead of producing a
// document.
TEST(AdRequestTest, ANaNCoordinateIsAnEncodingFailure) {
    AdRequest request = sampleRequest();
    request.geo.lat = std::numeric_limits<double>::quiet_NaN();
    const auto bytes = request.encode();
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().kind, NetworkError::Kind::jsonEncode);
}

// The app, network, place, impression and user blocks are written from the text kept for the last equal block. Each request here
// differs from the one written just before it in one member of those blocks (or in nothing) and must come out as
// its own tree writes it, with slashes escaped as the request's encoder escapes them.
TEST(AdRequestTest, EachRequestWritesItsOwnBlocks) {
    struct Change {
        const char* name;
        void (*apply)(AdRequest&);
    };
    // The changes cover top-level members of the blocks, nested ones such as natives, and
    // optionals going from absent to present. Negative zero is here because it compares equal to
    // 0.0, so a block comparison using == alone would miss the change and repeat the old text.
    // Empty keywords differ from absent ones in the same spirit: the key must appear.
    const Change changes[] = {
        {"nothing", [](AdRequest&) {}},
        {"the app's version", [](AdRequest& r) { r.app.ver = "1.0.1"; }},
        {"the app's name, with a slash", [](AdRequest& r) { r.app.name = "Demo/2"; }},
        {"the connection", [](AdRequest& r) { r.network.connectionType = 3; }},
        {"the address", [](AdRequest& r) { r.network.ip = "10.0.0.3"; }},
        {"the latitude's sign only", [](AdRequest& r) { r.geo.lat = -0.0; }},
        {"the longitude", [](AdRequest& r) { r.geo.lon = 116.4; }},
        {"the city", [](AdRequest& r) { r.geo.city = "Hangzhou"; }},
        {"the impression's id", [](AdRequest& r) { r.imp.id = "imp-2"; }},
        {"the impression's type", [](AdRequest& r) { r.imp.type = 3; }},
        {"the tag, with a slash", [](AdRequest& r) { r.imp.tagid = "tag/2"; }},
        {"the deep-link flag", [](AdRequest& r) { r.imp.dplink = 0; }},
        {"the installed packages", [](AdRequest& r) { r.imp.sp = "a,b,c"; }},
        {"the native height", [](AdRequest& r) { r.imp.natives.h = 250; }},
        {"the image count", [](AdRequest& r) { r.imp.natives.iamount = 3; }},
        {"the user's id", [](AdRequest& r) { r.user.id = "u1"; }},
        {"the user's birth year", [](AdRequest& r) { r.user.yob = 1990; }},
        {"the user's gender", [](AdRequest& r) { r.user.gender = "f"; }},
        {"empty keywords", [](AdRequest& r) { r.user.keywords = ""; }},
    };
    const AdRequest base = sampleRequest();
    for (const Change& change : changes) {
        const AdRequest changed = [&] {
            AdRequest request = base;
            change.apply(request);
            return request;
        }();
        // The base goes first so that its blocks are the ones kept, the changed request must then
        // replace what differs, and the second base proves that the changed text does not linger.
        // The next round opens with the base again, which covers a write equal to the one before
        // it.
        for (const AdRequest* request : {&base, &changed, &base}) {
            const auto tree = request->toJson().write({.escapeSlashes = true});
            ASSERT_TRUE(tree.has_value());
            EXPECT_EQ(request->encodedText(), *tree) << change.name;
        }
    }
}

// The text written into a buffer that held an earlier request's: nothing of the earlier text may remain, whether it
// was longer, shorter or the buffer had grown far past either; a failed write leaves the buffer empty.
TEST(AdRequestTest, EncodingIntoAUsedBufferWritesOnlyThisRequest) {
    const AdRequest request = sampleRequest();
    const std::string expected = *request.encodedText();
    std::string grown(1 << 16, 'x');
    grown.resize(3);
    // The buffer's earlier content ranges from nothing to twice the expected text, so both
    // leftover tails and plain appending would show up as a mismatch.
    for (std::string before : {std::string(), expected + expected, expected.substr(0, 10), grown}) {
        std::string text = before;
        ASSERT_TRUE(request.encodeText(text).has_value());
        EXPECT_EQ(text, expected) << "before: " << before.size() << " bytes";
    }
    // The buffer starts with a complete valid request, so an empty result shows that the failed
    // write cleared it rather than leaving old text that could pass for a good one.
    AdRequest unwritable = request;
    unwritable.geo.lon = std::numeric_limits<double>::infinity();
    std::string text = expected;
    const auto failed = unwritable.encodeText(text);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, NetworkError::Kind::jsonEncode);
    EXPECT_TRUE(text.empty());
    // A failure must not spoil the buffer for later use: the same string takes the next good
    // request.
    ASSERT_TRUE(request.encodeText(text).has_value());
    EXPECT_EQ(text, expected);
}

TEST(AdLoadRequestTest, ThePublicConstructionStartsWithTheDefaultStyleAllowed) {
    const AdLoadRequest request("m1", 1, "imp", "tag", 320, 50, 1, std::nullopt, 0, "", QORAdRenderMode::sdkTemplate);
    EXPECT_EQ(request.displayStyle, QORSDKDisplayStyle::defaultStyle);
    EXPECT_TRUE(request.allowsSDKDisplayStyle);
    EXPECT_EQ(request.renderMode, QORAdRenderMode::sdkTemplate);
}

// Tests both ends of the range and the first value outside each: 0 and 8 convert, -1 and 9 give
// nothing. The last check ties one name to its number in the other direction.
TEST(QORAdRenderModeTest, RawValuesCoverZeroToEightOnly) {
    EXPECT_EQ(adRenderModeFromRawValue(8), QORAdRenderMode::directImage);
    EXPECT_EQ(adRenderModeFromRawValue(0), QORAdRenderMode::automatic);
    EXPECT_EQ(adRenderModeFromRawValue(9), std::nullopt);
    EXPECT_EQ(adRenderModeFromRawValue(-1), std::nullopt);
    EXPECT_EQ(rawValue(QORAdRenderMode::appNative), 2);
}

}  // namespace
}  // namespace qor
