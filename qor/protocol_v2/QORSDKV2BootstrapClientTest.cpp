/*
 * Runs the bootstrap client over HTTP against an embedded ad service, then checks its message
 * encoders and decoders on their own. The fixture starts the service, points a configuration at it
 * and empties the process-wide runtime before and after each test. A fixture test calls
 * bootstrap(), then compares three things: the returned outcome, what the runtime now holds, and
 * the requests the service recorded. The plain tests need no service: they feed hand-made values
 * to the static functions and compare text, bytes or decoded fields.
 */
#include "qor/protocol_v2/QORSDKV2BootstrapClient.h"

#include <gtest/gtest.h>

#include <functional>

#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/crypto/Digest.h"
#include "qor/platform/device/FactStore.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"
#include "testing/EmbeddedAdService.h"

namespace qor {
namespace {

using platform::Bytes;
using testkit::EmbeddedSDKV2Service;
using Outcome = std::expected<void, QORSDKV2Error>;

// Records a failure when the variant holds another alternative, yet still returns a value. The
// caller's remaining expectations then run against a placeholder with code unknown, where a bare
// std::get would throw.
QORError qorError(const QORSDKV2Error& error) {
    EXPECT_TRUE(std::holds_alternative<QORError>(error)) << "not a QORError";
    return std::holds_alternative<QORError>(error) ? std::get<QORError>(error)
                                                   : QORError(QORErrorCode::unknown, QORErrorContext{});
}

// Members are initialised in declaration order and destroyed in reverse, so `session` has to stay
// above `client`, whose HTTP client is built from it.
class QORSDKV2BootstrapClientTest : public ::testing::Test {
public:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // service that did not start.
        ASSERT_TRUE(service.start());
        // The runtime outlives the fixture, so a session left by an earlier test in this process
        // would otherwise be visible here.
        QORSDKV2Runtime::shared().reset();
        config.sdkV2BaseURL = service.baseUrl();
        // Both sides have to hold the same token, because the service checks the request signature
        // with its own copy. The "wrong auth token" case below breaks this on purpose and gets
        // HTTP 401.
        config.authToken = v2().settings().authToken;
    }
    void TearDown() override { QORSDKV2Runtime::shared().reset(); }

    EmbeddedSDKV2Service& v2() { return service.sdkV2(); }
    // Reads `config` at the time of the call, so a test can change the configuration first and the
    // change takes effect.
    Outcome bootstrap() {
        return sdkv2test::runPumpingMain([this] { return client.bootstrap(config); });
    }

