/*
 * Runs the strategy fetch against an embedded HTTP service or against canned answers, and checks
 * what is sent, what is decoded, what is logged and which error each bad answer gives. The fixture
 * starts the service, points a configuration at it and puts a recording client in between, so a
 * test can compare what reached the server with what the client was asked to do. Tests change the
 * configuration or the answer first and then call fetch(), which runs the blocking load on a task
 * while the test thread turns the main loop. A table of cases covers the failures.
 */
#include "qor/strategy/DefaultStrategyService.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/strategy/QORStrategyManager.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"
#include "testing/LogCapture.h"
#include "testing/RecordingHTTPClient.h"
#include "testing/StrategyFixtures.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using testkit::EmbeddedAdService;
namespace fixtures = testkit::StrategyFixtures;

// Brand, make, model and scan packages are filled in on purpose: they must go out empty, and blank
// input could not show that.
StrategyRequest sampleRequest() {
    return StrategyRequest{.mediaSiteId = "ms-native-1",
                           .appId = "app-demo-1",
                           .osVersion = "17.4",
                           .brand = "Acme",
                           .make = "Acme Inc",
                           .model = "Phone 9",
                           .osType = "3",
                           .scanPackages = "com.a,com.b",
                           .token = "token-demo"};
}

// Members are built in the order they are declared: session has to stay ahead of client, whose
// initializer uses it.
class DefaultStrategyServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service has to be running before its base URL is put into the configuration; a
        // failed start stops the test here.
        ASSERT_TRUE(adService.start());
        config = testkit::configurationFor(adService.baseUrl());
    }

    // Loads on a task and turns the main loop for up to 30 seconds, so work meant for the main
    // thread can still run while the load blocks. The service is a local that the task captures by
    // reference, so the wait must come before the return.
    Result<StrategyResponse> fetch(const StrategyRequest& request = sampleRequest()) {
        DefaultStrategyService service(
            [this] {
                // The provider runs on the task's thread. Tests set config before they call
                // fetch(), so nothing writes it while this copy is made.
                std::lock_guard lock(configMutex);
                return config;
            },
            client);
        auto task = platform::Task<Result<StrategyResponse>>::run([&] { return service.loadStrategy(request); });
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 30));
        return task.value();
    }

    // The requests that reached the server on the strategy path, in the order received; requests
    // to other paths are left out, so the counts in the tests speak of strategy fetches alone.
    std::vector<testkit::LoopbackServer::Request> strategyRequests() {
        std::vector<testkit::LoopbackServer::Request> found;
        for (auto& request : adService.server().received()) {
            if (request.path == EmbeddedAdService::kStrategyPath) found.push_back(std::move(request));
        }
        return found;
    }

    testkit::LogCapture logs;
    EmbeddedAdService adService;
    platform::HttpSession session;
    // Records each request and its time limit. After answerWith, a fetch gets the given result
    // instead of the server's.
    std::shared_ptr<testkit::RecordingHTTPClient> client = std::make_shared<testkit::RecordingHTTPClient>(session);
    std::mutex configMutex;
    QORConfiguration config;
};

// The order matters as well as the content, since a GET writes the items into its query in this
// order.
TEST(StrategyRequest, NineQueryItemsInOrderWithTheDeviceFieldsAlwaysEmpty) {
    const auto items = sampleRequest().toQueryItems();
    const std::vector<platform::URLQueryItem> expected = {{"token", "token-demo"}, {"mediaSiteId", "ms-native-1"},
                                                          {"appId", "app-demo-1"}, {"osVersion", "17.4"},
                                                          {"brand", ""},           {"make", ""},
                                                          {"model", ""},           {"osType", "3"},
                                                          {"scanPackages", ""}};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(StrategyRequest{}.toQueryItems().size(), 9u);
    // Blank fields give an item with an empty text, not one without a value; that is what puts
    // "brand=" into the query and "" into the JSON body.
    for (const auto& item : StrategyRequest{}.toQueryItems()) EXPECT_EQ(item.value, std::optional<std::string>(""));
}

