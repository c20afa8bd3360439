#include <gtest/gtest.h>

#include <set>

#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"
#include "qor/reporting/QOROpenMeasurement.h"
#include "qor/response/AdResponse.h"
#include "testing/RecordingOpenMeasurement.h"

namespace qor {
namespace {

using platform::Bytes;
namespace Codec = QORSDKV2AdCodec;
using Strings = std::vector<std::string>;

// A response built field by field with protoc, so where each top-level field ends is known independently.
struct Fixture {
    Bytes bytes;
    std::set<std::size_t> boundaries = {0};
};

Fixture response(const std::vector<std::string>& topLevelFields) {
    Fixture fixture;
    for (const auto& field : topLevelFields) {
        const Bytes encoded = sdkv2test::encodeAs("AdsResponse", field);
        fixture.bytes.insert(fixture.bytes.end(), encoded.begin(), encoded.end());
        fixture.boundaries.insert(fixture.bytes.size());
    }
    return fixture;
}

const std::string kMeta = R"pb(meta { request_id: "r1" trace_id: "t1" })pb";
const std::string kVast =
    R"(<VAST version="4.0"><Ad id="a1"><InLine><Creatives><Creative><Linear skipoffset="00:00:05">)"
    R"(<Duration>00:00:15</Duration></Linear></Creative></Creatives></InLine></Ad></VAST>)";

std::string creative(const std::string& body) { return "creative { " + body + " }"; }

const std::string kImageCreative = creative(R"pb(
    ad_id: "ad-1"
    title: "T"
    description: "D"
    advertiser: "Adv"
    icon { url: "https://cdn.example.com/icon.png" }
    images { url: "https://cdn.example.com/a.jpg" width: 10 }
    images { url: "" }
    images { url: "https://cdn.example.com/b.jpg" }
    interaction {
      interaction_type: 3
      landing_url: "https://land.example.com"
      deep_link_url: "app://open"
      call_to_action: "Go"
      app {
        name: "App"
        bundle: "com.x"
        size: 100
        icon { url: "https://cdn.example.com/app.png" }
      }
    }
    native_assets {
      id: " Main_ICON "
      image { url: "https://cdn.example.com/icon2.png" }
    }
    native_assets {
      id: "img"
      type: "image"
      image { url: " https://cdn.example.com/a.jpg " width: 100 height: 50 }
    }
    native_assets {
      id: "img2"
      image { url: "https://cdn.example.com/c.jpg" width: 640 height: 320 }
    }
    native_assets { type: "TITLE" text: "Native title" }
    native_assets { type: "data" text: " Native desc " }
    tracking {
      event: 12
      urls: [ "https://t.example.com/s1", "https://t.example.com/s2" ]
    }
    tracking { event: 13 urls: "https://t.example.com/13" }
    tracking { event: 12 }
    tracking { event: 14 urls: "https://t.example.com/c1" }
    tracking { event: 14 urls: "https://t.example.com/c2" }
    tracking { event: 31 urls: "https://t.example.com/r" }
    tracking { event: 0 urls: "https://t.example.com/0" }
    skip_after_seconds: -5
)pb");

Bid expectedImageBid() {
    Bid bid;
    bid.id = "ad-1";
    bid.adid = "ad-1";
    bid.auctionId = "auc";
    bid.bidId = "bid";
    bid.impid = "p1";
    bid.us = "p1";
    bid.price = 123;
    bid.title = "T";
    bid.desc = "D";
    bid.advertiser = "Adv";
    bid.icon = "https://cdn.example.com/icon.png";
    bid.actionType = 3;
    bid.actionText = "Go";
    bid.images =
        Strings{"https://cdn.example.com/a.jpg", "https://cdn.example.com/b.jpg", "https://cdn.example.com/c.jpg"};
    bid.w = 640;
    bid.h = 320;
    bid.skipAfterSeconds = 0;
    bid.htmlMraid = "";
    RespApp app;
    app.name = "App";
    app.bundle = "com.x";
    app.size = 100;
    app.icon = "https://cdn.example.com/app.png";
    bid.app = app;
    bid.clickurl = "https://land.example.com";
    bid.deeplink = "app://open";
    bid.showMurls = Strings{"https://t.example.com/s1", "https://t.example.com/s2"};
    bid.clickMurls = Strings{"https://t.example.com/c2"};
    bid.tracking = std::vector<TrackingEvent>{{"show", {"https://t.example.com/s1", "https://t.example.com/s2"}},
                                              {"click", {"https://t.example.com/c2"}},
                                              {"rewardEarned", {"https://t.example.com/r"}}};
    return Bid::make(bid);
}

class QORSDKV2AdResponseTest : public ::testing::Test {
protected:
    void SetUp() override { QOR_REQUIRE_PROTOC(); }

