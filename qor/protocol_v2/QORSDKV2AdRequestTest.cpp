/*
 * Tests the request encoder by decoding its bytes again, either through protoc's text output or
 * with the small field map built by fieldsOf. The fixture fixes the clock, fills in device and
 * media data and empties the shared runtime around each test, so a test that needs a session calls
 * storeSession first. The cases cover the missing session, the complete message, the header
 * signature, the placement rules, policy lookup in the runtime and the effect of consent. Expected
 * values rest on the fixture's load request and policy(), so changing either shifts several tests
 * at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "qor/network/AdRequest.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"

namespace qor {
namespace {

using platform::Bytes;
using Mode = QORAdRenderMode;
namespace Codec = QORSDKV2AdCodec;

// The block `name { ... }` at the top level of protoc's text output, without its braces.
std::string block(const std::string& text, const std::string& name) {
    // Nested blocks are indented, so a name right after a line break, or at the very start of the
    // text, can only be a top-level one.
    const std::string open = name + " {\n";
    // The match includes the line break before the name, which is why the next line adds 1. A
    // block that opens the text has no such break and is tested with starts_with.
    std::size_t start = text.rfind("\n" + open);
    start = start == std::string::npos ? (text.starts_with(open) ? 0 : std::string::npos) : start + 1;
    // Returns a readable marker instead of failing, so the comparison in the test prints which
    // block was missing.
    if (start == std::string::npos) return "<no " + name + ">";
    start += open.size();
    const std::size_t end = text.find("\n}\n", start);
    // The + 1 keeps the line break that ends the last field. From "app {\n  platform: 2\n}\n" the
    // result is "  platform: 2\n".
    return text.substr(start, end - start + 1);
}

// Top-level fields of a message: the varints and the length-delimited payloads as texts.
std::map<std::uint64_t, std::string> fieldsOf(const Bytes& message) {
    // One entry per field number, so a repeated field keeps only its last value. Nested messages
    // stay as raw bytes in a string and can be passed through fieldsOf again after toBytes.
    std::map<std::uint64_t, std::string> fields;
    auto status =
        decodeProtoFields(message, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> QORProtoWireStatus {
            if (tag.wireType == 0) {
                std::int64_t value = 0;
                auto read = r.readInt64(value);
                fields[tag.fieldNumber] = std::to_string(value);
                return read;
            }
            if (tag.wireType == 2) {
                auto payload = r.readLengthDelimited();
                if (!payload) return std::unexpected(payload.error());
                fields[tag.fieldNumber] = std::string(payload->begin(), payload->end());
                return {};
            }
            // Fields of other wire types, such as doubles, are stepped over and do not show up in
            // the map.
            return r.skipField(tag.wireType);
        });
    EXPECT_TRUE(status);
    return fields;
}

// Members are initialised in the order they are declared, and that order matters here: clock must
// exist before scopedClock receives it, and scopedClock must be in place before context reads
// Date::now().
class QORSDKV2AdRequestTest : public ::testing::Test {
protected:
    // The same instant as the manual clock below, in milliseconds instead of seconds. It has to
    // match, since expiry times are built from it and the signed text contains it.
    static constexpr std::int64_t kNow = 1'700'000'000'000;
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.0));
    platform::ScopedClock scopedClock{clock};
    QORConfiguration config = sdkv2test::configuration();
    QORRequestContext context{.module = QORErrorModule::ad,
                              .operation = "loadAd",
                              .traceId = "trace0123456789abcdef0123456789ab",
                              .requestId = "req_1_x",
                              .startTime = platform::Date::now()};
    AdRequest adRequest;
    // The values that show up in the expectations are site "p1", ad type 1, size 640 by 360 and a
    // floor of 25, which is sent as 250000.
    AdLoadRequest load{"p1", 1, "imp-1", "", 640, 360, 1, 25, 1, "", Mode::automatic};

    void SetUp() override {
        // The runtime is shared by the whole process, so a session left by another test would make
        // RequiresASessionFirst fail.
        QORSDKV2Runtime::shared().reset();
        adRequest.device.osv = "17.4.1";
        adRequest.device.screenWidth = 1179;
        adRequest.device.screenHeight = 2556;
        adRequest.device.screenDensity = 3.0;
        adRequest.device.ppi = 460;
        adRequest.device.screenOrientation = 1;
        adRequest.network.connectionType = 0;
        QORMediaRequestData media;
        media.brand = "Apple";
        media.manufacturer = "Apple Inc.";
        media.model = "iPhone15,2";
        media.userAgent = "Mozilla/5.0 Test";
        // Present only so that a test can show that this value does not reach the encoded request.
        media.idfa = "idfa-secret";
        config.mediaRequestData = QORMediaRequestData::make(media);
    }
    void TearDown() override { QORSDKV2Runtime::shared().reset(); }

    // Stores a session that lasts one hour and a configuration that lasts 600 s, both counted from
    // kNow. The ASSERT inside leaves only this helper and not the calling test, which then carries
    // on without a session.
    void storeSession(std::vector<QORSDKV2PlacementSummary> placements = {}) {
        QORSDKV2Session session;
        session.accessToken = "access-token-1";
        session.expiresAtMilliseconds = kNow + 3'600'000;
        QORSDKV2ConfigSnapshot snapshot{.version = "cfg-1",
                                        .cacheTTLSeconds = 600,
                                        .placements = std::move(placements),
                                        .expiresAtMilliseconds = kNow + 600'000};
        auto& runtime = QORSDKV2Runtime::shared();
        ASSERT_TRUE(runtime.store(session, snapshot, runtime.currentGeneration(), false));
    }

    // With the default of 0 the policy sets no limit, so the timeout comes from the configuration.
    static QORSDKV2ResolvedPlacementPolicy policy(std::int64_t timeoutMs = 0) {
        QORSDKV2ResolvedPlacementPolicy p;
        p.placement.placementId = "p1";
        p.placement.requestTimeoutMilliseconds = timeoutMs;
        p.adFormat = 3;
        p.templateStyle = 1;
        p.renderMode = 1;
        p.mimeType = "image/jpeg";
        return p;
    }
};

TEST_F(QORSDKV2AdRequestTest, RequiresASessionFirst) {
    // A complete policy is passed in, which leaves the missing session as the only reason to fail.
    auto encoded = Codec::encodeAdsRequest(adRequest, load, config, context, policy());
    ASSERT_FALSE(encoded);
    const QORError& error = encoded.error();
    EXPECT_EQ(error.code, QORErrorCode::configurationMissing);
    EXPECT_EQ(error.debugDescription, "SDK V2 session is not ready");
    EXPECT_EQ(error.context.operation, "sdkV2AdEncode");
    EXPECT_EQ(error.context.module, QORErrorModule::ad);
    EXPECT_EQ(error.context.requestId, "req_1_x");
    EXPECT_EQ(error.context.traceId, context.traceId);
    EXPECT_EQ(error.userDescription, "配置缺失");
    // The token of an expired session is never part of an error text.
    EXPECT_EQ(error.description().find("access-token"), std::string::npos);
}

TEST_F(QORSDKV2AdRequestTest, RequestDecodesWithProtocToTheExpectedFields) {
    QOR_REQUIRE_PROTOC();
    storeSession();
    // The placement expectations follow from the fixture: no placement limit, so the configured
    // 2500 ms; 25 times 10000 gives 250000; one image asked for and one sent.
    auto encoded = Codec::encodeAdsRequest(adRequest, load, config, context, policy());
    ASSERT_TRUE(encoded) << encoded.error().debugDescription;

    const std::string raw = sdkv2test::decodeRaw(*encoded);
    for (const char* field : {"1 {", "2 {", "3 {", "4 {", "5 {", "6 {"}) {
        EXPECT_NE(raw.find(field), std::string::npos) << field << "\n" << raw;
    }
    const std::string text = sdkv2test::decodeAs("AdsRequest", *encoded);
    // Compares the whole block, so an extra field fails the test as much as a missing one. False
    // flags, such as the video flag, are defaults and therefore do not appear.
    EXPECT_EQ(block(text, "placement"),
              "  media_site_id: \"p1\"\n  ad_format: 3\n  template_style: 1\n  render_mode: 1\n  width: 640\n"
              "  height: 360\n  constant_one: 1\n  deep_link: true\n  mime_type: \"image/jpeg\"\n"
              "  constant_seven: 7\n  timeout_ms: 2500\n  bid_floor_micros: 250000\n  currency: \"CNY\"\n"
              "  image_count: 1\n")
        << text;
    EXPECT_EQ(block(text, "device"),
              "  brand: \"Apple\"\n  manufacturer: \"Apple Inc.\"\n  model: \"iPhone15,2\"\n  os: \"iOS\"\n"
              "  osv: \"17.4.1\"\n  screen_width: 1179\n  screen_height: 2556\n  screen_density: 3\n  ppi: 460\n"
              "  orientation: 1\n")
        << text;
    EXPECT_EQ(block(text, "network"), "  connection_type: \"0\"\n  user_agent: \"Mozilla/5.0 Test\"\n") << text;
    EXPECT_NE(block(text, "privacy").find("att_status: \"authorized\""), std::string::npos) << text;
    EXPECT_NE(block(text, "header").find("access_token: \"access-token-1\""), std::string::npos) << text;
    EXPECT_NE(block(text, "app").find("platform: 2"), std::string::npos) << text;
    // No identifier value ever leaves in this request.
    EXPECT_EQ(text.find("idfa-secret"), std::string::npos);
}

TEST_F(QORSDKV2AdRequestTest, HeaderIsSignedWithTheAccessToken) {
    storeSession();
    auto encoded = Codec::encodeAdsRequest(adRequest, load, config, context, policy());
    ASSERT_TRUE(encoded);
    // Field 1 of the request is the header message. It is unwrapped in two steps, first from the
    // request and then into its own fields.
    const auto header = fieldsOf(platform::toBytes(fieldsOf(*encoded).at(1)));
    // The signed text is nine values joined by line breaks, with the time in milliseconds and the
    // token last. Header field 7 is copied from the encoded message, because its value is not
    // known beforehand. Changing the order or a separator gives a different signature.
    const std::string text = "ADS\napp-42\ncom.example.demo\nPLATFORM_IOS\nreq_1_x\n" + context.traceId +
                             "\n1700000000000\n" + header.at(7) + "\naccess-token-1";
    const Bytes key = platform::toBytes("access-token-1");
    EXPECT_EQ(header.at(8), sdkv2test::referenceHmacSha256Hex(key, text));
    // A second, independent check that runs only when the helper returns a value.
    if (auto openssl = sdkv2test::opensslHmacSha256Hex(key, text)) {
        EXPECT_EQ(header.at(8), *openssl);
    }
    EXPECT_EQ(header.at(10), "access-token-1");
}

// Each case changes one aspect of the fixture's values and names just the fields it cares about.
// The encoder's placement function is called directly, so no session is needed.
TEST_F(QORSDKV2AdRequestTest, PlacementFieldRules) {
    struct Case {
        const char* name;
        std::function<void(AdLoadRequest&, QORSDKV2ResolvedPlacementPolicy&, QORConfiguration&)> change;
        std::map<std::uint64_t, std::string> expect;  // "" means absent
    };
    // Expected where a value saturates. The huge floor is the largest 64-bit number divided by
    // 100, and multiplying that by 10000 would overflow about a hundredfold.
    const std::string maxText = std::to_string(std::numeric_limits<std::int64_t>::max());
    const std::vector<Case> cases = {
        {"placement limit of 50 ms is sent as 100",
         [](auto&, auto& p, auto&) { p.placement.requestTimeoutMilliseconds = 50; },
         {{13, "100"}}},
        {"placement limit of 1500 ms",
         [](auto&, auto& p, auto&) { p.placement.requestTimeoutMilliseconds = 1500; },
         {{13, "1500"}}},
        {"configuration limit not a number",
         [](auto&, auto&, auto& c) { c.requestTimeout = std::nan(""); },
         {{13, ""}}},
        {"configuration limit huge", [](auto&, auto&, auto& c) { c.requestTimeout = 1e300; }, {{13, maxText}}},
        {"no floor", [](auto& l, auto&, auto&) { l.bidfloor.reset(); }, {{14, ""}}},
        {"floor 0", [](auto& l, auto&, auto&) { l.bidfloor = 0; }, {{14, ""}}},
        {"floor huge",
         [](auto& l, auto&, auto&) { l.bidfloor = std::numeric_limits<std::int64_t>::max() / 100; },
         {{14, maxText}}},
        {"default style, five images", [](auto& l, auto&, auto&) { l.imageCount = 5; }, {{16, "3"}, {17, ""}}},
        {"default style, no image", [](auto& l, auto&, auto&) { l.imageCount = 0; }, {{16, ""}}},
        {"video material", [](auto&, auto& p, auto&) { p.isVideo = true; }, {{16, ""}, {8, "1"}}},
        {"double image style",
         [](auto&, auto& p, auto&) { p.displayStyle = QORSDKDisplayStyle::doubleImage; },
         {{16, "2"}, {17, "1"}}},
        {"style on a request that does not allow it",
         [](auto& l, auto& p, auto&) {
             // The style still fixes the image count at 1, while the flag in field 17 stays off
             // because the request does not allow it. The two fields are decided separately.
             l.allowsSDKDisplayStyle = false;
             p.displayStyle = QORSDKDisplayStyle::imageLeftTextRight;
         },
         {{16, "1"}, {17, ""}}},
        {"banner html",
         [](auto& l, auto& p, auto&) {
             // Both changes are needed for field 9: ad type 3 makes it a banner and render mode 3
             // meets the other half of the condition. The native case after this one changes the
             // render mode alone and expects no flag.
             l.adType = 3;
             p.renderMode = 3;
         },
         {{9, "1"}}},
        {"native html", [](auto&, auto& p, auto&) { p.renderMode = 4; }, {{9, ""}}},
        {"no deep link", [](auto& l, auto&, auto&) { l.dplink = 2; }, {{10, ""}}},
        {"constants", [](auto&, auto&, auto&) {}, {{7, "1"}, {12, "7"}, {15, "CNY"}, {8, ""}, {17, ""}}},
    };
    for (const auto& c : cases) {
        // Fresh copies for every case, so that a change cannot leak into the next one.
        AdLoadRequest l = load;
        QORSDKV2ResolvedPlacementPolicy p = policy();
        QORConfiguration cfg = config;
        c.change(l, p, cfg);
        const auto fields = fieldsOf(Codec::encodePlacementMessage(l, cfg, p));
        for (const auto& [field, value] : c.expect) {
            if (value.empty()) {
                EXPECT_EQ(fields.count(field), 0u) << c.name << " field " << field;
            } else {
                // Has to be an ASSERT, because at() throws when the field is missing.
                ASSERT_EQ(fields.count(field), 1u) << c.name << " field " << field;
                EXPECT_EQ(fields.at(field), value) << c.name << " field " << field;
            }
        }
    }
}

TEST_F(QORSDKV2AdRequestTest, ResolvesThePolicyFromTheRuntimeWhenNoneIsGiven) {
    QORSDKV2PlacementSummary summary;
    summary.placementId = "p1";
    summary.adFormat = 3;
    summary.deepLinkAllowed = true;
    // The stored summary holds the style as text. That it was understood shows in the placement
    // message as two images and the style flag.
    summary.displayStyle = "DOUBLE_IMAGE";
    storeSession({summary});
    auto encoded = Codec::encodeAdsRequest(adRequest, load, config, context, std::nullopt);
    ASSERT_TRUE(encoded) << encoded.error().debugDescription;
    const auto placement = fieldsOf(platform::toBytes(fieldsOf(*encoded).at(3)));
    EXPECT_EQ(placement.at(16), "2");
    EXPECT_EQ(placement.at(17), "1");

    // A session exists this time and only the site is unknown, so the refusal comes from the
    // policy lookup and not from the session check.
    AdLoadRequest elsewhere = load;
    elsewhere.mediaSiteId = "p2";
    auto refused = Codec::encodeAdsRequest(adRequest, elsewhere, config, context, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().debugDescription, "placement is absent from SDK V2 config");
}

TEST_F(QORSDKV2AdRequestTest, DeviceAndNetworkCarryOnlyWhatTheConsentAllows) {
    QORConsentConfig::Fields fields = testkit::permissiveConsentFields();
    fields.basicAdsAllowed = false;  // neither media-provided data nor basic device facts are permitted now
    config.consent = QORConsentConfig(fields);
    // Built without a session, since encodeDeviceMessage filters the media data itself and does
    // not consult the runtime. Brand and model disappear, while the system name is a constant and
    // remains.
    const auto device = fieldsOf(Codec::encodeDeviceMessage(adRequest, config));
    EXPECT_EQ(device.count(1), 0u);
    EXPECT_EQ(device.count(3), 0u);
    EXPECT_EQ(device.at(4), "iOS");

    QORProtoWireWriter writer;
    // Empty media data stands for everything having been filtered out, so the user agent is
    // omitted.
    Codec::writeNetworkMessage(writer, adRequest.network, QORMediaRequestData{});
    // 0x1A is field 3 with wire type 2 (3 * 8 + 2 = 26), followed by length 1 and the character
    // '0'.
    EXPECT_EQ(writer.bytes(), sdkv2test::bytes({0x1A, 0x01, '0'}));
}

}  // namespace
}  // namespace qor