// Also pins the default method: the configuration is used as the fixture made it and the fetch
// goes out as GET.
TEST_F(DefaultStrategyServiceTest, GetSendsExactlyTheNineQueryItemsInOrderAndNoBody) {
    const auto result = fetch();
    ASSERT_TRUE(result.has_value()) << result.error().description();

    const auto received = strategyRequests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target,
              "/strategy/v1?token=token-demo&mediaSiteId=ms-native-1&appId=app-demo-1&osVersion=17.4&brand=&make=&"
              "model=&osType=3&scanPackages=");
    EXPECT_EQ(received[0].body, "");
    EXPECT_EQ(received[0].header("content-type"), "application/json;charset=utf-8");

    const auto sent = client->requests();
    ASSERT_EQ(sent.size(), 1u);
    // Two separate limits: the request object keeps 60 while the client is handed the
    // configuration's 3 seconds as an argument of its own.
    EXPECT_EQ(sent[0].timeoutSeconds, 60.0);
    EXPECT_EQ(client->timeouts(), (std::vector<double>{3.0}));

    // No answer was set, so these values come from the embedded service's default strategy.
    ASSERT_TRUE(result->strategyData.has_value());
    EXPECT_EQ(result->strategyData->version, std::optional<std::string>("2024.05.01-3"));
    EXPECT_EQ(result->strategyData->placements.size(), 4u);
    EXPECT_EQ(result->code, 0);
    EXPECT_EQ(result->msg, "ok");
}

TEST_F(DefaultStrategyServiceTest, PostSendsTheSamePairsAsAJsonObjectWithoutQuery) {
    config.strategyMethod = QORStrategyHTTPMethod::post;
    // With the slash added, the host ends in "/" and the path starts with one; the target below
    // must still have a single slash.
    config.environment.apiHost = adService.baseUrl() + "/";
    const auto result = fetch();
    ASSERT_TRUE(result.has_value()) << result.error().description();

    const auto received = strategyRequests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/strategy/v1");
    EXPECT_EQ(received[0].header("content-type"), "application/json;charset=utf-8");
    auto body = JsonValue::parse(received[0].body);
    ASSERT_TRUE(body.has_value()) << received[0].body;
    JsonObject expected;
    // Each item has a value, as the first test shows, so the dereference holds even for the blank
    // fields.
    for (const auto& item : sampleRequest().toQueryItems()) expected.set(item.name, *item.value);
    EXPECT_EQ(*body, JsonValue(expected));
    EXPECT_EQ(body->size(), 9u);
}

// Four ways to say "no error": no code at all, 0, "0" as text and null. Even "{}" must give
// strategy data, with no placements in it, rather than none.
TEST_F(DefaultStrategyServiceTest, AbsentZeroAndTextZeroCodesSucceedWithADocument) {
    for (const char* body : {"{}", R"({"code":0})", R"({"code":"0","msg":"ok"})", R"({"code":null})"}) {
        client->answerWith(HTTPResponse{.statusCode = 200, .data = platform::Bytes(body, body + std::strlen(body))});
        const auto result = fetch();
        ASSERT_TRUE(result.has_value()) << body << ": " << result.error().description();
        ASSERT_TRUE(result->strategyData.has_value()) << body;
        EXPECT_TRUE(result->strategyData->placements.empty()) << body;
        EXPECT_FALSE(result->mapping.has_value());
    }
}

TEST_F(DefaultStrategyServiceTest, LogsTheUrlStatusAndMappingCountButNeverTheToken) {
    QORLogger::shared().configure(true, QORLogLevel::debug, false, true, false, 200);
    adService.setStrategyAnswer(fixtures::answer(fixtures::Fixture::legacyFlat));
    ASSERT_TRUE(fetch().has_value());

    const auto messages = logs.messages();
    // One line each for the request, the HTTP status and the decoded answer; a fourth would mean
    // that the body or an error was logged as well.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[0].starts_with("request url=")) << messages[0];
    EXPECT_TRUE(messages[1].starts_with("http status=200 duration=")) << messages[1];
    EXPECT_TRUE(messages[1].ends_with("s"));
    // The count is the number of mapping entries in the legacy flat answer.
    EXPECT_TRUE(messages[2].starts_with("response mapping=1 elapsed=")) << messages[2];
    // A GET has the token in its query, so the url line is the one that could show it. These
    // checks read the complete captured lines, where the operation name must appear too.
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find("token-demo"), std::string::npos) << line;
        EXPECT_NE(line.find("loadStrategy"), std::string::npos) << line;
        EXPECT_EQ(line.find("response.body.json="), std::string::npos) << line;
    }
}

TEST_F(DefaultStrategyServiceTest, TheVerboseSwitchLogsTheBodyOnOneLine) {
    // Differs from the test above in the third argument; the configuration's own switch is set as
    // well.
    QORLogger::shared().configure(true, QORLogLevel::debug, true, true, false, 200);
    config.enableVerboseNetworkLog = true;
    adService.setStrategyAnswer(fixtures::answer(fixtures::Fixture::nestedFlatData));
    ASSERT_TRUE(fetch().has_value());
    std::size_t bodyLines = 0;
    for (const auto& message : logs.messages()) {
        if (!message.starts_with("response.body.json=")) continue;
        ++bodyLines;
        // Pins the layout of the logged JSON, with a space on both sides of the colon; another
        // layout would fail here although the data were the same.
        EXPECT_NE(message.find("\"mediaSiteId\" : \"m1\""), std::string::npos) << message;
    }
    // The whole body has to be in one message: a body split over several would lack the prefix or
    // raise this count.
    EXPECT_EQ(bodyLines, 1u);
}