    static std::expected<AdResponse, QORSDKV2Error> decode(const Fixture& fixture) {
        return Codec::decodeAdsResponse(fixture.bytes, "p1");
    }
};

TEST_F(QORSDKV2AdResponseTest, ImageCreativeMapsToOneBid) {
    auto decoded =
        decode(response({kMeta, R"(auction_id: "auc")", R"(bid_id: "bid")", "price_micros: 1234567", kImageCreative}));
    ASSERT_TRUE(decoded);
    SeatBid seat;
    seat.bid = std::vector<Bid>{expectedImageBid()};
    const AdResponse expected("r1", std::nullopt, std::vector<SeatBid>{seat}, std::nullopt);
    EXPECT_EQ(*decoded, expected);
    EXPECT_FALSE(decoded->isNoFill());
}

TEST_F(QORSDKV2AdResponseTest, VideoCreativeTakesTheSkipOffsetOfItsVast) {
    auto decoded = decode(response({kMeta, creative(R"pb(
                                                        ad_id: "v-1"
                                                        video {
                                                          url: " https://cdn.example.com/v.mp4 "
                                                          w: 720
                                                          h: 1280
                                                          type: "video/mp4"
                                                          size_bytes: 2048000
                                                          duration: 15
                                                        }
                                                        vast_xml: ')pb" +
                                                    kVast + R"pb('
                                                                 interaction { interaction_type: 4 }
                                                                 native_assets { id: "description" text: "from asset" }
                                    )pb")}));
    ASSERT_TRUE(decoded);
    const Bid& bid = decoded->seatbid->at(0).bid->at(0);
    VideoAsset video;
    video.url = " https://cdn.example.com/v.mp4 ";
    video.w = 720;
    video.h = 1280;
    video.type = "video/mp4";
    video.size = "2000";
    video.duration = 15;
    EXPECT_EQ(bid.video, video);
    EXPECT_EQ(bid.skipAfterSeconds, 5);
    ASSERT_TRUE(bid.vastMetadata);
    ASSERT_EQ(bid.vastMetadata->ads.size(), 1u);
    EXPECT_EQ(bid.vastMetadata->ads[0].adId, "a1");
    EXPECT_EQ(bid.vastMetadata->ads[0].durationSeconds, 15);
    EXPECT_EQ(bid.actionType, 5);
    EXPECT_EQ(bid.desc, "from asset");
    EXPECT_EQ(bid.price, 0);
    EXPECT_EQ(bid.auctionId, "");
    EXPECT_EQ(bid.app, std::nullopt);
    EXPECT_EQ(bid.showMurls, std::nullopt);
    EXPECT_EQ(bid.tracking, std::vector<TrackingEvent>{});
}

TEST_F(QORSDKV2AdResponseTest, SmallRulesOfTheBid) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::function<void(const Bid&)> check;
    };
    const std::vector<Case> cases = {
        {"price -9999", {"price_micros: -9999", creative("ad_id: 'x'")}, [](const Bid& b) { EXPECT_EQ(b.price, 0); }},
        {"price -20000", {"price_micros: -20000", creative("ad_id: 'x'")}, [](const Bid& b) { EXPECT_EQ(b.price, 0); }},
        {"price 19999", {"price_micros: 19999", creative("ad_id: 'x'")}, [](const Bid& b) { EXPECT_EQ(b.price, 1); }},
        {"interaction 0",
         {creative("interaction { interaction_type: 0 }")},
         [](const Bid& b) { EXPECT_EQ(b.actionType, 2); }},
        {"interaction 7",
         {creative("interaction { interaction_type: 7 }")},
         [](const Bid& b) { EXPECT_EQ(b.actionType, 2); }},
        {"skip 7", {creative("skip_after_seconds: 7")}, [](const Bid& b) { EXPECT_EQ(b.skipAfterSeconds, 7); }},
        {"no skip", {creative("ad_id: 'x'")}, [](const Bid& b) { EXPECT_EQ(b.skipAfterSeconds, std::nullopt); }},
        {"icon asset fills an empty icon",
         {creative("native_assets { type: 'Icon' image { url: 'https://i.example.com/1.png' } } "
                   "native_assets { id: 'app_icon' image { url: 'https://i.example.com/2.png' } }")},
         [](const Bid& b) {
             EXPECT_EQ(b.icon, "https://i.example.com/1.png");
             EXPECT_EQ(b.images, Strings{});
         }},
        {"empty icon message is kept as empty",
         {creative("icon { width: 5 } images { url: 'https://i.example.com/x.png' }")},
         [](const Bid& b) {
             EXPECT_EQ(b.icon, "");
             EXPECT_EQ(b.images, Strings{"https://i.example.com/x.png"});
         }},
        {"desc asset",
         {creative("native_assets { id: 'desc' text: 'd1' } native_assets { type: 'data' text: 'd2' }")},
         [](const Bid& b) { EXPECT_EQ(b.desc, "d1"); }},
        {"title asset by id",
         {creative("native_assets { id: 'Title' text: ' t1 ' }")},
         [](const Bid& b) { EXPECT_EQ(b.title, "t1"); }},
        {"negative video size",
         {creative("video { url: 'https://v.example.com/1.mp4' size_bytes: -5 }")},
         [](const Bid& b) {
             ASSERT_TRUE(b.video);
             EXPECT_EQ(b.video->size, "0");
             EXPECT_EQ(b.video->type, "");
             EXPECT_EQ(b.video->duration, std::nullopt);
         }},
        {"negative video duration",
         {creative("video { url: 'https://v.example.com/1.mp4' duration: -15 }")},
         [](const Bid& b) {
             ASSERT_TRUE(b.video);
             EXPECT_EQ(b.video->duration, std::nullopt);
         }},
        {"zero video duration",
         {creative("video { url: 'https://v.example.com/1.mp4' duration: 0 }")},
         [](const Bid& b) {
             ASSERT_TRUE(b.video);
             EXPECT_EQ(b.video->duration, std::nullopt);
         }},
        {"all deep-link and download lists",
         {creative(
             "tracking { event: 15 urls: 'c' } tracking { event: 16 urls: 's' } tracking { event: 17 urls: 'v' } "
             "tracking { event: 21 urls: 'e' } tracking { event: 27 urls: 'ok' } tracking { event: 28 urls: 'ko' } "
             "tracking { event: 29 urls: 'd' } tracking { event: 30 urls: 'dd' } tracking { event: 22 urls: 'err' }")},
         [](const Bid& b) {
             EXPECT_EQ(b.closeMurls, Strings{"c"});
             EXPECT_EQ(b.videoSkipMurls, Strings{"s"});
             EXPECT_EQ(b.videoStartMurls, Strings{"v"});
             EXPECT_EQ(b.videoEndMurls, Strings{"e"});
             EXPECT_EQ(b.deeplinkSucc, Strings{"ok"});
             EXPECT_EQ(b.deeplinkFail, Strings{"ko"});
             EXPECT_EQ(b.dstartMurls, Strings{"d"});
             EXPECT_EQ(b.dendMurls, Strings{"dd"});
             EXPECT_EQ(b.openAppMurls, std::nullopt);
             EXPECT_EQ(b.winUrls, std::nullopt);
             ASSERT_TRUE(b.tracking);
             std::vector<std::string> names;
             for (const auto& event : *b.tracking) names.push_back(event.event);
             EXPECT_EQ(names, (Strings{"close", "videoSkip", "videoStart", "videoEnd", "videoError", "deeplinkSucc",
                                       "deeplinkFail", "download", "downloaded"}));
         }},
        {"VAST without metadata words is never parsed",
         {creative("video { url: 'https://v.example.com/1.mp4' } vast_xml: '<VAST version=\"9\"><Ad/></VAST>'")},
         [](const Bid& b) { EXPECT_EQ(b.vastMetadata, std::nullopt); }},
        {"VAST URL with a usable video",
         {creative("video { url: 'https://v.example.com/1.mp4' } vast_url: 'https://vast'")},
         [](const Bid& b) { EXPECT_TRUE(b.video); }},
        {"second creative wins",
         {creative("ad_id: 'first'"), creative("ad_id: 'second'")},
         [](const Bid& b) { EXPECT_EQ(b.id, "second"); }},
    };
    for (const auto& c : cases) {
        auto decoded = decode(response(c.fields));
        ASSERT_TRUE(decoded) << c.name;
        ASSERT_TRUE(decoded->seatbid && decoded->seatbid->size() == 1) << c.name;
        SCOPED_TRACE(c.name);
        c.check(decoded->seatbid->at(0).bid->at(0));
    }
}

// What the service says or sends that this client refuses, and the no-fill answers.
TEST_F(QORSDKV2AdResponseTest, RefusalTable) {
    const std::string om =
        "om { omid_api_version: '1.4' resources { vendor_key: 'v' javascript_url: "
        "'https://om.example.com/v.js' browser_optional: false } }";
    const std::string optionalOm =
        "om { omid_api_version: '1.4' resources { javascript_url: "
        "'https://om.example.com/v.js' browser_optional: true } }";
    const std::string video = "video { url: 'https://v.example.com/1.mp4' } ";
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::optional<QORProtoWireError> wire;
        std::string debug;  // for a QORError; empty with a wire error
    };
    const std::vector<Case> cases = {
        {"service error without message",
         {R"(meta { request_id: "r9" trace_id: "t9" error_code: 5 })"},
         std::nullopt,
         "SDK V2 error 5"},
        {"service error with message",
         {R"(meta { error_code: -7 message: "boom" })", kImageCreative},
         std::nullopt,
         "boom"},
        {"blank video URL with VAST XML",
         {creative("video { url: '  ' } vast_xml: '<VAST/>'")},
         std::nullopt,
         "SDK V2 unsupported creative payload: vast_xml"},
        {"VAST XML that fails to parse and no video",
         {creative("vast_xml: '<VAST version=\"4.0\" sequence=\"x\"><Ad>'")},
         std::nullopt,
         "SDK V2 unsupported creative payload: vast_xml"},
        {"VAST URL only",
         {creative("vast_url: 'https://vast.example.com/x'")},
         std::nullopt,
         "SDK V2 unsupported creative payload: vast_url"},
        {"VAST metadata that fails to parse",
         {creative(video + "vast_xml: '<VAST version=\"3.0\" skipoffset>'")},
         std::nullopt,
         "SDK V2 unsupported creative payload: vast_metadata"},
        {"VAST wrapper",
         {creative(video + "vast_xml: '<VAST version=\"4.0\"><Ad sequence=\"1\"><Wrapper/></Ad></VAST>'")},
         std::nullopt,
         "SDK V2 unsupported creative payload: vast_metadata"},
        {"measurement required but no adapter",
         {creative(video + om)},
         std::nullopt,
         "SDK V2 unsupported creative payload: omid_required"},
        {"plain-HTTP reference in HTML",
         {creative("html_mraid: '<div><img src=\"http://x.example.com/a.png\"></div>'")},
         QORProtoWireError::unsafeHTMLMraid(),
         ""},
        {"HTML without markup", {creative("html_mraid: 'hello'")}, QORProtoWireError::unsafeHTMLMraid(), ""},
        {"HTML with JavaScript URL",
         {creative("html_mraid: '<a href=\"JAVASCRIPT:alert(1)\">x</a>'")},
         QORProtoWireError::unsafeHTMLMraid(),
         ""},
        {"unsafe HTML beside a no-fill code",
         {"meta { error_code: 1210 }", creative("html_mraid: '<p>localhost</p>'")},
         QORProtoWireError::unsafeHTMLMraid(),
         ""},
        {"vendor key of 129 characters",
         {creative("om { omid_api_version: '1.4' resources { vendor_key: '" + std::string(129, 'k') +
                   "' javascript_url: 'https://om.example.com/v.js' } }")},
         QORProtoWireError::unsafeOpenMeasurement(),
         ""},
        {"measurement script over plain HTTP",
         {creative("om { omid_api_version: '1.4' resources { javascript_url: 'http://om.example.com/v.js' } }")},
         QORProtoWireError::unsafeOpenMeasurement(),
         ""},
        {"measurement script on a local host",
         {creative("om { omid_api_version: '1.4' resources { javascript_url: 'https://127.0.0.1/v.js' } }")},
         QORProtoWireError::unsafeOpenMeasurement(),
         ""},
        {"measurement without version",
         {creative("om { resources { javascript_url: 'https://om.example.com/v.js' } }")},
         QORProtoWireError::unsafeOpenMeasurement(),
         ""},
        {"measurement without resources",
         {creative("om { omid_api_version: '1.4' }")},
         QORProtoWireError::unsafeOpenMeasurement(),
         ""},
        {"measurement parameters over 8192 bytes",
         {creative("om { omid_api_version: '1.4' resources { javascript_url: 'https://om.example.com/v.js' "
                   "verification_parameters: '" +
                   std::string(8193, 'p') + "' } }")},
         QORProtoWireError::unsafeOpenMeasurement(),
         ""},
    };
    for (const auto& c : cases) {
        auto decoded = decode(response(c.fields));
        ASSERT_FALSE(decoded) << c.name;
        if (c.wire) {
            const auto* wire = std::get_if<QORProtoWireError>(&decoded.error());
            ASSERT_NE(wire, nullptr) << c.name;
            EXPECT_EQ(*wire, *c.wire) << c.name;
            continue;
        }
        const auto* error = std::get_if<QORError>(&decoded.error());
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->debugDescription, c.debug) << c.name;
        EXPECT_EQ(error->code, QORErrorCode::invalidResponseFormat) << c.name;
        EXPECT_EQ(error->context.operation, "sdkV2AdDecode") << c.name;
        EXPECT_EQ(error->context.module, QORErrorModule::ad) << c.name;
        EXPECT_EQ(error->userDescription, "响应结构异常") << c.name;
    }
    auto named = decode(response({R"(meta { request_id: "r9" trace_id: "t9" error_code: 5 })"}));
    ASSERT_FALSE(named);
    EXPECT_EQ(std::get<QORError>(named.error()).context.requestId, "r9");
    EXPECT_EQ(std::get<QORError>(named.error()).context.traceId, "t9");

