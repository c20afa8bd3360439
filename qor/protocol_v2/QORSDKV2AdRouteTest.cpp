/*
 * Runs whole ad loads through the default ad request service against an embedded local service,
 * then checks both the result and the requests that service received. Sessions and configuration
 * live in the process-wide runtime, so a test resets it wherever a load has to start without a
 * session. Answers are steered either by changing the embedded service's settings or by scripting
 * the next answer for one path. The tests cover the outcomes of a load, the ids on its errors, the
 * reuse of a session and the absence of tokens from logs and error texts.
 */
#include "qor/protocol_v2/QORSDKV2AdRoute.h"

#include <gtest/gtest.h>

#include <functional>

#include "qor/core/DefaultAdRequestService.h"
#include "qor/network/DefaultDeviceInfoProvider.h"
#include "qor/network/DefaultGeoInfoProvider.h"
#include "qor/network/DefaultNetworkInfoProvider.h"
#include "qor/network/DefaultPrivacyPermissionProvider.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using testkit::EmbeddedSDKV2Service;

class QORSDKV2AdRouteTest : public ::testing::Test {
public:
    // A failed start is fatal here, so googletest skips the test body but still runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(service.start());
        QORSDKV2Runtime::shared().reset();
        config = testkit::configurationFor(service.baseUrl());
        config.sdkV2Enabled = true;
        // The JSON route and the second-generation route both point at the one embedded service,
        // so a load that took the wrong route shows up in adRequests().
        config.sdkV2BaseURL = service.baseUrl();
        config.authToken = service.sdkV2().settings().authToken;
    }
    // The runtime outlives the fixture; without this reset a session for a stopped service would
    // reach the next test in the process.
    void TearDown() override { QORSDKV2Runtime::shared().reset(); }

    // Built with its six arguments alone: the second-generation route is the service's own default.
    Result<AdResponse> load(const AdLoadRequest& request = testkit::nativeLoadRequest(),
                            const std::optional<QORRequestContext>& context = std::nullopt) {
        // Each load builds a new service, so what one load leaves for the next sits outside it, as
        // in the runtime. The configuration is read through the fixture, so a test can change it
        // between loads.
        DefaultAdRequestService adService(
            [this] { return config; }, std::make_shared<DefaultDeviceInfoProvider>(),
            std::make_shared<DefaultNetworkInfoProvider>(),
            std::make_shared<DefaultGeoInfoProvider>(std::make_shared<DefaultPrivacyPermissionProvider>()), http,
            std::nullopt);
        return sdkv2test::runPumpingMain([&] { return adService.loadAd(request, context); });
    }

    testkit::EmbeddedAdService service;
    platform::HttpSession session;
    // Built from session, which therefore has to stay declared above it: members are initialised
    // in declaration order and destroyed in reverse.
    std::shared_ptr<HTTPClient> http = std::make_shared<URLSessionHTTPClient>(session);
    QORConfiguration config;
};

