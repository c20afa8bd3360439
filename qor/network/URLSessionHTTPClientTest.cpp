/*
 * Drives the HTTP client over real loopback connections and checks what becomes of each transfer:
 * a response, or a failure of kind timeout, transport or invalid response. The fixture's server
 * hands out answers scripted per path, and the tests compare the client's result with what the
 * server saw. The blocking form is checked on its return value. The started forms collect their
 * completions under a mutex while the test pumps the main loop until the expected number has
 * arrived or a deadline passes.
 */
#include "qor/network/URLSessionHTTPClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/network/RequestBuilder.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/TaskContext.h"
#include "testing/LoopbackServer.h"
#include "testing/ScriptedSocketServer.h"

namespace qor {
namespace {

using testkit::LoopbackServer;

// The test framework builds a new fixture for each test, so scripted answers and request counts
// never carry over from one test to the next.
class URLSessionHTTPClientTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a server that is not there.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // The body is the two bytes "hi", which the first test looks for on the server's side.
    URLRequest post(const std::string& path) {
        auto url = RequestBuilder::makeURL(server.baseUrl(), path);
        return RequestBuilder::makeRequest(*url, HTTPMethod::post, platform::Bytes{'h', 'i'},
                                           {{"Content-Type", "application/octet-stream"}});
    }

    LoopbackServer server;
    // Declared before the client, which keeps a pointer to it: members are destroyed in reverse
    // order, so the client goes first.
    platform::HttpSession session;
    URLSessionHTTPClient client{session};
};

// Any status above 0 becomes a response, so a 500 arrives as a value and callers have to judge the
// status themselves.
TEST_F(URLSessionHTTPClientTest, AnErrorStatusIsAnOrdinaryAnswerWithBodyAndHeaders) {
    // X-Dup and x-dup differ only in case and so count as one name. The answers to the lookups
    // below depend on names being matched without regard to case.
    server.scriptNext("/ads", {.status = 500,
                               .body = "server says no",
                               .contentType = "text/plain",
                               .headers = {{"X-Trace", "t-1"},
                                           {"Content-Encoding", "identity"},
                                           {"X-Dup", "first"},
                                           {"x-dup", "second"},
                                           {"X-Empty", ""}}});

    const auto result = client.send(post("/ads"), 5);

    ASSERT_TRUE(result.has_value()) << result.error().description();
    EXPECT_EQ(result->statusCode, 500);
    EXPECT_EQ(std::string(result->data.begin(), result->data.end()), "server says no");
    // Only the sign is checked, since a loopback exchange has no dependable length.
    EXPECT_GE(result->duration, 0.0);
    EXPECT_EQ(result->headers.get("x-trace"), "t-1");
    EXPECT_EQ(result->headers.get("CONTENT-ENCODING"), "identity");
    // A repeated name leaves one field, the later value; an empty value is still a field.
    EXPECT_EQ(result->headers.get("X-DUP"), "second");
    const auto isDup = [](const auto& field) { return platform::HttpHeaders::equalNames(field.first, "x-dup"); };
    // The lookup above would also succeed if both fields had been kept, so the fields themselves
    // are counted.
    EXPECT_EQ(std::ranges::count_if(result->headers.fields(), isDup), 1);
    EXPECT_EQ(result->headers.get("x-empty"), "");
    // Fatal, because the lines after it index the first received request.
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].body, "hi");
    EXPECT_EQ(server.received()[0].method, "POST");
}

TEST_F(URLSessionHTTPClientTest, TheGivenTimeoutReplacesTheRequestsOwnAndFailsAsRequestTimeout) {
    // The 2 s delay lies between the two limits: past the 0.2 s given to send, well within the
    // request's own 60 s.
    server.scriptNext("/slow", {.status = 200, .body = "{}", .delaySeconds = 2.0});
    URLRequest request = post("/slow");
    // Were this limit still in force, the answer would arrive and the test would fail, so a
    // timeout below shows that the argument replaced it.
    ASSERT_EQ(request.timeoutSeconds, 60.0);

    const auto result = client.send(request, 0.2);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), NetworkError::requestTimeout());
}

