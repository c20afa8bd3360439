/*
 * Checks the signed header and app message byte by byte, then the client that posts such bodies
 * and judges the answers. The header tests freeze the clock, decode what was encoded, rebuild the
 * signing text by hand and compare the signature with an HMAC computed separately. The client
 * tests first use a recording transport with scripted answers, then a real HTTP exchange with a
 * loopback server. Nonces are random, so the expected text takes its nonce from the decoded
 * header.
 */
#include "qor/protocol_v2/QORSDKV2Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/crypto/Digest.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/protocol_v2/QORProtoWireReader.h"
#include "qor/protocol_v2/QORSDKV2BootstrapClient.h"
#include "qor/protocol_v2/QORSDKV2ConfigMessages.h"
#include "qor/protocol_v2/QORSDKV2ResponseMeta.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"
#include "testing/LoopbackServer.h"

namespace qor {
namespace {

using platform::Bytes;
using sdkv2test::bytes;
namespace Envelope = QORSDKV2Envelope;

// The header's fields as our reader sees them, by field number (strings and varints only).
struct HeaderView {
    // A key exists only if the field was on the wire, so count() tells an omitted field from an
    // empty or zero one.
    std::map<std::uint64_t, std::string> texts;
    std::map<std::uint64_t, std::int64_t> numbers;
};

// Wire type 0 goes to the numbers and every other type is read as a string, which fits a header
// made of strings and varints. The check is an EXPECT because gtest's ASSERT macros need a
// function that returns void.
HeaderView readHeader(const Bytes& header) {
    HeaderView view;
    auto status =
        decodeProtoFields(header, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> QORProtoWireStatus {
            if (tag.wireType == 0) return r.readInt64(view.numbers[tag.fieldNumber]);
            return r.readString(view.texts[tag.fieldNumber]);
        });
    EXPECT_TRUE(status);
    return view;
}

// The members depend on their order: the clock is made first, then installed by the scope, and
// only then does the context read Date::now(). Moving the context up would give it the real time.
class QORSDKV2EnvelopeTest : public ::testing::Test {
protected:
    // The fraction .1239 shows that milliseconds are cut off, not rounded: the tests expect
    // 1700000000123, where rounding would give 124.
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.1239));
    platform::ScopedClock scopedClock{clock};
    QORConfiguration config = sdkv2test::configuration();
    QORRequestContext context{.module = QORErrorModule::sdk,
                              .operation = "sdkV2Config",
                              .traceId = "0123456789abcdef0123456789abcdef",
                              .requestId = "req_1700000000123_abcdef01",
                              .startTime = platform::Date::now()};
};

TEST_F(QORSDKV2EnvelopeTest, HeaderCarriesTheCallAndIsSignedOverTheDocumentedText) {
    const std::string token = "session-token-XYZ";
    // For a call after init the signing key is the bytes of the access token itself, so the same
    // token appears both as key and as the last line of the text.
    const Bytes key = platform::toBytes(token);
    const Bytes header = Envelope::encodeHeader(Envelope::kKindConfig, config, context, token, key);
    const HeaderView view = readHeader(header);

    EXPECT_EQ(view.texts.at(1), context.requestId);
    EXPECT_EQ(view.texts.at(2), context.traceId);
    EXPECT_EQ(view.texts.at(4), "0.4.0-beta");
    EXPECT_EQ(view.texts.at(5), "2.0");
    EXPECT_EQ(view.numbers.at(6), 1'700'000'000'123);
    EXPECT_EQ(view.texts.at(10), token);
    // Test mode is false here, and a false flag is left off the wire instead of being sent as 0.
    EXPECT_EQ(view.numbers.count(9), 0u);
    // Message id and nonce: two different lower-case UUIDs.
    for (std::uint64_t field : {3u, 7u}) {
        const std::string& uuid = view.texts.at(field);
        // 32 hex digits and 4 hyphens make 36 characters.
        EXPECT_EQ(uuid.size(), 36u);
        EXPECT_TRUE(platform::Uuid::parse(uuid).has_value()) << uuid;
        EXPECT_EQ(platform::text::lowercased(uuid), uuid);
    }
    EXPECT_NE(view.texts.at(3), view.texts.at(7));

    // The signing text written out by hand from the documented lines; only the nonce enters, not the message id.
    const std::string text = "CONFIG\napp-42\ncom.example.demo\nPLATFORM_IOS\n" + context.requestId + "\n" +
                             context.traceId + "\n1700000000123\n" + view.texts.at(7) + "\n" + token;
    const std::string& signature = view.texts.at(8);
    EXPECT_EQ(signature.size(), 64u);
    // The reference HMAC belongs to the test support, so an error in the production HMAC cannot
    // confirm itself.
    EXPECT_EQ(signature, sdkv2test::referenceHmacSha256Hex(key, text));
    // A second opinion where the openssl command can be run; without it the test still passes on
    // the reference HMAC and prints a note.
    if (auto openssl = sdkv2test::opensslHmacSha256Hex(key, text)) {
        EXPECT_EQ(signature, *openssl);
    } else {
        std::cout
            << "[ note ] openssl command line not found; the signature is checked against the in-test HMAC only\n";
    }

    // Same inputs, another nonce: another signature.
    const HeaderView again = readHeader(Envelope::encodeHeader(Envelope::kKindConfig, config, context, token, key));
    // Clock and context are unchanged between the two calls, so the nonce alone accounts for the
    // new signature.
    EXPECT_NE(again.texts.at(7), view.texts.at(7));
    EXPECT_NE(again.texts.at(8), signature);
}

