/*
 * Runs the preflight service against a loopback server and checks both ends: the request that
 * arrives and the result or error that comes back. The usual pattern is to script a reply, call
 * initialize() on a service built for that one call, then compare what the server received or what
 * was returned. As service() builds a new object each time, a test can change configuration
 * between calls. A second theme is the token, which must reach the server unchanged while error
 * texts, log lines and the debug dump must not show it.
 */
#include "qor/core/DefaultInitPreflightService.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/core/QORDebugPanel.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "testing/LogCapture.h"
#include "testing/LoopbackServer.h"

namespace qor {
namespace {

using testkit::LoopbackServer;

// The +, / and = need escaping in a query, while the S3cr3t part is letters and digits only and so
// looks the same raw or percent-encoded; holdsToken() relies on that.
constexpr const char* kToken = "tok-S3cr3t+Value/9=";

// Fills all seven fields, so a test overrides just the ones it is about.
InitPreflightRequest sampleRequest() {
    return InitPreflightRequest{.appId = "app-1",
                                .osVersion = "17.2",
                                .brand = "Apple",
                                .make = "Apple Inc.",
                                .model = "iPhone15,2",
                                .osType = "3",
                                .token = kToken};
}

// GoogleTest builds a new fixture object for each test, so a changed configuration or a stopped
// server does not carry over to the next one.
class InitPreflightTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() skips the test body, so no test runs without a server. The
        // base URL is read after the start.
        ASSERT_TRUE(server.start());
        configuration.environment.apiHost = server.baseUrl();
        configuration.requestTimeout = 10;
    }

    // The callback holds the fixture's this, so a service must not outlive the test that made it.
    // It returns configuration as it stands when called, not as it was when the service was built.
    DefaultInitPreflightService service() {
        return DefaultInitPreflightService([this] { return configuration; }, client);
    }

    LoopbackServer server;
    platform::HttpSession session;
    // Built from session, which therefore has to stay declared above it: members are initialized
    // in declaration order and destroyed in reverse.
    std::shared_ptr<HTTPClient> client = std::make_shared<URLSessionHTTPClient>(session);
    QORConfiguration configuration;
};