TEST_F(DefaultStrategyServiceTest, AnUnusableBaseUrlFailsBeforeSending) {
    config.environment.apiHost = "not a url";
    const auto result = fetch();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QORErrorCode::invalidBaseURL);
    // An empty record shows that the URL check stopped the fetch before the client was called.
    EXPECT_TRUE(client->requests().empty());
}

// A request with nothing filled in is still sent, with all nine names in the query: the service
// does not validate it. The limit of 0.75 replaces the 3 seconds seen above.
TEST_F(DefaultStrategyServiceTest, TheRequestIsSentUncheckedAndTheConfiguredTimeoutApplies) {
    config.requestTimeout = 0.75;
    StrategyRequest request;
    const auto result = fetch(request);
    ASSERT_TRUE(result.has_value()) << result.error().description();
    const auto received = strategyRequests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].target,
              "/strategy/v1?token=&mediaSiteId=&appId=&osVersion=&brand=&make=&model=&osType=&scanPackages=");
    EXPECT_EQ(client->timeouts(), (std::vector<double>{0.75}));
}

// A load that holds its configuration hands it over: the fetch goes where that configuration says, with its time
// limit, and the provider (which here would fail the fetch) is not asked; the display-style lookup hands its own.
TEST_F(DefaultStrategyServiceTest, AConfigurationHandedOverIsUsedWithoutAskingTheProvider) {
    // Raised on a task's thread and read here after that task has finished.
    int providerCalls = 0;
    DefaultStrategyService service(
        [&] {
            ++providerCalls;
            // A changed copy, so config itself keeps the working host that held is made from
            // below.
            QORConfiguration unusable = config;
            unusable.environment.apiHost = "not a url";
            return unusable;
        },
        client);
    QORConfiguration held = config;
    // Differs from the 3 seconds in config, so the recorded limit shows which configuration the
    // fetch used.
    held.requestTimeout = 0.5;
    auto task = platform::Task<Result<StrategyResponse>>::run(
        [&] { return service.loadStrategyWithConfiguration(sampleRequest(), held); });
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 30));
    ASSERT_TRUE(task.value().has_value()) << task.value().error().description();
    EXPECT_EQ(strategyRequests().size(), 1u);
    EXPECT_EQ(client->timeouts(), (std::vector<double>{0.5}));

    // The display-style lookup fetches through the same service; had it asked the provider, the
    // bad host would have failed it.
    auto style = platform::Task<Result<QORSDKDisplayStyle>>::run(
        [&] { return QORStrategyManager::resolveDisplayStyle(testkit::nativeLoadRequest(), held, service); });
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return style.isFinished(); }, 30));
    EXPECT_TRUE(style.value().has_value()) << style.value().error().description();
    // The server's record adds up over the test: one request from the direct load and one from the
    // lookup.
    EXPECT_EQ(strategyRequests().size(), 2u);
    EXPECT_EQ(providerCalls, 0);

    // The provider's configuration is still what a plain fetch reads.
    auto plain = platform::Task<Result<StrategyResponse>>::run([&] { return service.loadStrategy(sampleRequest()); });
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return plain.isFinished(); }, 30));
    ASSERT_FALSE(plain.value().has_value());
    EXPECT_EQ(plain.value().error().code, QORErrorCode::invalidBaseURL);
    EXPECT_EQ(providerCalls, 1);
}

// One row of the failure table. A row fills either fixture or answer: the test reads answer
// whenever fixture is absent.
struct ErrorCase {
    const char* name;
    std::optional<fixtures::Fixture> fixture;  // else `answer`
    std::optional<HTTPResult> answer;
    QORErrorCode code;
    std::optional<std::string> debug;  // nothing: the decoder's own text
    // Compared in every row, so leaving it empty asserts that the error has no status.
    std::optional<std::int64_t> statusCode;
};