TEST_F(QORSDKV2EnvelopeTest, InitHeaderHasNoTokenAndSignsThePayloadLineWithTheDigestOfTheAuthToken) {
    config.sdkV2TestMode = true;
    // Init has no session token yet, so the key is the 32-byte SHA-256 digest of the configured
    // auth token.
    const Bytes key = platform::Digest::sha256(std::string_view(config.authToken));
    const std::string payload = "INIT2|0.4.0-beta|2.0|IOS|17.4.1|1,2,3|0|1|0|0|1|1|1|0|p|c|5";
    const Bytes header = Envelope::encodeHeader(Envelope::kKindInit, config, context, "", key, payload);
    const HeaderView view = readHeader(header);
    // The empty token is omitted as a header field, yet it keeps its line in the signing text.
    EXPECT_EQ(view.texts.count(10), 0u);
    EXPECT_EQ(view.numbers.at(9), 1);
    // The two line breaks after the nonce are the empty token line: one ends the nonce, the other
    // ends the token and leads into the payload.
    const std::string text = "INIT\napp-42\ncom.example.demo\nPLATFORM_IOS\n" + context.requestId + "\n" +
                             context.traceId + "\n1700000000123\n" + view.texts.at(7) + "\n\n" + payload;
    EXPECT_EQ(view.texts.at(8), sdkv2test::referenceHmacSha256Hex(key, text));
    if (auto openssl = sdkv2test::opensslHmacSha256Hex(key, text)) {
        EXPECT_EQ(view.texts.at(8), *openssl);
    }
    // Calls signingText directly as well, so a failure can be traced to the text or to the HMAC
    // step.
    EXPECT_EQ(Envelope::signingText("INIT", "app-42", "com.example.demo", context.requestId, context.traceId,
                                    1'700'000'000'123, view.texts.at(7), "", payload),
              text);
}

