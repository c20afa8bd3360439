/*
 * Checks the diagnostic client in two ways: through a fixture that posts to an embedded loopback
 * service, and by calling its text and encoding functions directly. The fixture stores a session
 * of a chosen lifetime in the shared runtime, since the client takes its session from there, and
 * resets the runtime afterwards. By default the service answers for itself and records what it
 * received; a scripted answer replaces the next one where a test needs a failure or odd bytes.
 */
#include "qor/protocol_v2/QORSDKV2DiagnosticClient.h"

#include <gtest/gtest.h>

#include <functional>

#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"
#include "testing/EmbeddedAdService.h"

namespace qor {
namespace {

using testkit::EmbeddedSDKV2Service;
using DiagnosticOutcome = std::expected<QORSDKV2DiagnosticResult, QORSDKV2Error>;

class QORSDKV2DiagnosticClientTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        config.sdkV2BaseURL = service.baseUrl();
        storeSession(3'600'000);
    }
    void TearDown() override { QORSDKV2Runtime::shared().reset(); }

    // Puts a session with the given remaining lifetime into a freshly reset runtime. The snapshot
    // gets an hour in any case, so the session's expiry is the only thing that varies between
    // tests.
    void storeSession(std::int64_t lifetimeMilliseconds) {
        auto& runtime = QORSDKV2Runtime::shared();
        runtime.reset();
        QORSDKV2Session session;
        session.accessToken = service.sdkV2().settings().accessToken;
        session.expiresAtMilliseconds = QORSDKV2Clock::nowMilliseconds() + lifetimeMilliseconds;
        QORSDKV2ConfigSnapshot snapshot;
        snapshot.version = "cfg-1";
        snapshot.expiresAtMilliseconds = QORSDKV2Clock::nowMilliseconds() + 3'600'000;
        // The generation is read after the reset above; a number taken before it would belong to
        // the old state.
        ASSERT_TRUE(runtime.store(session, snapshot, runtime.currentGeneration(), false));
    }
    // Runs the blocking call through the helper that pumps the main loop. The lambda may capture
    // by reference because the helper hands back the finished outcome before the arguments go out
    // of scope.
    DiagnosticOutcome request(std::string target, std::vector<std::string> codes = {}) {
        return sdkv2test::runPumpingMain([&] {
            return client.requestDiagnostics(config, target,
                                             "initialized=true;sdkVersion=0.4.0-beta;configVersion=cfg-1", codes);
        });
    }

    testkit::EmbeddedAdService service;
    // Declared before the client, whose initializer builds its HTTP client from this session.
    platform::HttpSession session;
    QORSDKV2DiagnosticClient client{std::make_shared<URLSessionHTTPClient>(session)};
    QORConfiguration config = sdkv2test::configuration();
};

TEST_F(QORSDKV2DiagnosticClientTest, TheRequestIsPostedAndTheAnswerMapped) {
    // Only entries 0 to 19 are considered. Entries 0 to 2 are blank or "null" and vanish, 3 is cut
    // from 80 to 64 characters, 4 is trimmed, and 5 to 19 stay as they are; entry 24 lies past the
    // cap and must not appear.
    std::vector<std::string> codes(25, "E100");
    codes[0] = "  ";
    codes[1] = "NULL";
    codes[2] = " null ";
    codes[3] = std::string(80, 'x');
    codes[4] = " 2003 ";
    codes[24] = "past-the-twentieth";
    const std::string target(200, 't');

    const DiagnosticOutcome outcome = request(target, codes);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome,
              (QORSDKV2DiagnosticResult{
                  .configVersion = "cfg-1", .appValid = true, .tokenValid = true, .checks = {"app:ok", "token:ok"}}));

    const auto sent = service.sdkV2().received(EmbeddedSDKV2Service::kDiagnosticsPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].signatureValid);
    EXPECT_EQ(sent[0].kind, "DIAGNOSTIC");
    EXPECT_EQ(sent[0].targetTraceId, std::string(128, 't'));
    // The target replaces the generated trace id after the same cut to 128 characters, so both
    // fields hold equal text.
    EXPECT_EQ(sent[0].traceId, std::string(128, 't'));
    EXPECT_EQ(sent[0].summary, "initialized=true;sdkVersion=0.4.0-beta;configVersion=cfg-1");
    std::vector<std::string> expected = {std::string(64, 'x'), "2003"};
    // Fifteen unchanged codes, which with the two above makes 17 sent.
    for (int i = 5; i < 20; ++i) expected.push_back("E100");
    EXPECT_EQ(sent[0].errorCodes, expected);
}