TEST_F(QORSDKV2AdRouteTest, LoadsEndToEndOverTheSecondGenerationRoute) {
    struct Case {
        const char* name;
        std::function<void(QORSDKV2AdRouteTest&)> arrange;
        std::function<void(const Result<AdResponse>&)> check;
        // Ads requests that must have reached the service: 0 where the load has to fail before it
        // sends one, 1 where the outcome depends on the ads answer.
        std::size_t adsRequests;
    };
    const std::vector<Case> cases = {
        {"fill", [](auto&) {},
         [](const Result<AdResponse>& r) {
             ASSERT_TRUE(r.has_value()) << r.error().description();
             EXPECT_FALSE(r->isNoFill());
             EXPECT_EQ(r->id, "ads-req");
             ASSERT_TRUE(r->seatbid.has_value());
             const Bid& bid = r->seatbid->at(0).bid->at(0);
             EXPECT_EQ(bid.id, "v2-ad-1");
             EXPECT_EQ(bid.auctionId, "auction-1");
             EXPECT_EQ(bid.bidId, "bid-1");
             EXPECT_EQ(bid.impid, "ms-native-1");
             EXPECT_EQ(bid.price, 123);
             EXPECT_EQ(bid.images, std::vector<std::string>{"https://cdn.example.com/v2/1.jpg"});
             EXPECT_EQ(bid.clickMurls, std::vector<std::string>{"https://track.example.com/v2/click"});
             EXPECT_EQ(r->resolvedDisplayStyle, QORSDKDisplayStyle::defaultStyle);
         },
         1},
        {"no fill (1210)",
         [](auto& t) { t.service.sdkV2().update([](auto& s) { s.ads = EmbeddedSDKV2Service::AdsFixture::noFill; }); },
         [](const Result<AdResponse>& r) {
             // No fill is a successful result that carries a reason code, not an error.
             ASSERT_TRUE(r.has_value()) << r.error().description();
             EXPECT_TRUE(r->isNoFill());
             EXPECT_EQ(r->nbr, 1210);
             EXPECT_EQ(r->id, "ads-req");
         },
         1},
        {"service error",
         [](auto& t) {
             t.service.sdkV2().update([](auto& s) { s.ads = EmbeddedSDKV2Service::AdsFixture::serviceError; });
         },
         [](const Result<AdResponse>& r) {
             ASSERT_FALSE(r.has_value());
             EXPECT_EQ(r.error().code, QORErrorCode::invalidResponseFormat);
             // The codec's own operation has to survive the route's mapping; "loadAd" here would
             // mean that the error had been wrapped a second time.
             EXPECT_EQ(r.error().context.operation, "sdkV2AdDecode");
             EXPECT_EQ(r.error().debugDescription, "placement paused");
         },
         1},
        {"a failing refresh fails the load",
         [](auto& t) {
             // With the runtime just reset, the load has to begin with init and so takes this
             // answer. The bootstrap client turns a status outside 200 to 299 into "HTTP 503" with
             // the path as the operation, which is what the check expects.
             t.service.scriptNext(EmbeddedSDKV2Service::kInitPath, EmbeddedSDKV2Service::protobuf("", 503));
         },
         [](const Result<AdResponse>& r) {
             ASSERT_FALSE(r.has_value());
             EXPECT_EQ(r.error().code, QORErrorCode::invalidResponseFormat);
             EXPECT_EQ(r.error().context.operation, "/sdk/v2/init");
             EXPECT_EQ(r.error().debugDescription, "HTTP 503");
         },
         0},
        {"a placement the configuration lacks",
         [](auto& t) { t.service.sdkV2().update([](auto& s) { s.placements.erase(s.placements.begin()); }); },
         [](const Result<AdResponse>& r) {
             // Init and config succeed in this case; the load stops at resolving the placement,
             // hence no ads request.
             ASSERT_FALSE(r.has_value());
             EXPECT_EQ(r.error().code, QORErrorCode::configurationMissing);
             EXPECT_EQ(r.error().debugDescription, "placement is absent from SDK V2 config");
         },
         0},
        {"a malformed answer",
         [](auto& t) {
             t.service.scriptNext(EmbeddedSDKV2Service::kAdsPath,
                                  EmbeddedSDKV2Service::protobuf(std::string("\x0a\x09", 2)));
         },
         [](const Result<AdResponse>& r) {
             ASSERT_FALSE(r.has_value());
             EXPECT_EQ(r.error().context.operation, "loadAd");
             EXPECT_NE(r.error().debugDescription.find("truncated"), std::string::npos) << r.error().debugDescription;
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three resets come before arrange, which would otherwise have its changes undone.
        // They drop the session, the request log and the settings of the previous case, so the
        // counts below belong to this case alone.
        QORSDKV2Runtime::shared().reset();
        service.server().clearReceived();
        service.sdkV2().setSettings({});
        c.arrange(*this);
        c.check(load());
        const auto ads = service.sdkV2().received(EmbeddedSDKV2Service::kAdsPath);
        // Fatal on a mismatch, since the loop below would pass without checking anything if an
        // expected request were missing.
        ASSERT_EQ(ads.size(), c.adsRequests);
        for (const auto& sent : ads) {
            EXPECT_TRUE(sent.signatureValid);
            EXPECT_EQ(sent.kind, "ADS");
            EXPECT_EQ(sent.accessToken, service.sdkV2().settings().accessToken);
        }
        EXPECT_TRUE(service.adRequests().empty()) << "the JSON route was taken";
    }
}

// The host finds a failed load by its ids: an answer that names none of its own leaves the load's.
TEST_F(QORSDKV2AdRouteTest, ARefusedAnswerWithoutIdsFailsWithTheLoadsIds) {
    QORRequestContext context;
    context.requestId = "req_load";
    context.traceId = "trace-load";
    // Meta with error code 5 and a message, no ids; then a truncated message.
    const std::string refusedWithoutIds("\x0a\x0d\x20\x05\x2a\x09refused!!", 15);
    struct Case {
        const char* name;
        std::string body;
        std::string operation;
    };
    // The two bodies fail in different places: the first is refused by the codec and keeps its
    // operation, the second is a wire error that the route maps to "loadAd". Both must come back
    // with the ids of the context given to the load.
    for (const Case& c : {Case{"service refusal", refusedWithoutIds, "sdkV2AdDecode"},
                          Case{"malformed bytes", std::string("\x0a\x09", 2), "loadAd"}}) {
        SCOPED_TRACE(c.name);
        QORSDKV2Runtime::shared().reset();
        service.scriptNext(EmbeddedSDKV2Service::kAdsPath, EmbeddedSDKV2Service::protobuf(c.body));
        const auto refused = load(testkit::nativeLoadRequest(), context);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().context.operation, c.operation);
        EXPECT_EQ(refused.error().context.requestId, "req_load");
        EXPECT_EQ(refused.error().context.traceId, "trace-load");
    }

    // Ids the answer gives are its own and stay; the one it lacks is the load's.
    service.sdkV2().update([](auto& s) { s.ads = EmbeddedSDKV2Service::AdsFixture::serviceError; });
    const auto named = load(testkit::nativeLoadRequest(), context);
    ASSERT_FALSE(named.has_value());
    EXPECT_EQ(named.error().context.requestId, "ads-req");
    EXPECT_EQ(named.error().context.traceId, "trace-load");
}

TEST_F(QORSDKV2AdRouteTest, ALoadReusesAUsableRuntimeAndSendsThePlacementsLimit) {
    ASSERT_TRUE(load().has_value());
    ASSERT_TRUE(load().has_value());
    // The first load bootstraps with one init and one config exchange; the second finds the
    // session and only refreshes the configuration. That makes 1 init and 2 config requests for 2
    // loads.
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kInitPath), 1u);
    // The native request may take a display style, so each of its loads forces a config refresh.
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kConfigPath), 2u);
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kAdsPath), 2u);

    AdLoadRequest splash = testkit::nativeLoadRequest();
    splash.mediaSiteId = "ms-splash-1";
    splash.adType = 2;
    splash.dplink = 0;
    ASSERT_TRUE(load(splash).has_value());
    // Still 2: the splash load forces no refresh and works from the snapshot that the earlier
    // loads stored.
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kConfigPath), 2u);
}