    testkit::EmbeddedAdService service;
    platform::HttpSession session;
    QORSDKV2BootstrapClient client{std::make_shared<URLSessionHTTPClient>(session)};
    QORConfiguration config = sdkv2test::configuration();
};

// The success path: one init request, then one config request, and both results stored. The first
// half looks at the runtime, the second at what the service received.
TEST_F(QORSDKV2BootstrapClientTest, InitThenConfigOverHttpFillsTheRuntime) {
    const auto outcome = bootstrap();
    ASSERT_TRUE(outcome.has_value());

    const auto stored = QORSDKV2Runtime::shared().currentSession();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->accessToken, v2().settings().accessToken);
    EXPECT_EQ(stored->configVersion, "cfg-1");
    EXPECT_EQ(stored->bootstrap.acceptedCapabilities,
              (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const auto snapshot = QORSDKV2Runtime::shared().currentConfigSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->version, "cfg-1");
    EXPECT_EQ(snapshot->cacheTTLSeconds, 300);
    ASSERT_EQ(snapshot->placements.size(), 2u);
    EXPECT_EQ(snapshot->placements[0].placementId, "ms-native-1");
    // Usable state is asked for one generation. Nothing reset the runtime during this bootstrap,
    // so the current generation is the one the results were stored under.
    EXPECT_TRUE(QORSDKV2Runtime::shared().hasUsableState(QORSDKV2Runtime::shared().currentGeneration()));

    const auto inits = v2().received(EmbeddedSDKV2Service::kInitPath);
    const auto configs = v2().received(EmbeddedSDKV2Service::kConfigPath);
    // Fatal checks, because the code below indexes element 0 of both lists.
    ASSERT_EQ(inits.size(), 1u);
    ASSERT_EQ(configs.size(), 1u);
    const auto& init = inits[0];
    const auto& cfg = configs[0];
    // The service's own check: its HMAC over the text it rebuilt from the fields it read.
    EXPECT_TRUE(init.signatureValid) << init.signingText;
    EXPECT_TRUE(cfg.signatureValid) << cfg.signingText;
    // Init is the exchange that yields the access token, so it has none to send. The config
    // request then carries exactly the token that was stored from the init answer.
    EXPECT_TRUE(init.accessToken.empty());
    EXPECT_EQ(cfg.accessToken, stored->accessToken);
    // Both requests belong to one trace and share its id of 32 characters, while each has a
    // request id of its own.
    EXPECT_EQ(init.traceId, cfg.traceId);
    EXPECT_EQ(init.traceId.size(), 32u);
    EXPECT_NE(init.requestId, cfg.requestId);
    EXPECT_EQ(init.capabilities, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Rebuilds the line from the OS version and capabilities the service read out of the body.
    // Equality shows that the signed line and the sent fields agree. Since the expected value
    // comes from the client's own function, the next two checks pin parts of it to literals.
    EXPECT_EQ(init.payloadLine, QORSDKV2BootstrapClient::initPayloadLine(QORSDKV2InitPrivacySnapshot::make(config),
                                                                         init.osVersion, init.capabilities));
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(init.payloadLine.rfind("INIT2|0.4.0-beta|2.0|IOS|", 0), 0u);
    EXPECT_NE(init.payloadLine.find("|1,2,3,4,5,6,7,8,9,10,11,12|"), std::string::npos);
    // The config request that follows carries no known version (field 3).
    EXPECT_EQ(sdkv2test::fieldNumbers(cfg.body), (std::multiset<std::uint64_t>{1, 2}));
}

// Recomputes both signatures outside the client. The two requests use different keys: init is
// keyed with the SHA-256 digest of the auth token, config with the plain bytes of the access
// token.
TEST_F(QORSDKV2BootstrapClientTest, TheInitSignatureEqualsIndependentHmacs) {
    ASSERT_TRUE(bootstrap().has_value());
    const auto init = v2().received(EmbeddedSDKV2Service::kInitPath).at(0);
    const Bytes key = platform::Digest::sha256(std::string_view(config.authToken));
    // The text ends with the nonce, an empty token line and the payload line.
    EXPECT_NE(init.signingText.find(init.nonce + "\n\nINIT2|"), std::string::npos);
    // This comparison is made on every run. The openssl helper returns an optional, and its
    // comparison is skipped when that is empty.
    EXPECT_EQ(init.signature, sdkv2test::referenceHmacSha256Hex(key, init.signingText));
    if (auto openssl = sdkv2test::opensslHmacSha256Hex(key, init.signingText)) {
        EXPECT_EQ(init.signature, *openssl);
    }
    const auto cfg = v2().received(EmbeddedSDKV2Service::kConfigPath).at(0);
    if (auto openssl = sdkv2test::opensslHmacSha256Hex(platform::toBytes(cfg.accessToken), cfg.signingText)) {
        EXPECT_EQ(cfg.signature, *openssl);
    }
}

// Covers a runtime reset while a bootstrap is under way. The late config answer belongs to the old
// generation, so it must not fill the new one.
TEST_F(QORSDKV2BootstrapClientTest, AResetBetweenInitAndConfigFailsStaleAndLeavesTheRuntimeEmpty) {
    // The replacement route resets the runtime and then lets the usual handler answer. The config
    // answer itself is therefore a normal one, and only the generation change can make the
    // bootstrap fail. When this handler runs, init has already been answered.
    service.server().route("POST", EmbeddedSDKV2Service::kConfigPath,
                           [this](const testkit::LoopbackServer::Request& r) {
                               QORSDKV2Runtime::shared().reset();
                               return v2().handle(r);
                           });
    // Read after SetUp's own reset, so `before + 1` at the end means exactly one more reset, the
    // one in the route handler.
    const std::uint64_t before = QORSDKV2Runtime::shared().currentGeneration();

    const auto outcome = bootstrap();
    ASSERT_FALSE(outcome.has_value());
    const QORError error = qorError(outcome.error());
    // A stale generation is reported as a cancelled request, unlike the refusals in the next test,
    // which give invalidResponseFormat.
    EXPECT_EQ(error.code, QORErrorCode::requestCancelled);
    EXPECT_EQ(error.context.operation, "sdkV2Bootstrap");
    EXPECT_EQ(error.userDescription, "请求已取消");
    EXPECT_EQ(error.debugDescription, "stale SDK V2 runtime generation");
    EXPECT_EQ(QORSDKV2Runtime::shared().currentGeneration(), before + 1);
    EXPECT_FALSE(QORSDKV2Runtime::shared().currentSession().has_value());
    EXPECT_FALSE(QORSDKV2Runtime::shared().currentConfigSnapshot().has_value());
}

// Runs all refusals through one fixture, so each round has to restore what the previous one
// changed before it arranges its own failure.
TEST_F(QORSDKV2BootstrapClientTest, RefusedExchangesFailWithTheirOperationAndStoreNothing) {
    // `operation` is the request path when the HTTP status is the problem, and the protocol
    // operation's name when the answer arrived but was not accepted. `configRequests` shows how
    // far the bootstrap got: 0 when init failed, 1 when config did.
    struct Case {
        const char* name;
        std::function<void(QORSDKV2BootstrapClientTest&)> arrange;
        std::string operation;
        std::string debug;
        std::size_t configRequests;
    };
    // Where the expected debug text is "SDK V2 protocol failed", it is the general text rather
    // than a message scripted by the case. In the expiry case the 20,000 ms lifetime lies inside
    // the 30 s named in its title, so the token is refused at once and config is not requested.
    const std::vector<Case> cases = {
        {"init meta error",
         [](auto& t) {
             // A nonzero error code in the meta fails init even though the HTTP exchange worked,
             // and the service's message becomes the debug description.
             t.service.scriptNext(EmbeddedSDKV2Service::kInitPath,
                                  EmbeddedSDKV2Service::protobuf(t.v2().initAnswerBody(9, "app disabled")));
         },
         "sdkV2Init", "app disabled", 0},
        {"token expiring within 30 s",
         [](auto& t) { t.v2().update([](auto& s) { s.sessionLifetimeMilliseconds = 20'000; }); }, "sdkV2Init",
         "SDK V2 protocol failed", 0},
        {"init status 503",
         [](auto& t) {
             // The body is empty, but the status is what gets reported: the error names the path
             // and "HTTP 503", not a decoding problem.
             t.service.scriptNext(EmbeddedSDKV2Service::kInitPath, EmbeddedSDKV2Service::protobuf("", 503));
         },
         "/sdk/v2/init", "HTTP 503", 0},
        {"wrong auth token: the service refuses the signature", [](auto& t) { t.config.authToken = "not-the-token"; },
         "/sdk/v2/init", "HTTP 401", 0},
        {"config refused",
         [](auto& t) {
             // The error code is 0 here, so the failure has to come from the refusal flag. The
             // message is passed on all the same.
             t.service.scriptNext(EmbeddedSDKV2Service::kConfigPath,
                                  EmbeddedSDKV2Service::protobuf(t.v2().configAnswerBody(0, "not yet", true)));
         },
         "sdkV2Config", "not yet", 1},
        {"config without version", [](auto& t) { t.v2().update([](auto& s) { s.configVersion = ""; }); }, "sdkV2Config",
         "SDK V2 protocol failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the requests of earlier rounds, so that the count compared below belongs to this
        // round alone.
        service.server().clearReceived();
        // Undoes the settings a previous case changed through update(), such as the short session
        // lifetime.
        v2().setSettings({});
        // Needed after the case that replaced the token. It comes before arrange(), which may
        // replace it again.
        config.authToken = v2().settings().authToken;
        c.arrange(*this);

        const auto outcome = bootstrap();
        ASSERT_FALSE(outcome.has_value());
        const QORError error = qorError(outcome.error());
        EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
        EXPECT_EQ(error.context.operation, c.operation);
        EXPECT_EQ(error.debugDescription, c.debug);
        EXPECT_EQ(error.userDescription, "响应结构异常");
        EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kConfigPath), c.configRequests);
        // In the config cases init had succeeded, and still no session may remain. The loop does
        // not reset the runtime between rounds, so these two checks also show that the next round
        // starts empty.
        EXPECT_FALSE(QORSDKV2Runtime::shared().currentSession().has_value());
        EXPECT_FALSE(QORSDKV2Runtime::shared().currentConfigSnapshot().has_value());
    }
}

// The bytes open field 2 as length-delimited (0x12) and announce 5 bytes, but only the three of
// "tok" follow. The wire error reaches the caller as its own alternative of the variant, not
// wrapped in a QORError.
TEST_F(QORSDKV2BootstrapClientTest, AMalformedInitAnswerIsAWireError) {
    service.scriptNext(EmbeddedSDKV2Service::kInitPath, EmbeddedSDKV2Service::protobuf(std::string("\x12\x05tok", 5)));
    const auto outcome = bootstrap();
    ASSERT_FALSE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<QORProtoWireError>(outcome.error()));
    EXPECT_EQ(std::get<QORProtoWireError>(outcome.error()), QORProtoWireError::truncated());
}

// Decodes the encoded request against the InitRequest schema, so a wrong field number or wire type
// cannot be hidden by a matching mistake in the project's own reader.
TEST(QORSDKV2InitMessagesTest, TheInitRequestReadsAsTheSchemaSays) {
    QOR_REQUIRE_PROTOC();
    const QORConfiguration config = sdkv2test::configuration();
    const QORRequestContext context{.module = QORErrorModule::sdk,
                                    .operation = "sdkV2Init",
                                    .traceId = "0123456789abcdef0123456789abcdef",
                                    .requestId = "req_1_abcdef01",
                                    .startTime = platform::Date::now()};
    // Only the fields set below are given values. The list of absent names further down checks
    // that nothing else about the device is written.
    QORSDKV2InitDeviceSnapshot device;
    device.osVersion = "17.4.0";
    device.screenWidthPixels = 1170;
    device.screenHeightPixels = 2532;
    device.screenDensity = 3.0;
    device.orientation = 1;
    const Bytes body = QORSDKV2BootstrapClient::encodeInitRequest(config, context, device, {1, 2, 12});

    const std::string text = sdkv2test::decodeAs("InitRequest", body);
    EXPECT_NE(text.find("capabilities: 1\ncapabilities: 2\ncapabilities: 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("platform: \"iOS\""), std::string::npos) << text;
    EXPECT_NE(text.find("os_version: \"17.4.0\""), std::string::npos);
    EXPECT_NE(text.find("screen_width_px: 1170"), std::string::npos);
    EXPECT_NE(text.find("screen_density: 3"), std::string::npos);
    EXPECT_NE(text.find("orientation: 1"), std::string::npos);
    EXPECT_NE(text.find("policy_version: \"policy-1.2\""), std::string::npos);
    EXPECT_EQ(text.find("access_token"), std::string::npos);
    // "model:" is searched with its colon so that only a field of that name matches, not a longer
    // word that contains it.
    for (const char* absent : {"device_id", "vendor_id", "model:", "language", "timezone"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    // Capabilities are written unpacked: one 0x20 tag before each value.
    const std::string raw = platform::toString(body);
    // 0x20 is field 4 with wire type 0, so the six bytes read 1, 2 and 12 (0x0c). A packed list
    // would have a single 0x22 tag followed by a length.
    EXPECT_NE(raw.find(std::string("\x20\x01\x20\x02\x20\x0c", 6)), std::string::npos);
}

// Encodes an answer from schema text, adds raw bytes to it and checks where each value lands in
// the session and its bootstrap part.
TEST(QORSDKV2InitMessagesTest, TheInitAnswerIsReadWithItsBootstrapValues) {
    QOR_REQUIRE_PROTOC();
    const Bytes body = sdkv2test::encodeAs("InitResponse", R"(
        meta { request_id: "r" error_code: 0 }
        access_token: "tok" expires_at_ms: 1700000123000 minimum_sdk_version: "0.3" latest_sdk_version: "0.5"
        config_version: "v9" server_time_ms: 1700000000000 policy_ttl_seconds: 60
        placements { placement_id: "p1" ad_format: 2 } placements { placement_id: "p2" }
        event_endpoint: "/events" request_timeout_ms: 1500 event_report_timeout_ms: 900 max_retry_count: 4
        retry_base_delay_ms: 250 log_level: "debug" test_mode_allowed: true
        accepted_capabilities: [5, 0, 3, 5, -1])");
    // The same codes once more, unpacked, and an unknown field.
    Bytes extra = body;
    // 0x88 0x01 is the tag of field 17 as a varint, here with the value 7, which joins the packed
    // capabilities above. 0xa8 0x01 is field 21, the unknown one, and its value 2 must leave no
    // trace.
    for (int value : {0x88, 0x01, 0x07, 0xa8, 0x01, 0x02}) extra.push_back(static_cast<std::uint8_t>(value));

    const auto decoded = QORSDKV2BootstrapClient::decodeInitResponse(extra);
    ASSERT_TRUE(decoded.has_value());
    const QORSDKV2Session& s = decoded->session;
    EXPECT_EQ(s.accessToken, "tok");
    EXPECT_EQ(s.expiresAtMilliseconds, 1'700'000'123'000);
    EXPECT_EQ(s.configVersion, "v9");
    EXPECT_EQ(s.bootstrap.minimumSDKVersion, "0.3");
    EXPECT_EQ(s.bootstrap.latestSDKVersion, "0.5");
    EXPECT_EQ(s.bootstrap.serverTimeMilliseconds, 1'700'000'000'000);
    EXPECT_EQ(s.bootstrap.policyTTLSeconds, 60);
    ASSERT_EQ(s.bootstrap.placementSummaries.size(), 2u);
    EXPECT_EQ(s.bootstrap.placementSummaries[0].adFormat, 2);
    EXPECT_EQ(s.bootstrap.eventEndpoint, "/events");
    EXPECT_EQ(s.bootstrap.requestTimeoutMilliseconds, 1500);
    EXPECT_EQ(s.bootstrap.eventReportTimeoutMilliseconds, 900);
    EXPECT_EQ(s.bootstrap.maxRetryCount, 4);
    EXPECT_EQ(s.bootstrap.retryBaseDelayMilliseconds, 250);
    EXPECT_EQ(s.bootstrap.logLevel, "debug");
    EXPECT_TRUE(s.bootstrap.testModeAllowed);
    // The input was 5, 0, 3, 5, -1 and then 7. Zero and negative codes are dropped, the repeated 5
    // is kept once and the rest is sorted, across the packed and unpacked parts together.
    EXPECT_EQ(s.bootstrap.acceptedCapabilities, (std::vector<std::int64_t>{3, 5, 7}));
    EXPECT_EQ(decoded->meta.requestId, "r");
}

// Pins the whole line, because the order and number of its parts are covered by the signature. The
// three flags set here are the three 1s among the eight flag places.
TEST(QORSDKV2InitMessagesTest, ThePayloadLineListsFlagsVersionsAndCodes) {
    QORSDKV2InitPrivacySnapshot privacy;
    privacy.limitAdTracking = true;
    privacy.consentWithdrawn = true;
    privacy.minorUser = true;
    privacy.policyVersion = "p-1";
    privacy.consentUpdatedAtMilliseconds = 42;
    // The empty place between "p-1" and "42" belongs to a value that was not set. It keeps its
    // separator, so the parts after it do not shift.
    EXPECT_EQ(QORSDKV2BootstrapClient::initPayloadLine(privacy, "17.4.1", {1, 2, 13}),
              "INIT2|0.4.0-beta|2.0|IOS|17.4.1|1,2,13|1|0|0|1|0|0|0|1|p-1||42");
}

// Pixel sizes are points times scale, and orientation is 2 only when the width is the larger side.
TEST(QORSDKV2InitDeviceSnapshotTest, TheScreenIsReadOnMainAndALandscapeScreenIsOrientation2) {
    struct Case {
        platform::Screen screen;
        std::int64_t width, height, orientation;
    };
    // For example, 390 × 3 = 1170 and 844 × 3 = 2532. A square screen counts as orientation 1. In
    // the last case the NaN width becomes 0 and the huge height saturates at the 64-bit maximum;
    // orientation stays 1.
    const std::vector<Case> cases = {
        {{390, 844, 3}, 1170, 2532, 1},
        {{844, 390, 3}, 2532, 1170, 2},
        {{400, 400, 2.5}, 1000, 1000, 1},
        {{std::numeric_limits<double>::quiet_NaN(), 1e300, 2}, 0, std::numeric_limits<std::int64_t>::max(), 1},
    };
    // Fixes the reported system version for the whole test. The snapshot writes all three parts,
    // so 17.4 appears as "17.4.0".
    platform::ScopedFact<platform::OperatingSystem> os(platform::OperatingSystem{"iOS", {17, 4, 0}, "iOS 17.4"});
    for (const auto& c : cases) {
        // Lives for one round of the loop, so it covers the snapshot taken below and is gone
        // before the next screen is installed.
        platform::ScopedFact<platform::Screen> screen(c.screen);
        const auto snapshot = sdkv2test::runPumpingMain([] { return QORSDKV2InitDeviceSnapshot::current(); });
        EXPECT_EQ(snapshot.screenWidthPixels, c.width);
        EXPECT_EQ(snapshot.screenHeightPixels, c.height);
        EXPECT_EQ(snapshot.orientation, c.orientation);
        EXPECT_EQ(snapshot.osVersion, "17.4.0");
        // Never the fields the device message leaves out: 1, 2, 3, 10 and 11.
        const auto fields = sdkv2test::fieldNumbers(platform::toString(snapshot.encode()));
        // A multiset also catches a field written twice. Field 6 is expected only for a nonzero
        // width, since a zero is left out of the message; the NaN case is the one that shows this.
        std::multiset<std::uint64_t> expected = {4, 5, 8, 12};
        if (c.width != 0) expected.insert(6);
        expected.insert(7);
        EXPECT_EQ(fields, expected);
    }
}

}  // namespace
}  // namespace qor