    // Browser-optional measurement needs no adapter.
    EXPECT_TRUE(decode(response({creative(video + optionalOm)})));
}

TEST_F(QORSDKV2AdResponseTest, NoFillAnswers) {
    auto noFill = decode(response({R"(meta { request_id: "r1" error_code: 1210 message: "none" })", kImageCreative}));
    ASSERT_TRUE(noFill);
    EXPECT_EQ(*noFill, AdResponse("r1", 1210, std::vector<SeatBid>{}, std::nullopt));
    EXPECT_TRUE(noFill->isNoFill());

    auto empty = Codec::decodeAdsResponse({}, "p1");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, AdResponse("", 0, std::vector<SeatBid>{}, std::nullopt));
    EXPECT_TRUE(empty->isNoFill());

    auto metaOnly = decode(response({kMeta, R"(auction_id: "a")"}));
    ASSERT_TRUE(metaOnly);
    EXPECT_EQ(*metaOnly, AdResponse("r1", 0, std::vector<SeatBid>{}, std::nullopt));
}

TEST_F(QORSDKV2AdResponseTest, RequiredMeasurementPassesWithAnInstalledAdapter) {
    auto adapter = std::make_shared<testkit::ScriptedOpenMeasurementAdapter>();
    ASSERT_TRUE(QOROpenMeasurement::install(adapter));
    auto decoded =
        decode(response({creative("video { url: 'https://v.example.com/1.mp4' } om { omid_api_version: ' 1.4 ' "
                                  "resources { vendor_key: '  ' javascript_url: ' https://om.example.com/v.js ' "
                                  "verification_parameters: 'k=v' } }")}));
    QOROpenMeasurement::uninstall(adapter);
    ASSERT_TRUE(decoded);
    const auto& measurement = decoded->seatbid->at(0).bid->at(0).omMeasurement;
    ASSERT_TRUE(measurement);
    EXPECT_EQ(measurement->omidAPIVersion, "1.4");
    ASSERT_EQ(measurement->resources.size(), 1u);
    EXPECT_EQ(measurement->resources[0].vendorKey, std::nullopt);
    EXPECT_EQ(measurement->resources[0].javascriptResourceURL, "https://om.example.com/v.js");
    EXPECT_EQ(measurement->resources[0].verificationParameters, "k=v");
    EXPECT_FALSE(QOROpenMeasurement::isAvailable());
}