TEST_F(InitPreflightTest, SendsAGetWithTheSevenQueryItemsTokenFirst) {
    server.scriptNext("/init/v1", {.status = 200, .body = R"({"code":0})"});
    ASSERT_TRUE(service().initialize(InitPreflightRequest{}).has_value());

    const auto received = server.received();
    // Exactly one request: a silent retry or a second send would show here.
    ASSERT_EQ(received.size(), 1u);
    const auto& sent = received[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/init/v1?token=&appId=&osVersion=&brand=&make=&model=&osType=");
    EXPECT_EQ(sent.header("content-type"), "application/json;charset=utf-8");
    EXPECT_EQ(sent.body, "");

    // Without this, at(0) below would still be the first request.
    server.clearReceived();
    server.scriptNext("/init/v1", {.status = 200, .body = R"({"code":0})"});
    InitPreflightRequest spaced = sampleRequest();
    spaced.token = "t1";
    // A space has to leave as %20, not as a plus: "iPhone 15" arrives as iPhone%2015 and "Apple
    // Inc." as Apple%20Inc. in the raw target.
    spaced.model = "iPhone 15";
    ASSERT_TRUE(service().initialize(spaced).has_value());
    EXPECT_EQ(server.received().at(0).target,
              "/init/v1?token=t1&appId=app-1&osVersion=17.2&brand=Apple&make=Apple%20Inc.&model=iPhone%2015&osType=3");
}

TEST_F(InitPreflightTest, TheServiceReadsTheTokenExactlyAsGiven) {
    server.scriptNext("/init/v1", {.status = 200, .body = R"({"code":0})"});
    InitPreflightRequest request = sampleRequest();
    // Left unescaped, the & would end the value at "a+b/c=" and the rest would arrive as another
    // item, and form decoding reads a bare + as a space.
    request.token = "a+b/c=&d e";
    ASSERT_TRUE(service().initialize(request).has_value());
    const auto query = server.received().at(0).query;
    // Fatal, because the next line dereferences the result of find().
    ASSERT_EQ(query.count("token"), 1u);
    EXPECT_EQ(query.find("token")->second, "a+b/c=&d e");
    EXPECT_EQ(query.find("appId")->second, "app-1");
}

TEST_F(InitPreflightTest, PathIsAppendedToABaseWithAPathAndTheConfiguredInitPath) {
    // The base ends in a slash and the path starts with one; joined they must give
    // /api/custom/init, with a single slash between them.
    configuration.environment.apiHost = server.baseUrl() + "/api/";
    configuration.initPath = "/custom/init";
    server.scriptNext("/api/custom/init", {.status = 200, .body = R"({"code":0})"});
    ASSERT_TRUE(service().initialize(sampleRequest()).has_value());
    EXPECT_EQ(server.received().at(0).path, "/api/custom/init");
}

// One row of the reply table. With success set, the reply must decode to exactly that value and
// the fields after it are not looked at; otherwise they describe the expected error. Rows are
// filled by position, so a new field belongs at the end.
struct ReplyCase {
    const char* name;
    int status;
    std::string body;
    std::optional<InitPreflightResponse> success;
    QORErrorCode code = QORErrorCode::unknown;
    std::string debug;
    // Set in the rows that fail on the HTTP status; a business error under status 200 expects
    // none.
    std::optional<std::int64_t> statusCode;
    // False where the body is no JSON object: decode() is given just the body, and the expected
    // error has neither a request id nor a trace id.
    bool carriesIds = true;
};

// A 302 whose body says code 0 still fails on its status, and an empty body has its own error
// rather than a decoding one. 2.9 is reported cut to 2, but 0.5 keeps its fraction, since cut to 0
// it would read as the success code. 9223372036854775808 is one above the largest signed 64-bit
// integer and is reported as that largest value. A text code of 2000 nines is shown by its first
// 1024 bytes and its full size.
TEST_F(InitPreflightTest, Replies) {
    const std::vector<ReplyCase> cases = {
        {"204 with an empty body", 204, "", std::nullopt, QORErrorCode::emptyResponseData, "init empty body"},
        {"200 with an empty body", 200, "", std::nullopt, QORErrorCode::emptyResponseData, "init empty body"},
        {"302", 302, R"({"code":0})", std::nullopt, QORErrorCode::invalidHTTPStatus, "init http status=302", 302},
        {"500", 500, "oops", std::nullopt, QORErrorCode::invalidHTTPStatus, "init http status=500", 500},
        {"a JSON list", 200, "[1,2]", std::nullopt, QORErrorCode::jsonDecodingFailed,
         "init response is not json object", std::nullopt, false},
        {"not JSON", 200, "<html>", std::nullopt, QORErrorCode::jsonDecodingFailed, "init response is not json object",
         std::nullopt, false},
        {"code as text and msg as number", 200, R"({"code":"0","msg":5})", InitPreflightResponse{0, "5", std::nullopt}},
        {"code as text with a plus", 200, R"({"code":"+0","msg":"ok"})", InitPreflightResponse{0, "ok", std::nullopt}},
        // A code that is there but reads as no whole number cannot say success.
        {"code as padded text", 200, R"({"code":" 0"})", std::nullopt, QORErrorCode::invalidResponseFormat,
         "init business code= 0, msg="},
        {"code as text past the integer range", 200, R"({"code":"99999999999999999999","msg":"m"})", std::nullopt,
         QORErrorCode::invalidResponseFormat, "init business code=99999999999999999999, msg=m"},
        {"code as words", 200, R"({"code":"ok"})", std::nullopt, QORErrorCode::invalidResponseFormat,
         "init business code=ok, msg="},
        {"code as an empty text", 200, R"({"code":""})", std::nullopt, QORErrorCode::invalidResponseFormat,
         "init business code=, msg="},
        {"code as a boolean", 200, R"({"code":false})", std::nullopt, QORErrorCode::invalidResponseFormat,
         "init business code=false, msg="},
        {"code as an object", 200, R"({"code":{"value":0}})", std::nullopt, QORErrorCode::invalidResponseFormat,
         R"(init business code={"value":0}, msg=)"},
        {"code as a long text", 200, R"({"code":")" + std::string(2000, '9') + R"("})", std::nullopt,
         QORErrorCode::invalidResponseFormat,
         "init business code=" + std::string(1024, '9') + "… (truncated, 2000 bytes), msg="},
        {"no code", 200, R"({"msg":"hello"})", InitPreflightResponse{std::nullopt, "hello", std::nullopt}},
        {"msg as fraction", 200, R"({"code":0,"msg":1.5})", InitPreflightResponse{0, "1.5", std::nullopt}},
        {"business error without msg", 200, R"({"code":40001})", std::nullopt, QORErrorCode::invalidResponseFormat,
         "init business code=40001, msg="},
        {"business error with msg", 200, R"({"code":40001,"msg":"app not found"})", std::nullopt,
         QORErrorCode::invalidResponseFormat, "init business code=40001, msg=app not found"},
        {"business code as text", 200, R"({"code":"-7","msg":"x"})", std::nullopt, QORErrorCode::invalidResponseFormat,
         "init business code=-7, msg=x"},
        {"business code with a fraction", 200, R"({"code":2.9})", std::nullopt, QORErrorCode::invalidResponseFormat,
         "init business code=2, msg="},
        // A number that is not exactly 0 fails however it reads as an integer.
        {"business code past the integer range", 200, R"({"code":9223372036854775808})", std::nullopt,
         QORErrorCode::invalidResponseFormat, "init business code=9223372036854775807, msg="},
        {"business code far past the integer range", 200, R"({"code":-1e300})", std::nullopt,
         QORErrorCode::invalidResponseFormat, "init business code=-9223372036854775808, msg="},
        {"business code past the double range", 200, R"({"code":1e400,"msg":"m"})", std::nullopt,
         QORErrorCode::invalidResponseFormat, "init business code=9223372036854775807, msg=m"},
        {"business code below one", 200, R"({"code":0.5})", std::nullopt, QORErrorCode::invalidResponseFormat,
         "init business code=0.5, msg="},
        {"code as zero with a fraction part", 200, R"({"code":-0.0})",
         InitPreflightResponse{0, std::nullopt, std::nullopt}},
        {"code null is no code", 200, R"({"code":null})",
         InitPreflightResponse{std::nullopt, std::nullopt, std::nullopt}},
        {"scan_packages inside data", 200, R"({"code":0,"data":{"scan_packages":"com.a,com.b"}})",
         InitPreflightResponse{0, std::nullopt, "com.a,com.b"}},
        {"scanPackages inside data before scan_packages", 200,
         R"({"data":{"scan_packages":"second","scanPackages":"first"}})",
         InitPreflightResponse{std::nullopt, std::nullopt, "first"}},
        {"top level wins over data", 200, R"({"scan_packages":"top","data":{"scanPackages":"inner"}})",
         InitPreflightResponse{std::nullopt, std::nullopt, "top"}},
        {"data that is no object", 200, R"({"code":0,"data":"scanPackages"})",
         InitPreflightResponse{0, std::nullopt, std::nullopt}},
        {"packages as a number", 200, R"({"data":{"scanPackages":12}})",
         InitPreflightResponse{std::nullopt, std::nullopt, "12"}},
    };
    for (const auto& c : cases) {
        // Adds the row's name to failure messages, as all rows fail on the same source lines.
        SCOPED_TRACE(c.name);
        server.scriptNext("/init/v1", {.status = c.status, .body = c.body});
        const auto result = service().initialize(sampleRequest());
        if (c.success) {
            ASSERT_TRUE(result.has_value()) << result.error().debugDescription;
            EXPECT_EQ(*result, *c.success);
            continue;
        }
        // A fatal check leaves the whole test, so later rows would not run; the EXPECT checks
        // below let the other fields and rows still be compared.
        ASSERT_FALSE(result.has_value());
        const QORError& error = result.error();
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.debugDescription, c.debug);
        EXPECT_EQ(error.context.module, QORErrorModule::sdk);
        EXPECT_EQ(error.context.operation, "initPreflight");
        EXPECT_EQ(error.context.statusCode, c.statusCode);
        // The service raised these errors itself, so there is no lower-level failure to quote.
        EXPECT_EQ(error.context.underlyingErrorDescription, std::nullopt);
        EXPECT_EQ(error.errorDomain, QORErrorDomain::request);
        EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
        EXPECT_EQ(error.errorStage, QORErrorStage::request);
        // One flag governs both ids: they are present together or absent together.
        EXPECT_EQ(error.context.requestId.has_value(), c.carriesIds);
        EXPECT_EQ(error.context.traceId.has_value(), c.carriesIds);
        if (c.carriesIds) {
            EXPECT_EQ(error.context.traceId->size(), 32u);
            EXPECT_TRUE(error.context.requestId->starts_with("req_"));
        }
    }
}