class StrategyFetchErrorTest : public DefaultStrategyServiceTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(StrategyFetchErrorTest, FailsWithItsError) {
    const ErrorCase& c = GetParam();
    // A fixture goes through the real client and server; a canned answer skips the network, which
    // suits timeouts and bodies made up on the spot.
    if (c.fixture) {
        adService.setStrategyAnswer(fixtures::answer(*c.fixture));
    } else {
        client->answerWith(*c.answer);
    }
    const auto result = fetch();
    ASSERT_FALSE(result.has_value()) << c.name;
    const QORError& error = result.error();
    EXPECT_EQ(error.code, c.code) << error.description();
    if (c.debug) {
        EXPECT_EQ(error.debugDescription, *c.debug);
    }
    EXPECT_EQ(error.context.statusCode, c.statusCode);
    EXPECT_EQ(error.context.module, QORErrorModule::strategy);
    EXPECT_EQ(error.context.operation, "loadStrategy");
    // The ids come from the fetch's context, so errors from the transport must have them just like
    // errors built after an answer.
    ASSERT_TRUE(error.context.traceId.has_value());
    EXPECT_EQ(error.context.traceId->size(), 32u);
    ASSERT_TRUE(error.context.requestId.has_value());
    EXPECT_TRUE(error.context.requestId->starts_with("req_"));

    // Guards the rule of one error line per failure: passing an error to the failure helper twice
    // would make this 2.
    std::size_t errorLines = 0;
    for (const auto& line : logs.lines()) {
        if (line.find("ERROR") != std::string::npos) ++errorLines;
    }
    EXPECT_EQ(errorLines, 1u);
}

// Copies the text byte for byte, so a body that is no valid UTF-8 reaches the service unchanged.
HTTPResult response(std::int64_t status, std::string body) {
    return HTTPResponse{.statusCode = status, .data = platform::Bytes(body.begin(), body.end())};
}

// Statuses 199 and 300 sit just outside the accepted range. The 5000-byte page is cut to its first
// 1024 characters plus a note with the full size, and bytes that are no UTF-8 give a fixed text.
// Status 204 passes the status check and fails on its empty body. A server text that is not under
// "msg" is not picked up, hence "msg=" with nothing after it. The rows without a debug text leave
// the parser's wording open.
INSTANTIATE_TEST_SUITE_P(
    Table, StrategyFetchErrorTest,
    ::testing::Values(
        ErrorCase{"status199", std::nullopt, response(199, "early"), QORErrorCode::invalidHTTPStatus, "early", 199},
        ErrorCase{"status300", fixtures::Fixture::multipleChoices, std::nullopt, QORErrorCode::invalidHTTPStatus,
                  "moved elsewhere", 300},
        ErrorCase{"status500Empty", fixtures::Fixture::serverErrorEmpty, std::nullopt, QORErrorCode::invalidHTTPStatus,
                  "", 500},
        ErrorCase{"status500NotUtf8", std::nullopt, response(500, "\xff\xfe"), QORErrorCode::invalidHTTPStatus,
                  "http status error", 500},
        ErrorCase{"status500LargePage", std::nullopt, response(500, std::string(5000, 'x')),
                  QORErrorCode::invalidHTTPStatus, std::string(1024, 'x') + "\u2026 (truncated, 5000 bytes)", 500},
        ErrorCase{"status204Empty", fixtures::Fixture::noContent, std::nullopt, QORErrorCode::emptyResponseData,
                  "响应数据为空", std::nullopt},
        ErrorCase{"businessCode1", fixtures::Fixture::businessError, std::nullopt, QORErrorCode::invalidResponseFormat,
                  "business code=1, msg=", std::nullopt},
        ErrorCase{"businessMessageIsNotMsg", fixtures::Fixture::businessErrorMessageOnly, std::nullopt,
                  QORErrorCode::invalidResponseFormat, "business code=5, msg=", std::nullopt},
        ErrorCase{"businessCodeWithMsg", std::nullopt, response(200, R"({"code":"42","msg":"denied"})"),
                  QORErrorCode::invalidResponseFormat, "business code=42, msg=denied", std::nullopt},
        ErrorCase{"unreadableCodeIsNoSuccess", std::nullopt, response(200, R"({"code":"abc","msg":"x"})"),
                  QORErrorCode::invalidResponseFormat, "business code=abc, msg=x", std::nullopt},
        ErrorCase{"flagCodeIsNoSuccess", std::nullopt, response(200, R"({"code":false})"),
                  QORErrorCode::invalidResponseFormat, "business code=false, msg=", std::nullopt},
        ErrorCase{"topLevelArray", fixtures::Fixture::topLevelArray, std::nullopt, QORErrorCode::jsonDecodingFailed,
                  std::nullopt, std::nullopt},
        ErrorCase{"notJson", std::nullopt, response(200, "<html>"), QORErrorCode::jsonDecodingFailed, std::nullopt,
                  std::nullopt},
        ErrorCase{"timeout", std::nullopt, std::unexpected(NetworkError::requestTimeout()),
                  QORErrorCode::requestTimeout, "request timeout", std::nullopt},
        ErrorCase{"transport", std::nullopt, std::unexpected(NetworkError::transport("cancelled")),
                  QORErrorCode::networkUnavailable, "cancelled", std::nullopt}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qor