// Every fixture cut at every byte: a cut inside a field is a truncated wire error, a cut between top-level fields
// decodes (to an answer or a refusal), and nothing crashes.
TEST_F(QORSDKV2AdResponseTest, EveryTruncationIsAWireError) {
    const std::vector<Fixture> fixtures = {
        response({kMeta, R"(auction_id: "auc")", R"(bid_id: "bid")", "price_micros: -1234567", kImageCreative}),
        response(
            {kMeta, creative("video { url: 'https://v.example.com/1.mp4' size_bytes: 99999 } vast_xml: '" + kVast +
                             "' om { omid_api_version: '1.4' resources { javascript_url: 'https://om.example.com/v.js' "
                             "browser_optional: true } }")}),
        response({R"(meta { error_code: 1210 retryable: true })", creative("html_mraid: '<div>ok</div>'")}),
    };
    for (std::size_t f = 0; f < fixtures.size(); ++f) {
        const Fixture& fixture = fixtures[f];
        ASSERT_TRUE(Codec::decodeAdsResponse(fixture.bytes, "p1")) << f;
        for (std::size_t cut = 0; cut < fixture.bytes.size(); ++cut) {
            auto decoded = Codec::decodeAdsResponse(std::span<const std::uint8_t>(fixture.bytes.data(), cut), "p1");
            if (fixture.boundaries.contains(cut)) {
                EXPECT_TRUE(decoded || !std::holds_alternative<QORProtoWireError>(decoded.error())) << f << "@" << cut;
                continue;
            }
            ASSERT_FALSE(decoded) << f << "@" << cut;
            const auto* wire = std::get_if<QORProtoWireError>(&decoded.error());
            ASSERT_NE(wire, nullptr) << f << "@" << cut;
            EXPECT_EQ(*wire, QORProtoWireError::truncated()) << f << "@" << cut;
        }
    }
}

TEST(QORSDKV2EventNameTest, NamesTheTrackingCodes) {
    EXPECT_EQ(Codec::eventName(12), "show");
    EXPECT_EQ(Codec::eventName(13), std::nullopt);
    EXPECT_EQ(Codec::eventName(27), "deeplinkSucc");
    EXPECT_EQ(Codec::eventName(31), "rewardEarned");
    EXPECT_EQ(Codec::eventName(32), std::nullopt);
    EXPECT_EQ(Codec::eventName(-12), std::nullopt);
}

}  // namespace
}  // namespace qor