TEST_F(QORSDKV2EnvelopeTest, ConfigRequestDecodesWithProtoc) {
    QOR_REQUIRE_PROTOC();
    const Bytes body = encodeConfigRequest(config, "tok", context);
    const std::string raw = sdkv2test::decodeRaw(body);
    // Field 1 (header) and field 2 (app) only: no known config version is sent.
    EXPECT_NE(raw.find("1 {"), std::string::npos) << raw;
    EXPECT_NE(raw.find("2 {"), std::string::npos) << raw;
    // The line break before "3:" limits the search to the top level, since protoc indents nested
    // fields. Without it, the trace id or message id lines inside the header could match.
    EXPECT_EQ(raw.find("\n3:"), std::string::npos) << raw;
    const std::string text = sdkv2test::decodeAs("ConfigRequest", body);
    EXPECT_NE(text.find("access_token: \"tok\""), std::string::npos) << text;
    EXPECT_NE(text.find("sdk_version: \"0.4.0-beta\""), std::string::npos) << text;
    EXPECT_NE(text.find("timestamp_ms: 1700000000123"), std::string::npos) << text;
    // The nested fields are matched as one block with their two-space indent, which also checks
    // that they are written in field order.
    EXPECT_NE(text.find("app_id: \"app-42\"\n  app_name: \"Demo App\"\n  app_bundle: \"com.example.demo\"\n"
                        "  app_version: \"3.1.0\"\n  platform: 2"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("test_mode"), std::string::npos) << text;

    const std::string withVersion =
        sdkv2test::decodeAs("ConfigRequest", encodeConfigRequest(config, "tok", context, "v9"));
    EXPECT_NE(withVersion.find("known_config_version: \"v9\""), std::string::npos) << withVersion;
}

TEST_F(QORSDKV2EnvelopeTest, AppMessageAlwaysNamesThePlatform) {
    QORConfiguration empty;
    // With every string empty only field 5 is left: 0x28 is (5 << 3) | 0, a varint tag, and 0x02
    // is the platform code.
    EXPECT_EQ(Envelope::encodeAppMessage(empty), bytes({0x28, 0x02}));
    const Bytes app = Envelope::encodeAppMessage(config);
    // The last two bytes show that the platform still comes after the strings when those are
    // filled in.
    EXPECT_EQ(app.back(), 0x02);
    EXPECT_EQ(app[app.size() - 2], 0x28);
}

TEST_F(QORSDKV2EnvelopeTest, ResponseMetaReadsItsFiveFields) {
    // Only field 5: success with the message. Field 3 is not defined and is skipped.
    auto onlyMessage = QORSDKV2ResponseMeta::decode(bytes({0x2A, 0x02, 'o', 'k'}));
    // ASSERT and not EXPECT, because the next lines dereference the result.
    ASSERT_TRUE(onlyMessage);
    EXPECT_EQ(onlyMessage->errorCode, 0);
    EXPECT_EQ(onlyMessage->message, "ok");
    // Tag 0x1A is field 3 with length 1 and has to be stepped over, 0x20 0x07 is field 4 with
    // error code 7, and 0x30 0x02 is field 6. The value 2 shows that a boolean varint other than 1
    // also reads as true.
    auto withField3 = QORSDKV2ResponseMeta::decode(bytes({0x1A, 0x01, 'x', 0x20, 0x07, 0x30, 0x02}));
    ASSERT_TRUE(withField3);
    EXPECT_EQ(*withField3,
              (QORSDKV2ResponseMeta{.requestId = "", .traceId = "", .errorCode = 7, .message = "", .retryable = true}));
}

TEST(QORSDKV2ProtocolErrorTest, CarriesTheOperationAndMessage) {
    const QORError error = makeProtocolError("/sdk/v2/init", "HTTP 503");
    EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
    EXPECT_EQ(error.context.module, QORErrorModule::sdk);
    EXPECT_EQ(error.context.operation, "/sdk/v2/init");
    // No HTTP status is stored in the context even when the message names one; "HTTP 503" is found
    // only in the debug text.
    EXPECT_EQ(error.context.statusCode, std::nullopt);
    EXPECT_EQ(error.context.requestId, std::nullopt);
    EXPECT_EQ(error.userDescription, "响应结构异常");
    EXPECT_EQ(error.debugDescription, "HTTP 503");
    EXPECT_EQ(error.errorDomain, QORErrorDomain::request);
    EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
    EXPECT_EQ(error.errorStage, QORErrorStage::request);
    // An empty message falls back to the fixed text, so the debug description is not left blank.
    EXPECT_EQ(makeProtocolError("sdkV2Config", "").debugDescription, "SDK V2 protocol failed");
}

// Records what the exchange hands to the transport and answers as scripted.
class RecordingHTTPClient final : public HTTPClient {
public:
    // The default body is field 1 with length 0. It is two bytes long and not empty, which the
    // client needs to count a 200 as success.
    HTTPResult answer = HTTPResponse{.statusCode = 200, .data = bytes({0x0A, 0x00}), .duration = 0.01, .headers = {}};
    // Request and timeout are appended under one lock, so equal indexes in the two lists belong to
    // the same call.
    HTTPResult send(URLRequest request, double timeout) override {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        timeouts.push_back(timeout);
        return answer;
    }
    std::mutex mutex;
    std::vector<URLRequest> requests;
    std::vector<double> timeouts;
};

TEST(QORSDKV2BootstrapClientSendTest, PostsProtobufAndChecksTheAnswer) {
    auto http = std::make_shared<RecordingHTTPClient>();
    const QORSDKV2BootstrapClient client(http);
    const Bytes body = bytes({1, 2, 3});

    // The base ends in a slash and the path begins with one; the URL checked below has a single
    // slash at the join.
    auto ok = client.send(body, "https://v2.example.com/base/", "/sdk/v2/config", 2.5);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, bytes({0x0A, 0x00}));
    ASSERT_EQ(http->requests.size(), 1u);
    const URLRequest& sent = http->requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://v2.example.com/base/sdk/v2/config");
    EXPECT_EQ(sent.body, body);
    // The timeout of the call travels as the separate argument (2.5 below), while the request's
    // own value stays at 60.
    EXPECT_EQ(sent.timeoutSeconds, 60.0);
    EXPECT_EQ(sent.headers.get("Content-Type"), "application/x-protobuf");
    EXPECT_EQ(sent.headers.get("Accept"), "application/x-protobuf");
    EXPECT_EQ(http->timeouts[0], 2.5);

    // Timeouts below 0.1 seconds are raised to 0.1. NaN is in the list because it compares false
    // with everything, so a plain "less than" test would let it through.
    for (double timeout : {0.0, -3.0, 0.05, std::numeric_limits<double>::quiet_NaN()}) {
        ASSERT_TRUE(client.send(body, "https://v2.example.com", "/sdk/v2/init", timeout));
        EXPECT_EQ(http->timeouts.back(), 0.1) << timeout;
    }

    struct StatusCase {
        std::int64_t status;
        Bytes body;
        std::string debug;
    };
    // Success needs both a 2xx status and a body: 200 with no data fails just as 503 with data
    // does. A 302 counts as a failure too.
    for (const auto& c : std::vector<StatusCase>{{204, {}, "HTTP 204"},
                                                 {200, {}, "HTTP 200"},
                                                 {503, bytes({1}), "HTTP 503"},
                                                 {302, bytes({1}), "HTTP 302"}}) {
        http->answer = HTTPResponse{.statusCode = c.status, .data = c.body, .duration = 0.01, .headers = {}};
        auto failed = client.send(body, "https://v2.example.com", "/sdk/v2/init", 1);
        ASSERT_FALSE(failed);
        const auto* error = std::get_if<QORError>(&failed.error());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->debugDescription, c.debug);
        EXPECT_EQ(error->context.operation, "/sdk/v2/init");
    }

    // A transport error comes out as the same NetworkError and is not wrapped in a protocol error.
    http->answer = std::unexpected(NetworkError::requestTimeout());
    auto timedOut = client.send(body, "https://v2.example.com", "/sdk/v2/init", 1);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(std::get<NetworkError>(timedOut.error()), NetworkError::requestTimeout());

    // The count taken beforehand shows that a URL that cannot be built is refused before the
    // transport is called.
    const std::size_t before = http->requests.size();
    auto badURL = client.send(body, "::not a url::", "/sdk/v2/init", 1);
    ASSERT_FALSE(badURL);
    EXPECT_EQ(std::get<NetworkError>(badURL.error()).kind, NetworkError::Kind::invalidURL);
    EXPECT_EQ(http->requests.size(), before);
}