// A token that happens to occur in the service's own texts leaves them as they are; only what came back is cleaned.
TEST_F(InitPreflightTest, AShortTokenLeavesTheServicesOwnTextsExact) {
    struct Case {
        const char* token;
        int status;
        std::string body;
        std::string debug;
    };
    // The tokens also occur in the service's own wording: "0" in status=500, "y" in empty, "o" in
    // response, "msg" in the msg= label. Masking the finished text would spoil these, so it has to
    // work on the reply's text before the parts are joined. With token "1", code=40001 keeps its 1
    // while "wrong key 1" becomes "wrong key ***".
    const std::vector<Case> cases = {
        {"0", 500, "", "init http status=500"},
        {"init", 404, "", "init http status=404"},
        {"y", 200, "", "init empty body"},
        {"o", 200, "[]", "init response is not json object"},
        {"1", 200, R"({"code":40001,"msg":"wrong key 1"})", "init business code=40001, msg=wrong key ***"},
        {"msg", 200, R"({"code":7})", "init business code=7, msg="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        InitPreflightRequest request = sampleRequest();
        request.token = c.token;
        server.scriptNext("/init/v1", {.status = c.status, .body = c.body});
        const auto result = service().initialize(request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().debugDescription, c.debug);
        // The user text must equal the code's default word for word, so masking may not touch it
        // either.
        EXPECT_EQ(result.error().userDescription, QORError::defaultUserDescription(result.error().code));
    }
}

// Pins the exact wording, where the test above compares with defaultUserDescription(); whoever
// changes a text has to change it here too.
TEST_F(InitPreflightTest, UserTextsOfTheServicesOwnErrors) {
    // The body is empty as well, yet the status text is expected: the status decides before the
    // body is looked at.
    server.scriptNext("/init/v1", {.status = 404, .body = ""});
    EXPECT_EQ(service().initialize(sampleRequest()).error().userDescription, "服务响应状态异常");
    server.scriptNext("/init/v1", {.status = 200, .body = ""});
    EXPECT_EQ(service().initialize(sampleRequest()).error().userDescription, "响应数据为空");
    server.scriptNext("/init/v1", {.status = 200, .body = R"({"code":1})"});
    EXPECT_EQ(service().initialize(sampleRequest()).error().userDescription, "响应结构异常");
    // Valid JSON, but a list; it counts as a decoding failure because the top level has to be an
    // object.
    server.scriptNext("/init/v1", {.status = 200, .body = "[]"});
    EXPECT_EQ(service().initialize(sampleRequest()).error().userDescription, "JSON 解码失败");
}

TEST_F(InitPreflightTest, AnUnusableBaseURLAndANetworkFailureAreMapped) {
    configuration.environment.apiHost = "not a url";
    auto result = service().initialize(sampleRequest());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QORErrorCode::invalidBaseURL);
    // The bad base URL is caught before anything reaches the server.
    EXPECT_EQ(server.received().size(), 0u);

    // The address is taken while the server still runs and the server is stopped afterwards, so
    // the URL is well formed and only the connection fails.
    configuration.environment.apiHost = server.baseUrl();
    server.stop();
    result = service().initialize(sampleRequest());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QORErrorCode::networkUnavailable);
    EXPECT_EQ(result.error().context.operation, "initPreflight");
    // No reply came, so the trace id cannot depend on one.
    EXPECT_TRUE(result.error().context.traceId.has_value());
}