TEST_F(URLSessionHTTPClientTest, ARefusedConnectionFailsAsTransportWithTheDescription) {
    // Taken before the stop, so that the request aims at a port whose listener has just gone away.
    const std::string base = server.baseUrl();
    server.stop();
    auto url = RequestBuilder::makeURL(base, "/ads");

    const auto result = client.send(RequestBuilder::makeRequest(*url, HTTPMethod::get, std::nullopt, {}), 5);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, NetworkError::Kind::transport);
    // The wording comes from the URL layer's description of the error, so only its presence is
    // checked.
    EXPECT_FALSE(result.error().text.empty());
}

TEST_F(URLSessionHTTPClientTest, CancellingTheCallersTaskFailsAsTransport) {
    // The delay keeps the transfer open long enough to be cancelled, and the 30 s limit below is
    // too long to be what ends it.
    server.scriptNext("/slow", {.status = 200, .body = "{}", .delaySeconds = 2.0});
    auto request = post("/slow");
    // The wait that follows also stops once the task is finished, so a send that fails before
    // reaching the server cannot hang the test.
    auto task = platform::Task<HTTPResult>::run([&] { return client.send(request, 30); });
    // Cancel once the request is on the wire, so the transfer itself is what gets stopped.
    while (server.requestCount("/slow") == 0 && !task.isFinished()) std::this_thread::yield();
    task.cancel();

    // The cancelled transfer ends with a session error that is neither the timeout nor a bad
    // answer, which the client reports as transport.
    const auto result = task.value();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, NetworkError::Kind::transport);
}

// An answer the server got wrong is a fault of the answer, not of the network: both forms fail with
// invalidResponse, and its text says what was wrong.
TEST_F(URLSessionHTTPClientTest, AnAnswerPastTheCapOrMalformedIsAnInvalidResponseThatSaysWhy) {
    // Sends scripted bytes as they stand, which the malformed answer needs.
    testkit::ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    // The request is a function because it also scripts the answer. Each case is sent twice, once
    // blocking and once started, and each of the two needs an answer of its own.
    struct Case {
        const char* name;
        std::function<URLRequest()> request;
        std::string because;
    };
    const std::vector<Case> cases = {
        {"pastTheCap",
         [&] {
             server.scriptNext("/big", {.status = 200, .body = std::string(4096, 'x')});
             URLRequest request = post("/big");
             // The 4096-byte body exceeds this cap, and the error text has to name the limit of
             // 1000.
             request.maxResponseBytes = 1000;
             return request;
         },
         "the limit is 1000 bytes"},
        {"bareCarriageReturn",
         [&] {
             // The lone carriage return inside the X-A value is the only fault; the rest is a
             // well-formed answer with an empty body.
             raw.script({.bytes = "HTTP/1.1 200 OK\r\nX-A: a\rb\r\nContent-Length: 0\r\n\r\n"});
             return RequestBuilder::makeRequest(*RequestBuilder::makeURL(raw.baseUrl(), "/x"), HTTPMethod::get,
                                                std::nullopt, {});
         },
         "bare carriage return"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HTTPResult sent = client.send(c.request(), 5);
        // Guards the result, which the completion writes while the wait below polls it.
        std::mutex mutex;
        std::optional<HTTPResult> started;
        // The returned cancel is dropped, which does not end the transfer: its result is still
        // awaited.
        client.start(c.request(), 5, [&](HTTPResult result) {
            std::lock_guard lock(mutex);
            started = std::move(result);
        });
        ASSERT_TRUE(platform::MainLoop::shared().runUntil(
            [&] {
                std::lock_guard lock(mutex);
                return started.has_value();
            },
            10));
        // The completion has run by now, so the result is read without the lock from here on.
        const HTTPResult& fromStart = *started;
        for (const HTTPResult* result : {&sent, &fromStart}) {
            ASSERT_FALSE(result->has_value());
            EXPECT_EQ(result->error().kind, NetworkError::Kind::invalidResponse);
            EXPECT_NE(result->error().text.find(c.because), std::string::npos) << result->error().text;
        }
    }
}

// The asynchronous form answers exactly what the blocking one does, and its cancel ends the transfer.
TEST_F(URLSessionHTTPClientTest, StartedTransfersCompleteWithWhatSendReturns) {
    // Scripted twice because each request uses up one answer: the first is for send, the second
    // for start.
    server.scriptNext("/ads", {.status = 404, .body = "gone", .contentType = "text/plain"});
    server.scriptNext("/ads", {.status = 404, .body = "gone", .contentType = "text/plain"});
    server.scriptNext("/slow", {.status = 200, .body = "{}", .delaySeconds = 1.0});
    const HTTPResult sent = client.send(post("/ads"), 5);

    std::mutex mutex;
    std::vector<HTTPResult> results;
    // Results are stored in order of completion. Waiting for the first before starting the second
    // makes index 0 the 404 and index 1 the cancelled transfer.
    const auto collect = [&](HTTPResult result) {
        std::lock_guard lock(mutex);
        results.push_back(std::move(result));
    };
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return results.size();
    };
    client.start(post("/ads"), 5, collect);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return count() == 1; }, 10));
    ASSERT_TRUE(results[0].has_value() && sent.has_value());
    EXPECT_EQ(results[0]->statusCode, 404);
    EXPECT_EQ(results[0]->data, sent->data);

    const auto cancel = client.start(post("/slow"), 30, collect);
    // Waits until the server has the request, so the cancel meets a transfer under way and not one
    // still to be sent.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return server.requestCount("/slow") == 1; }, 10));
    cancel();
    // The 0.5 s limit is shorter than the server's 1 s delay, so a result in time comes from the
    // cancel and not from the answer.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return count() == 2; }, 0.5));
    ASSERT_FALSE(results[1].has_value());
    EXPECT_EQ(results[1].error().kind, NetworkError::Kind::transport);
    // Calls the cancel once more after the transfer has ended, which the client has to tolerate.
    cancel();
}