TEST(QORSDKV2BootstrapClientSendTest, ExchangesOverLoopbackHTTP) {
    testkit::LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.route("POST", "/sdk/v2/config", [](const testkit::LoopbackServer::Request& request) {
        return testkit::LoopbackServer::Response{
            .status = 200, .body = "answer:" + request.body, .contentType = "application/x-protobuf"};
    });
    // Only the init path answers 503, so one run covers a success and a refusal over real
    // connections.
    server.scriptNext("/sdk/v2/init", {.status = 503, .body = "busy"});
    // Declared after the server: its pooled connections close before the server stops.
    platform::HttpSession session;
    const QORSDKV2BootstrapClient client(std::make_shared<URLSessionHTTPClient>(session));

    auto task =
        platform::Task<std::pair<std::expected<Bytes, QORSDKV2Error>, std::expected<Bytes, QORSDKV2Error>>>::run([&] {
            return std::make_pair(client.send(platform::toBytes("body"), server.baseUrl(), "/sdk/v2/config", 5),
                                  client.send(platform::toBytes("body"), server.baseUrl(), "/sdk/v2/init", 5));
        });
    // The test thread pumps the main loop until the task has finished, for at most 30 seconds. The
    // result is read only after that.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 30));
    auto [config, init] = task.value();
    ASSERT_TRUE(config);
    EXPECT_EQ(platform::toString(*config), "answer:body");
    ASSERT_FALSE(init);
    EXPECT_EQ(std::get<QORError>(init.error()).debugDescription, "HTTP 503");

    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    // C++ leaves the order in which make_pair's arguments are evaluated open, so this may be
    // either request. The checks hold for both, because the two calls send the same headers.
    EXPECT_EQ(received[0].header("content-type"), "application/x-protobuf");
    EXPECT_EQ(received[0].header("accept"), "application/x-protobuf");
}

}  // namespace
}  // namespace qor