TEST_F(QORSDKV2DiagnosticClientTest, ABlankOrNullTargetIsNotSentAndAGeneratedTraceIdIsUsed) {
    for (const std::string target : {"   ", "NULL"}) {
        // Clearing in each round makes entry 0 below the request of this round.
        service.server().clearReceived();
        ASSERT_TRUE(request(target).has_value());
        const auto sent = service.sdkV2().received(EmbeddedSDKV2Service::kDiagnosticsPath).at(0);
        // Field 3 must be missing from the body altogether, not present with an empty string.
        EXPECT_EQ(sdkv2test::fieldNumbers(sent.body).count(3), 0u) << target;
        // With no target the generated id stays in the header: 32 lowercase hexadecimal digits.
        EXPECT_EQ(sent.traceId.size(), 32u);
        EXPECT_EQ(sent.traceId.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST_F(QORSDKV2DiagnosticClientTest, FailuresCarryTheirTexts) {
    // The expected number of requests tells failures found before sending (0) from those read out
    // of an answer (1).
    struct Case {
        const char* name;
        std::function<void(QORSDKV2DiagnosticClientTest&)> arrange;
        std::string debug;
        std::size_t requests;
    };
    // A session with 30,000 ms left already counts as unusable, although it has not expired. The
    // two service error cases differ only in the message: one passes its text on, the other falls
    // back to the default text.
    const std::vector<Case> cases = {
        {"no session", [](auto&) { QORSDKV2Runtime::shared().reset(); }, "SDK V2 session is not ready", 0},
        {"session within 30 s of expiry", [](auto& t) { t.storeSession(30'000); }, "SDK V2 session is not ready", 0},
        {"200 without a body",
         [](auto& t) {
             t.service.scriptNext(EmbeddedSDKV2Service::kDiagnosticsPath, EmbeddedSDKV2Service::protobuf(""));
         },
         "diagnostic HTTP 200", 1},
        {"503",
         [](auto& t) {
             t.service.scriptNext(EmbeddedSDKV2Service::kDiagnosticsPath, EmbeddedSDKV2Service::protobuf("x", 503));
         },
         "diagnostic HTTP 503", 1},
        {"service error with a message",
         [](auto& t) {
             t.service.scriptNext(
                 EmbeddedSDKV2Service::kDiagnosticsPath,
                 EmbeddedSDKV2Service::protobuf(t.service.sdkV2().diagnosticsAnswerBody(4, "unknown app")));
         },
         "unknown app", 1},
        {"service error without a message",
         [](auto& t) {
             t.service.scriptNext(EmbeddedSDKV2Service::kDiagnosticsPath,
                                  EmbeddedSDKV2Service::protobuf(t.service.sdkV2().diagnosticsAnswerBody(4)));
         },
         "SDK V2 diagnostic failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.server().clearReceived();
        // Each case starts from a good session, and arrange comes after it because the first two
        // cases take that session away or shorten it.
        storeSession(3'600'000);
        c.arrange(*this);
        const DiagnosticOutcome outcome = request("trace");
        ASSERT_FALSE(outcome.has_value());
        ASSERT_TRUE(std::holds_alternative<QORError>(outcome.error()));
        const QORError& error = std::get<QORError>(outcome.error());
        // Comparing with the factory covers the whole error, but the factory is the client's own
        // code, so the checks below pin its code, operation and user text separately.
        EXPECT_EQ(error, QORSDKV2DiagnosticClient::makeDiagnosticsError(c.debug));
        EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
        EXPECT_EQ(error.context.operation, "sdkV2Diagnostics");
        EXPECT_EQ(error.userDescription, "响应结构异常");
        EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kDiagnosticsPath), c.requests);
    }
}

TEST_F(QORSDKV2DiagnosticClientTest, AnEmptyAnswerOfSuccessGivesDefaultsAndAMalformedOneAWireError) {
    // The bytes are field 1 with length 0, an empty meta. The explicit size is needed because a
    // string built from the literal alone would end at the zero byte.
    const std::string onlyMeta("\x0a\x00", 2);
    service.scriptNext(EmbeddedSDKV2Service::kDiagnosticsPath, EmbeddedSDKV2Service::protobuf(onlyMeta));
    const DiagnosticOutcome empty = request("t");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, QORSDKV2DiagnosticResult{});

    // Field 5 with length 2, followed by two bytes that cannot occur in UTF-8. The error has to
    // arrive as the reader's own wire error, not wrapped as a diagnostics error.
    service.scriptNext(EmbeddedSDKV2Service::kDiagnosticsPath,
                       EmbeddedSDKV2Service::protobuf(std::string("\x2a\x02\xff\xfe", 4)));
    const DiagnosticOutcome malformed = request("t");
    ASSERT_FALSE(malformed.has_value());
    EXPECT_EQ(std::get<QORProtoWireError>(malformed.error()), QORProtoWireError::invalidUTF8());
}

TEST(QORSDKV2DiagnosticLimitedTextTest, TrimsDropsNullAndCutsWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // The last two rows show that the limit counts neither bytes nor code points: "e" with a
    // combining accent is one character of 3 bytes and survives a limit of 1, and a limit of 2
    // keeps 6 bytes of the three-character text.
    const std::vector<Case> cases = {
        {"  abc \n", 10, "abc"},
        {"null", 10, ""},
        {" NuLl ", 10, ""},
        {"nullable", 10, "nullable"},
        {"abcdef", 3, "abc"},
        {"\t\n ", 5, ""},
        {"e\xcc\x81x", 1, "e\xcc\x81"},
        {"\xe4\xbd\xa0\xe5\xa5\xbd\xe5\x90\x97", 2, "\xe4\xbd\xa0\xe5\xa5\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QORSDKV2DiagnosticClient::limitedText(c.text, c.limit), c.expected) << c.text;
    }
}

TEST(QORSDKV2DiagnosticMessagesTest, TheRequestReadsAsTheSchemaSays) {
    QOR_REQUIRE_PROTOC();
    const QORConfiguration config = sdkv2test::configuration();
    QORSDKV2Session session;
    session.accessToken = "tok";
    const QORRequestContext context{.module = QORErrorModule::sdk,
                                    .operation = "sdkV2Diagnostics",
                                    .traceId = "trace",
                                    .requestId = "req",
                                    .startTime = platform::Date::now()};
    // The padded target should come out trimmed, and the empty code between "a" and "b" should
    // leave no entry.
    const auto body = QORSDKV2DiagnosticClient::encodeDiagnosticsRequest(config, session, context, " trace ", "summary",
                                                                         {"a", "", "b"});
    const std::string text = sdkv2test::decodeAs("DiagnosticsRequest", body);
    // Searching for the four lines as one run also proves their order and that nothing stands
    // between the two codes.
    EXPECT_NE(text.find("target_trace_id: \"trace\"\nsummary: \"summary\"\nerror_codes: \"a\"\nerror_codes: \"b\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("access_token: \"tok\""), std::string::npos);
}

}  // namespace
}  // namespace qor