// Looks for a fragment rather than the whole token, so a percent-encoded or partly cut copy is
// found too. kToken has to keep this fragment, or the checks built on it would pass without
// testing anything.
bool holdsToken(const std::string& text) { return text.find("S3cr3t") != std::string::npos; }

// An absent underlying description counts as empty. A text field added to QORError has to be added
// here to be covered.
bool errorHoldsToken(const QORError& error) {
    return holdsToken(error.userDescription) || holdsToken(error.debugDescription) ||
           holdsToken(error.context.underlyingErrorDescription.value_or("")) || holdsToken(error.description());
}

// A client whose transport failure quotes the whole request URL, as a careless transport might.
class QuotingFailureClient final : public HTTPClient {
public:
    // Fails without contacting the server, so received() does not grow. The quoted URL still holds
    // the token, which leaves the masking to the service.
    HTTPResult send(URLRequest request, double) override {
        return std::unexpected(NetworkError::transport("GET " + request.url + " failed"));
    }
};

// Makes four calls: a success, a bad status, a business error that echoes the token and a
// transport error that quotes the URL. It first confirms that the token was really sent, then
// searches the errors, the captured lines and the dump for it.
TEST_F(InitPreflightTest, TheTokenReachesTheServiceButNoLogLineErrorOrDebugDump) {
    testkit::LogCapture capture;
    // Set before the first call, as the URL count and the dump check below depend on the lines
    // logged from here on.
    QORLogger::shared().configure(true, QORLogLevel::verbose, true, true, true, 500);

    // Filled in call order: 0 is the 302, 1 the echoed token, 2 the transport failure. The check
    // on errors[1] relies on it.
    std::vector<QORError> errors;
    server.scriptNext("/init/v1", {.status = 200, .body = R"({"code":0,"msg":"ok"})"});
    ASSERT_TRUE(service().initialize(sampleRequest()).has_value());
    server.scriptNext("/init/v1", {.status = 302, .body = ""});
    errors.push_back(service().initialize(sampleRequest()).error());
    // The service echoes the token back in its message.
    server.scriptNext("/init/v1", {.status = 200, .body = R"({"code":401,"msg":"bad token tok-S3cr3t+Value/9="})"});
    errors.push_back(service().initialize(sampleRequest()).error());

    // Guards the loop below, which would pass on an empty list.
    ASSERT_GE(server.received().size(), 3u);
    for (const auto& sent : server.received()) {
        ASSERT_EQ(sent.query.count("token"), 1u);
        EXPECT_EQ(sent.query.find("token")->second, kToken);
    }

    DefaultInitPreflightService quoting([this] { return configuration; }, std::make_shared<QuotingFailureClient>());
    errors.push_back(quoting.initialize(sampleRequest()).error());
    EXPECT_EQ(errors.back().code, QORErrorCode::networkUnavailable);
    // Shows that the URL is still in the text with just the token replaced; without this, an error
    // that dropped the text altogether would pass too.
    EXPECT_NE(errors.back().debugDescription.find("token=***"), std::string::npos) << errors.back().debugDescription;

    for (const auto& error : errors) EXPECT_FALSE(errorHoldsToken(error)) << error.debugDescription;
    EXPECT_EQ(errors[1].debugDescription, "init business code=401, msg=bad token ***");

    // Each call logged its URL, with the token replaced.
    const auto messages = capture.messages();
    std::size_t urlLines = 0;
    for (const auto& message : messages) {
        if (message.starts_with("request url=")) ++urlLines;
    }
    // Three calls through the server and one through the quoting client. The failed ones count as
    // well, so the URL has to be logged whatever the outcome.
    EXPECT_EQ(urlLines, 4u);
    for (const auto& line : capture.lines()) EXPECT_FALSE(holdsToken(line)) << line;
    const std::string dump = QORDebugPanel::dump(100);
    // Proves that the dump does contain URL lines, so that finding no token in it means something.
    EXPECT_NE(dump.find("request url="), std::string::npos);
    EXPECT_FALSE(holdsToken(dump));
}

}  // namespace
}  // namespace qor