// Covers three loads with logging turned up: one that succeeds, one refused at the config exchange
// and one that signs in with a different token.
TEST_F(QORSDKV2AdRouteTest, NoTokenReachesTheLogOrAnErrorText) {
    config.debugLogEnabled = true;
    config.enableVerboseNetworkLog = true;
    config.enableResponseSummaryLog = true;
    testkit::LogCapture capture;
    QORLogger::shared().configure(true, QORLogLevel::verbose, true, true, true, 500);
    const std::string accessToken = service.sdkV2().settings().accessToken;

    ASSERT_TRUE(load().has_value());
    // The session of the first load is still there and a native load forces a refresh, so the next
    // load's config exchange picks up this answer.
    service.scriptNext(EmbeddedSDKV2Service::kConfigPath,
                       EmbeddedSDKV2Service::protobuf(service.sdkV2().configAnswerBody(0, "", true)));
    const auto refused = load();
    ASSERT_FALSE(refused.has_value());
    // Without the reset the stored session could be used again, and the changed token would not be
    // put to the test by a new init.
    QORSDKV2Runtime::shared().reset();
    config.authToken = "another-secret-token";
    const auto unsigned_ = load();
    ASSERT_FALSE(unsigned_.has_value());

    const auto lines = capture.lines();
    // An empty capture would let each absence check below pass without proving anything.
    EXPECT_FALSE(lines.empty());
    // config.authToken is the replaced token by now, so the original one is taken from the
    // service's settings.
    for (const std::string& secret : {accessToken, config.authToken, service.sdkV2().settings().authToken}) {
        EXPECT_FALSE(capture.anyLineContains(secret)) << secret;
        for (const auto& error : {refused.error(), unsigned_.error()}) {
            EXPECT_EQ(error.description().find(secret), std::string::npos);
            EXPECT_EQ(error.debugDescription.find(secret), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace qor