// A transfer started for a task's step: cancelling the task ends it, and what runs after it sees the task's
// cancellation; a task already cancelled sends nothing; a transfer that ended is not touched by a later cancel.
TEST_F(URLSessionHTTPClientTest, ATransferStartedWithinATaskEndsWithTheTaskAndAnswersUnderIt) {
    server.scriptNext("/slow", {.status = 200, .body = "{}", .delaySeconds = 2.0});
    server.scriptNext("/ads", {.status = 200, .body = "{}"});
    struct Answer {
        HTTPResult result = std::unexpected(NetworkError::invalidResponse());
        bool sawCancelled = false;
    };
    std::mutex mutex;
    std::vector<Answer> answers;
    const auto collect = [&](HTTPResult result) {
        std::lock_guard lock(mutex);
        // The flag is read inside the completion, because it belongs to the task the completion
        // runs under.
        answers.push_back({std::move(result), platform::this_task::isCancelled()});
    };
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return answers.size();
    };

    // A bare context stands in for a task: no body runs in it, the test only cancels it.
    const auto slowTask = platform::TaskContext::make();
    client.startWithin(slowTask, post("/slow"), 30, collect);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return server.requestCount("/slow") == 1; }, 10));
    slowTask->cancel();
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return count() == 1; }, 1.0)) << "not the 2 s answer";
    ASSERT_FALSE(answers[0].result.has_value());
    EXPECT_EQ(answers[0].result.error().kind, NetworkError::Kind::transport);
    EXPECT_TRUE(answers[0].sawCancelled);

    const auto cancelledTask = platform::TaskContext::make();
    cancelledTask->cancel();
    client.startWithin(cancelledTask, post("/ads"), 5, collect);
    // The loop is not pumped between the start and this check, so the completion must have run
    // inside the call itself.
    ASSERT_EQ(count(), 2u) << "answered at once";
    EXPECT_EQ(answers[1].result.error().kind, NetworkError::Kind::transport);
    EXPECT_TRUE(answers[1].sawCancelled);
    // The scripted answer is therefore still unused and serves the next transfer.
    EXPECT_EQ(server.requestCount("/ads"), 0u);

    const auto task = platform::TaskContext::make();
    client.startWithin(task, post("/ads"), 5, collect);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return count() == 3; }, 10));
    ASSERT_TRUE(answers[2].result.has_value());
    EXPECT_EQ(answers[2].result->statusCode, 200);
    EXPECT_FALSE(answers[2].sawCancelled);
    task->cancel();
    // The condition is never true, so the loop runs its full 0.05 s and gives a wrongly repeated
    // completion time to show up in the count.
    platform::MainLoop::shared().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(count(), 3u);
}

}  // namespace
}  // namespace qor
