/*
 * Runs HttpSession against real sockets on the loopback interface and checks what both ends saw.
 * The fixture owns a routed HTTP server, a gate that holds chosen answers back and the session
 * under test; tests that need exact bytes on the wire script a raw socket server instead. A
 * request is either sent with a blocking call, whose result is examined directly, or started with
 * a completion that fills locals of the test and then sets an atomic flag or count. The test
 * thread waits for that signal through the main loop, which also lets completions queued for the
 * main thread run. Tests of requests in flight depend on an order: wait until the request has
 * arrived, act, check, then release the gate.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "testing/LoopbackServer.h"
#include "testing/ScriptedSocketServer.h"

namespace qor::platform {
namespace {

using testkit::LoopbackServer;
using testkit::ScriptedSocketServer;
using Code = URLError::Code;

// Waiting runs the main loop instead of sleeping, because completions handed to
// DispatchQueue::main() need that loop to run. Callers wrap the call in ASSERT_TRUE, so a wait
// that gives up fails the test there and the lines after it may rely on the predicate.
bool waitUntil(const std::function<bool()>& predicate) { return MainLoop::shared().runUntil(predicate, 20.0); }

// Holds server handlers until the test lets them answer, so a test can act while a request is in flight.
struct Gate {
    // Guards open, which the server's handler threads read and the test thread writes. The arrival
    // count is atomic instead, so a test can poll it without taking this lock.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> arrivals{0};

    // Called from a server handler. The arrival is counted before the handler blocks, so a test
    // that sees the count rise knows the request has reached the server and its answer has not
    // gone out. Once the gate is open, later callers pass straight through, since the predicate is
    // checked before sleeping.
    void wait() {
        arrivals.fetch_add(1);
        std::unique_lock lock(mutex);
        // A safety net so a failing test cannot hang the server's shutdown.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
    }
    void release() {
        {
            // The flag changes under the lock so that a waiter cannot check it, find it closed and
            // then miss the notification. The inner block ends before notify_all so that woken
            // handlers do not run straight into a lock still held here.
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    // Tests call this after a request has ended to show that the gate was still closed, so a
    // timeout or a cancellation ended the request and not a late answer.
    bool isOpen() {
        std::lock_guard lock(mutex);
        return open;
    }
};

// Builds the plain-text answer the routes hand back. Callers adjust the returned copy when they
// need more, for example a Location header with status 302 or a delay.
LoopbackServer::Response text(std::string body, int status = 200) {
    LoopbackServer::Response response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = "text/plain";
    return response;
}

// Each test gets a fresh gate, server and session. A test adds its own routes or one-off scripted
// answers on top of the two registered here, and builds its requests with get().
class HttpSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server has to be running before url() is used, because the base address is taken
        // from it. A fatal failure here also keeps the test body from running.
        ASSERT_TRUE(server.start());
        server.route("*", "/ok", [](const LoopbackServer::Request&) { return text("ok"); });
        // The handler blocks a server thread in the gate. The text "late" can therefore reach a
        // client only after release(), or after the gate's own wait runs out.
        server.route("GET", "/hold", [this](const LoopbackServer::Request&) {
            gate.wait();
            return text("late");
        });
    }
    // Runs even when an assertion ended the test early, so a handler still blocked in the gate is
    // let go before the server is destroyed.
    void TearDown() override { gate.release(); }

    std::string url(const std::string& path) const { return server.baseUrl() + path; }
    // Sets nothing but the address. The method stays at its default, which the server sees as GET,
    // and the time limits, the body cap and the redirect choice stay at theirs too.
    HttpRequest get(const std::string& path) const {
        HttpRequest request;
        request.url = url(path);
        return request;
    }

    // The order of these three members matters, since they are destroyed in reverse: the session
    // goes first, then the server, then the gate. The "/hold" handler uses the gate, so the gate
    // has to outlive the server that runs that handler.
    Gate gate;
    LoopbackServer server;
    HttpSession session;
};

// ---- round trips ----------------------------------------------------------------------------------

TEST_F(HttpSessionTest, GetRoundTripCarriesHeadersBothWays) {
    server.route("GET", "/echo", [](const LoopbackServer::Request& request) {
        auto response = text("hello " + request.header("x-client"));
        response.headers = {{"X-Server", "one"}, {"ETag", "\"abc\""}};
        return response;
    });
    HttpRequest request = get("/echo");
    request.headers.set("X-Client", "qor");

    const auto result = session.send(request);

    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
    EXPECT_EQ(result->statusCode, 200);
    EXPECT_EQ(toString(result->body), "hello qor");
    // Both directions look names up in another case than the one they were set in: "X-Server" is
    // read as "x-server" and "ETag" as "ETAG", and the server finds "X-Client" under "x-client".
    // An exact-case lookup would fail here.
    EXPECT_EQ(result->headers.get("x-server"), "one");
    EXPECT_EQ(result->headers.get("ETAG"), "\"abc\"");
    EXPECT_EQ(result->headers.get("Content-Type"), "text/plain");
    EXPECT_EQ(result->url, url("/echo"));
    EXPECT_GE(result->duration, 0.0);
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].header("x-client"), "qor");
}

TEST_F(HttpSessionTest, RawNonASCIITextInTheURLGoesOutEscaped) {
    server.route("GET", "/s/手机", [](const LoopbackServer::Request&) { return text("ok"); });
    const auto result = session.send(get("/s/手机?kw=手机&q=%e6%89%8b#章"));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
    EXPECT_EQ(toString(result->body), "ok");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    // Checks the request line as the server received it. Raw UTF-8 is escaped byte by byte, so 手
    // becomes %E6%89%8B, while the part that was already escaped keeps its lower-case hex and is
    // not escaped again to %25e6. The fragment after # is not sent at all.
    EXPECT_EQ(received[0].target, "/s/%E6%89%8B%E6%9C%BA?kw=%E6%89%8B%E6%9C%BA&q=%e6%89%8b");
}

TEST_F(HttpSessionTest, AHeaderWithAnEmptyValueIsSentEmpty) {
    // A raw socket server is used because the test is about the exact header line. A parsed
    // request could not show whether the line went out as "X-Empty:" with nothing after the colon.
    ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    raw.script({"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", false});
    HttpRequest request;
    request.url = raw.baseUrl() + "/";
    // libcurl takes a header given as "Name:" with no value as an order to drop that header, so an
    // empty value needs its special form "Name;" to be sent. The second header checks that the
    // line after the empty one is intact.
    request.headers.set("X-Empty", "");
    request.headers.set("X-After", "1");

    const auto result = session.send(request);

    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
    EXPECT_EQ(result->statusCode, 204);
    ASSERT_EQ(raw.requests().size(), 1u);
    EXPECT_THAT(raw.requests()[0], ::testing::HasSubstr("\r\nX-Empty:\r\nX-After: 1"));
}

TEST_F(HttpSessionTest, PostRoundTripSendsTheBodyByteForByte) {
    server.route("POST", "/post", [](const LoopbackServer::Request& request) {
        auto response = text("got " + std::to_string(request.body.size()));
        response.status = 201;
        return response;
    });
    HttpRequest request = get("/post");
    request.method = "POST";
    // The eight bytes include two zeros, a line feed and a carriage return, so code that treated
    // the body as a C string or as text would cut or change it. The server's count in "got 8" and
    // the byte comparison below both cover this.
    request.body = Bytes{0x1f, 0x8b, 0x00, 0xff, 0x0a, 0x0d, 0x00, 0x41};
    request.headers.set("Content-Type", "application/octet-stream");
    request.headers.set("X-Body-Kind", "binary");
    // Framing headers from the caller would contradict the body; the transport sets its own.
    request.headers.set("Content-Length", "999");

    const auto result = session.send(request);

    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
    EXPECT_EQ(result->statusCode, 201);
    EXPECT_EQ(toString(result->body), "got 8");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(toBytes(received[0].body), request.body);
    EXPECT_EQ(received[0].header("content-type"), "application/octet-stream");
    EXPECT_EQ(received[0].header("x-body-kind"), "binary");
    EXPECT_EQ(received[0].header("content-length"), "8");
    EXPECT_EQ(received[0].headers.count("expect"), 0u);
}

// libcurl asks for "100 Continue" before a large body unless told otherwise, which costs a round trip (or a second
// of waiting on a server that never answers it); bodiless requests carry no such header either, even when the
// caller set one.
TEST_F(HttpSessionTest, NoRequestWaitsForAHundredContinue) {
    // A body of 3 << 20 is 3 MiB, large enough for libcurl to ask for a 100 Continue on its own.
    // The GET case has size 0, so there only the caller's own Expect header is at stake.
    struct Case {
        std::string method;
        std::size_t bodySize;
    };
    for (const Case& c : {Case{"POST", 3 << 20}, Case{"PUT", 3 << 20}, Case{"GET", 0}}) {
        SCOPED_TRACE(c.method);
        // Forgets the requests of the previous pass, so that received[0] below is the one this
        // pass sent.
        server.clearReceived();
        HttpRequest request = get("/ok");
        request.method = c.method;
        request.body.assign(c.bodySize, 0x5a);
        // Not a form: the server caps form bodies far below these.
        request.headers.set("Content-Type", "application/octet-stream");
        request.headers.set("Expect", "100-continue");

        const auto result = session.send(request);

        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
        EXPECT_EQ(result->statusCode, 200);
        const auto received = server.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].body.size(), c.bodySize);
        EXPECT_EQ(received[0].headers.count("expect"), 0u);
    }
}

// Transfers in flight together, with header lists short and long, each send exactly their own lines: none
// lost, none borrowed from a neighbour.
TEST_F(HttpSessionTest, TransfersInFlightTogetherEachSendExactlyTheirOwnHeaders) {
    server.route("*", "/own", [](const LoopbackServer::Request&) {
        auto response = text("own");
        // Long enough for the transfers to overlap.
        response.delaySeconds = 0.05;
        return response;
    });
    // The list runs from no extra header to 40, so transfers with very different list lengths
    // overlap. A request's position here is its n: it goes into the query, the header names and
    // the expected set, which ties the three together later.
    const std::vector<std::size_t> headerCounts = {0, 1, 5, 6, 7, 12, 40};
    std::vector<std::map<std::string, std::string>> sent(headerCounts.size());
    std::atomic<int> completed{0};
    std::vector<HttpTask> tasks;
    for (std::size_t n = 0; n < headerCounts.size(); ++n) {
        HttpRequest request = get("/own?n=" + std::to_string(n));
        // Odd positions become POSTs with 100 + n bytes: n = 1 sends 101, n = 3 sends 103 and n =
        // 5 sends 105. This mixes requests that carry a Content-Type with ones that must not pick
        // it up from a neighbour.
        if (n % 2 == 1) {
            request.method = "POST";
            request.body = Bytes(100 + n, 0x41);
            request.headers.set("Content-Type", "application/octet-stream");
        }
        for (std::size_t i = 0; i < headerCounts[n]; ++i) {
            // The name holds both the request's number and the header's, so a stray line can be
            // traced to its owner. For n = 6 and i = 7 the header is "x-h6-7" with the value
            // "v6..7", two dots because 7 % 5 is 2.
            const std::string name = "x-h" + std::to_string(n) + "-" + std::to_string(i);
            // Lines of many lengths, so a line that ran into its neighbour would show.
            const std::string value = "v" + std::to_string(n) + std::string(i % 5, '.') + std::to_string(i);
            request.headers.set(name, value);
            sent[n][name] = value;
        }
        tasks.push_back(session.start(request, [&](HttpResult result) {
            EXPECT_TRUE(result.has_value());
            completed.fetch_add(1);
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return completed.load() == static_cast<int>(headerCounts.size()); }));

    const auto received = server.received();
    ASSERT_EQ(received.size(), headerCounts.size());
    for (const auto& request : received) {
        // Overlapping requests may reach the server in another order than they were started, so
        // each record is matched through the n in its query and not by its position.
        const auto n = static_cast<std::size_t>(std::stoul(request.query.find("n")->second));
        SCOPED_TRACE("request " + std::to_string(n));
        std::map<std::string, std::string> own;
        // Keeps just the names beginning with "x-", the prefix the test gave its own headers, so
        // lines added by the transport do not count. Comparing whole maps then finds a missing,
        // altered or foreign header in one step.
        for (const auto& [name, value] : request.headers) {
            if (name.starts_with("x-")) own.emplace(name, value);
        }
        EXPECT_EQ(own, sent[n]);
        EXPECT_EQ(request.headers.count("expect"), 0u);
        EXPECT_EQ(request.header("content-type"), n % 2 == 1 ? "application/octet-stream" : "");
    }
}

TEST_F(HttpSessionTest, OtherMethodsReachTheServerWithTheirBodies) {
    struct Case {
        std::string method;
        std::string body;
    };
    for (const Case& c : {Case{"PUT", "put-body"}, Case{"PATCH", "{}"}, Case{"DELETE", ""}}) {
        SCOPED_TRACE(c.method);
        server.clearReceived();
        HttpRequest request = get("/ok");
        request.method = c.method;
        request.body = toBytes(c.body);
        const auto result = session.send(request);
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
        EXPECT_EQ(result->statusCode, 200);
        const auto received = server.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, c.method);
        EXPECT_EQ(received[0].body, c.body);
    }
}

// An HTTP error status is not a transport failure: send() returns a value with the status and the
// body, and the error side of the result is left for requests that got no usable answer.
TEST_F(HttpSessionTest, ErrorStatusesAreResponsesWithTheirBodies) {
    for (int status : {500, 404, 503}) {
        SCOPED_TRACE(status);
        server.scriptNext("/fail", text("{\"error\":\"broken\"}", status));
        const auto result = session.send(get("/fail"));
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
        EXPECT_EQ(result->statusCode, status);
        EXPECT_EQ(toString(result->body), "{\"error\":\"broken\"}");
    }
}

TEST_F(HttpSessionTest, ALaterDuplicateHeaderReplacesTheEarlierOne) {
    auto response = text("dup");
    response.headers = {{"X-Dup", "first"}, {"x-dup", "second"}};
    server.scriptNext("/dup", response);
    const auto result = session.send(get("/dup"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->headers.get("X-DUP"), "second");
    int count = 0;
    // equalNames yields a bool that is added to the count, so this counts the fields named x-dup
    // in any letter case. A get() alone would not show an earlier field still stored beside the
    // later one.
    for (const auto& [name, value] : result->headers.fields()) count += HttpHeaders::equalNames(name, "x-dup");
    EXPECT_EQ(count, 1);
}

TEST_F(HttpSessionTest, BodiesArriveAsSentWithoutContentDecoding) {
    LoopbackServer::Response response;
    // The server compresses this body because the request names gzip, and the Content-Encoding
    // check below makes sure it did. The 2000 repeated letters give it something worth
    // compressing.
    response.body = std::string(2000, 'a');
    response.contentType = "application/json";
    server.scriptNext("/gz", response);
    HttpRequest request = get("/gz");
    request.headers.set("Accept-Encoding", "gzip");

    const auto result = session.send(request);

    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->headers.get("Content-Encoding"), "gzip");
    ASSERT_GE(result->body.size(), 2u);
    // These are the two bytes a gzip stream starts with. Finding them shows that the body was
    // handed over still compressed; a decoded body would start with the letter a.
    EXPECT_EQ(result->body[0], 0x1f);
    EXPECT_EQ(result->body[1], 0x8b);
}

TEST_F(HttpSessionTest, DurationIsReadFromTheInstalledClock) {
    // Nothing moves the manual clock during the transfer, so the start and end readings are equal
    // and the duration is exactly 0. Any other clock used for the measurement would give a small
    // positive number.
    ScopedClock clock(std::make_shared<ManualClock>());
    const auto result = session.send(get("/ok"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->duration, 0.0);
}

TEST_F(HttpSessionTest, TheSharedSessionIsOneProcessWideInstance) {
    EXPECT_EQ(&HttpSession::shared(), &HttpSession::shared());
    // The shared session outlives the test's server, holding its connection open.
    const auto result = HttpSession::shared().send(get("/ok"));
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
    EXPECT_EQ(toString(result->body), "ok");
}

TEST_F(HttpSessionTest, SequentialRequestsReuseOneConnection) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(session.send(get("/ok")).has_value());
    std::set<int> ports;
    // The client's port identifies the connection, so one distinct port over five requests means
    // that the later four reused the first connection.
    for (const auto& request : server.received()) ports.insert(request.remotePort);
    EXPECT_EQ(ports.size(), 1u);
}

// One request at a time, so each takes over the libcurl handle the one before it ended with, which must carry
// nothing of that request (a header, a method, a body, an answer without a body, its redirect choice).
TEST_F(HttpSessionTest, NothingOfOneRequestReachesTheNext) {
    // Redirects to a path that answers "ok", so the status and body tell whether the redirect was
    // followed: 200 and "ok" if it was, 302 and "moved" if not.
    server.route("GET", "/moved", [this](const LoopbackServer::Request&) {
        auto response = text("moved", 302);
        response.headers = {{"Location", url("/ok")}};
        return response;
    });
    struct Case {
        const char* label;
        std::string method;
        std::string path;
        std::string note;  // sent as X-Note when not empty
        std::string body;
        bool followRedirects;
        int status;
        std::string answer;
    };
    // The order of the rows is the test. Each row after the first depends on what the row before
    // it may have left behind, for example a plain GET straight after a POST with a body, or after
    // a HEAD. Add new rows next to the state they are meant to inherit, and do not sort the list.
    const std::vector<Case> cases = {
        {"plain", "GET", "/ok", "", "", true, 200, "ok"},
        {"with a header", "GET", "/ok", "first", "", true, 200, "ok"},
        {"plain after a header", "GET", "/ok", "", "", true, 200, "ok"},
        {"with a body", "POST", "/ok", "", "posted", true, 200, "ok"},
        {"plain after a body", "GET", "/ok", "", "", true, 200, "ok"},
        {"a body with a header", "POST", "/ok", "third", "posted again", true, 200, "ok"},
        {"an empty body after a body", "POST", "/ok", "", "", true, 200, "ok"},
        {"a header after a body", "GET", "/ok", "fourth", "", true, 200, "ok"},
        {"another method after a body", "PUT", "/ok", "", "put", true, 200, "ok"},
        {"a body after another method", "POST", "/ok", "", "posted", true, 200, "ok"},
        {"an answer without a body", "HEAD", "/ok", "", "", true, 200, ""},
        {"plain after HEAD", "GET", "/ok", "", "", true, 200, "ok"},
        {"redirect not followed", "GET", "/moved", "", "", false, 302, "moved"},
        {"redirect followed after one that was not", "GET", "/moved", "", "", true, 200, "ok"},
        {"redirect not followed after one that was", "GET", "/moved", "", "", false, 302, "moved"},
        {"with a header again", "GET", "/ok", "second", "", true, 200, "ok"},
        {"plain at the end", "GET", "/ok", "", "", true, 200, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearReceived();
        HttpRequest request = get(c.path);
        request.method = c.method;
        request.body = toBytes(c.body);
        request.followRedirects = c.followRedirects;
        if (!c.note.empty()) request.headers.set("X-Note", c.note);
        const auto result = session.send(request);
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
        EXPECT_EQ(result->statusCode, c.status);
        EXPECT_EQ(toString(result->body), c.answer);
        const auto received = server.received();
        ASSERT_FALSE(received.empty());
        // Looks at the last request received because a followed redirect produces two, "/moved"
        // and then "/ok". An expected note or body that is empty checks that nothing from an
        // earlier row was sent along.
        EXPECT_EQ(received.back().method, c.method);
        EXPECT_EQ(received.back().header("x-note"), c.note);
        EXPECT_EQ(received.back().body, c.body);
    }
}

// ---- time limits ----------------------------------------------------------------------------------

// One request at a time on one handle: each runs by its own limits, never by those the request before it set.
TEST_F(HttpSessionTest, TheTimeLimitsOfOneRequestDoNotReachTheNext) {
    // The answer comes after 0.5 s. A limit of 0.2 s therefore ends the request well before it,
    // while a request without a limit of its own gets "late".
    server.route("GET", "/late", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response{.body = "late", .contentType = "text/plain", .delaySeconds = 0.5};
    });
    struct Case {
        const char* label;
        std::optional<double> resourceSeconds;
        double idleSeconds;
        bool timesOut;
    };
    // Rows with a limit alternate with rows without one. Had the 0.2 s of one row stayed on the
    // handle, the next row would time out as well instead of being answered. An inactivity value
    // of 0 stands for the default.
    const std::vector<Case> cases = {
        {"a short whole-transfer limit", 0.2, 0, true},
        {"none after a short one", std::nullopt, 0, false},
        {"a short whole-transfer limit again", 0.2, 0, true},
        {"a short inactivity limit", std::nullopt, 0.2, true},
        {"none after a short inactivity limit", std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HttpRequest request = get("/late");
        request.resourceTimeoutSeconds = c.resourceSeconds;
        request.timeoutSeconds = c.idleSeconds;
        const auto result = session.send(request);
        if (c.timesOut) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code, Code::timedOut);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
            EXPECT_EQ(toString(result->body), "late");
        }
    }
}

TEST_F(HttpSessionTest, ASlowServerGivesTheTimeoutError) {
    HttpRequest request = get("/hold");
    request.timeoutSeconds = 0.2;

    const auto result = session.send(request);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, Code::timedOut);
    // The number is written out beside the enumerator so that a change to the value behind the
    // name is noticed here.
    EXPECT_EQ(result.error().codeValue(), -1001);
    EXPECT_EQ(result.error().failingURL, request.url);
    EXPECT_THAT(result.error().localizedDescription(), ::testing::HasSubstr("timed out"));
    EXPECT_FALSE(gate.isOpen());
}

TEST_F(HttpSessionTest, TheWholeTransferLimitAlsoGivesTheTimeoutError) {
    HttpRequest request = get("/hold");
    request.resourceTimeoutSeconds = 0.2;

    const auto result = session.send(request);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, Code::timedOut);
}

// The limit on the answer's start holds however busy the rest of the transfer would be; a body that keeps coming
// but slower than the progress a request asks for is idle for its inactivity limit. Without those fields, the same
// servers are answered in full.
TEST_F(HttpSessionTest, TheFirstByteAndProgressLimitsEndSlowAnswers) {
    // One second of silence lies between the two limits used below: longer than the 0.2 s allowed
    // for the first byte, shorter than the 2 s allowed for inactivity. The same route thus fails
    // with the first limit set and succeeds without it.
    server.route("GET", "/late", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response{.body = "late", .contentType = "text/plain", .delaySeconds = 1.0};
    });
    // Ten bytes, 0.1 s apart.
    server.route("GET", "/drip", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response{
            .body = std::string(10, 'x'), .contentType = "text/plain", .paceBytes = 1, .paceSeconds = 0.1};
    });
    struct Case {
        const char* path;
        double idle;
        std::optional<double> firstByte;
        std::size_t progressBytes;
        const char* failure;  // none: answered
    };
    // The drip sends about five bytes in the 0.5 s inactivity limit. Asked for 64 bytes of
    // progress it counts as idle and fails; asked for 1 byte it is answered, although the whole
    // body takes about a second. That last case also sets a 0.3 s first-byte limit, which must not
    // cut off a body that has already begun.
    for (const Case& c :
         {Case{"/late", 2, 0.2, 0, "no answer began"}, Case{"/late", 2, std::nullopt, 0, nullptr},
          Case{"/drip", 0.5, std::nullopt, 64, "too little received"}, Case{"/drip", 0.5, 0.3, 1, nullptr}}) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.progressBytes));
        HttpRequest request = get(c.path);
        request.timeoutSeconds = c.idle;
        request.firstByteTimeoutSeconds = c.firstByte;
        request.minimumProgressBytes = c.progressBytes;
        const auto result = session.send(request);
        if (!c.failure) {
            ASSERT_TRUE(result.has_value()) << result.error().detail;
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, Code::timedOut);
        // Both limits report the same code, so the detail text is what tells which of the two
        // ended the request.
        EXPECT_THAT(result.error().detail, ::testing::HasSubstr(c.failure));
    }
}

// A deadline, not a duration: time a request spent in line for a connection slot is spent from its limit, so
// however long the line, it ends by then.
TEST_F(HttpSessionTest, TheWholeTransferLimitCountsTheWaitForAConnectionSlot) {
    HttpSession::Configuration configuration;
    // With a single connection to the host, the second request has to stand in line until the
    // first one is finished.
    configuration.maxConnectionsPerHost = 1;
    HttpSession single(configuration);
    // The first answer occupies the slot for about 0.6 s, twice the 0.3 s the queued request may
    // take in all. If the limit started to count when the slot was granted, the queued request
    // would succeed, since "/ok" answers at once.
    server.scriptNext("/slot", {.status = 200, .body = "first", .delaySeconds = 0.6});
    std::mutex mutex;
    std::vector<std::pair<std::string, HttpResult>> results;
    // Makes a completion that files its result under a name. The name is copied into the inner
    // function because the parameter is gone by the time the completion runs, while the mutex and
    // the list are used by reference and live until the test ends.
    const auto collect = [&](std::string name) {
        return [&, name](HttpResult result) {
            std::lock_guard lock(mutex);
            results.emplace_back(name, std::move(result));
        };
    };
    single.start(get("/slot"), collect("first"));
    // The second request may be started only once the server has seen the first. Otherwise the two
    // could compete for the slot and the quick one might win it.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/slot") == 1; }));
    HttpRequest queued = get("/ok");
    queued.resourceTimeoutSeconds = 0.3;
    single.start(queued, collect("queued"));

    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return results.size() == 2;
    }));
    ASSERT_EQ(results[0].first, "first");
    ASSERT_TRUE(results[0].second.has_value());
    ASSERT_FALSE(results[1].second.has_value());
    EXPECT_EQ(results[1].second.error().code, Code::timedOut);
}

TEST_F(HttpSessionTest, ATimeLimitThatIsNotAPositiveNumberMeansTheDefault) {
    // Covers zero, a negative number, NaN and infinity in both limit fields. NaN needs its own
    // case because it compares false with everything, so a plain test for "not above zero" would
    // let it through.
    for (double timeout : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(timeout);
        HttpRequest request = get("/ok");
        request.timeoutSeconds = timeout;
        request.resourceTimeoutSeconds = timeout;
        const auto result = session.send(request);
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
        EXPECT_EQ(result->statusCode, 200);
    }
}

// ---- cancellation ---------------------------------------------------------------------------------

TEST_F(HttpSessionTest, CancellingTheWaitingTaskEndsTheTransferAtOnce) {
    // send() blocks, so it runs in a task on another thread while the test thread stays free to
    // cancel it. Waiting for the arrival first makes sure that a running transfer is cancelled and
    // not one that was yet to be sent.
    auto task = Task<HttpResult>::run([this] { return session.send(get("/hold")); });
    ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 1; }));

    task.cancel();

    // The server still holds its answer: only the cancellation can have ended the wait.
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(gate.isOpen());
    const auto result = task.value();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, Code::cancelled);
    // Read with no further wait: by the time send() has returned to the task, the transfer must
    // already be out of the session's count.
    EXPECT_EQ(session.activeTransferCount(), 0u);
}

TEST_F(HttpSessionTest, CancellingAWaitingTaskWorksWhileOtherTransfersRun) {
    // Another transfer keeps the session's own thread busy, so the task's request is handed over to it
    // rather than run on the task's thread.
    server.route("GET", "/hold2", [this](const LoopbackServer::Request&) {
        gate.wait();
        return text("late");
    });
    std::atomic<bool> otherDone{false};
    session.start(get("/hold"), [&](HttpResult) { otherDone = true; });
    ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 1; }));
    auto task = Task<HttpResult>::run([this] { return session.send(get("/hold2")); });
    // Two arrivals mean that both held requests are at the server, so the cancellation meets one
    // transfer while the other is still in flight.
    ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 2; }));

    task.cancel();

    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(gate.isOpen());
    ASSERT_FALSE(task.value().has_value());
    EXPECT_EQ(task.value().error().code, Code::cancelled);
    // The cancellation must touch its own transfer alone. The other is still waiting here and
    // completes once the gate opens; the test waits for that because its completion writes to a
    // local variable.
    EXPECT_FALSE(otherDone.load());
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return otherDone.load(); }));
}

TEST_F(HttpSessionTest, ManyTasksSendingAtOnceAllGetTheirAnswers) {
    server.route("GET", "/n",
                 [](const LoopbackServer::Request& request) { return text(request.query.find("v")->second); });
    // A transfer running in the background makes some senders hand their requests over.
    std::atomic<bool> backgroundDone{false};
    session.start(get("/hold"), [&](HttpResult) { backgroundDone = true; });

    constexpr int kTasks = 16;
    constexpr int kEach = 10;
    std::vector<Task<int>> tasks;
    for (int t = 0; t < kTasks; ++t) {
        tasks.push_back(Task<int>::run([this, t] {
            int correct = 0;
            for (int i = 0; i < kEach; ++i) {
                // Gives each request its own number, as the loop index stays below 100: task 3 at
                // step 7 asks for 307. The server echoes it, so an answer delivered to the wrong
                // sender counts as incorrect.
                const std::string value = std::to_string(t * 100 + i);
                const auto result = session.send(get("/n?v=" + value));
                correct += result && toString(result->body) == value;
            }
            return correct;
        }));
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(tasks.begin(), tasks.end(), [](const Task<int>& task) { return task.isFinished(); });
    }));
    for (const auto& task : tasks) EXPECT_EQ(task.value(), kEach);
    gate.release();
    // The background completion writes to a local of this test, so the test has to stay until it
    // has run and the session has no transfer left.
    ASSERT_TRUE(waitUntil([&] { return backgroundDone.load() && session.activeTransferCount() == 0; }));
}

TEST_F(HttpSessionTest, SendersWaitingOnASenderThatDrivesGetTheirAnswersWhileItStillWaits) {
    server.route("GET", "/n",
                 [](const LoopbackServer::Request& request) { return text(request.query.find("v")->second); });
    // The session is idle, so the first sender drives for its held request; the later senders' transfers are
    // completed by that sender's thread, which must wake each of them with its own answer.
    auto holder = Task<HttpResult>::run([this] { return session.send(get("/hold")); });
    // The first sender must have its request at the server before the others start. That makes it
    // the one that drives the session, and the eight senders below then depend on its thread for
    // their answers.
    ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 1; }));
    constexpr int kSenders = 8;
    std::vector<Task<bool>> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.push_back(Task<bool>::run([this, s] {
            const std::string value = std::to_string(s);
            const auto result = session.send(get("/n?v=" + value));
            return result && toString(result->body) == value;
        }));
    }
    // One more, cancelled while it waits: it ends with cancelled and the others are unaffected.
    auto cancelled = Task<HttpResult>::run([this] { return session.send(get("/hold")); });
    // The second arrival at the gate is the request that is about to be cancelled, so it is known
    // to be in flight and not still on its way.
    ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 2; }));
    cancelled.cancel();

    ASSERT_TRUE(waitUntil([&] {
        return cancelled.isFinished() &&
               std::all_of(senders.begin(), senders.end(), [](const Task<bool>& task) { return task.isFinished(); });
    }));
    for (const auto& sender : senders) EXPECT_TRUE(sender.value());
    ASSERT_FALSE(cancelled.value().has_value());
    EXPECT_EQ(cancelled.value().error().code, Code::cancelled);
    // The holder is still blocked although the eight others have their answers. This shows that
    // its thread handed their results out while its own transfer was pending, and not at the end.
    EXPECT_FALSE(holder.isFinished());
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return holder.isFinished(); }));
    ASSERT_TRUE(holder.value().has_value());
    EXPECT_EQ(toString(holder.value()->body), "late");
    EXPECT_EQ(session.activeTransferCount(), 0u);
}
TEST_F(HttpSessionTest, DestroyingASessionEndsABlockingSendInProgress) {
    auto local = std::make_unique<HttpSession>();
    auto task = Task<HttpResult>::run([&] { return local->send(get("/hold")); });
    // The arrival also shows that the task has already gone through the pointer into send().
    // Resetting it earlier could leave the task calling through a null pointer.
    ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 1; }));

    // Destroys the session while another thread is inside its send(). That call has to come back
    // with cancelled, although the server is still holding the answer.
    local.reset();

    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    ASSERT_FALSE(task.value().has_value());
    EXPECT_EQ(task.value().error().code, Code::cancelled);
}

TEST_F(HttpSessionTest, ATaskCancelledBeforeSendingSendsNothing) {
    auto context = TaskContext::make();
    context->cancel();
    // Makes the cancelled context the current task of the test's own thread, so send() finds the
    // cancellation before it does anything. The request count of 0 confirms that nothing went out.
    CurrentTaskScope scope(context);

    const auto result = session.send(get("/ok"));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, Code::cancelled);
    EXPECT_EQ(server.requestCount("/ok"), 0u);
}

TEST_F(HttpSessionTest, CancellingAStartedTransferCompletesItOnceWithCancelled) {
    std::atomic<int> completions{0};
    std::optional<HttpResult> outcome;
    std::mutex mutex;
    auto task = session.start(get("/hold"), [&](HttpResult result) {
        std::lock_guard lock(mutex);
        outcome = std::move(result);
        // The count is raised after the outcome is stored, so a test thread that sees the count
        // change can rely on the outcome being there.
        completions.fetch_add(1);
    });
    ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 1; }));

    task.cancel();
    ASSERT_TRUE(waitUntil([&] { return completions.load() == 1; }));
    // This second cancel comes after the completion has run, and opening the gate then lets the
    // server answer a request nobody waits for. Neither may cause another completion, which the
    // final count of 1 checks.
    task.cancel();
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return session.activeTransferCount() == 0; }));
    // A second transfer on the same session still works, and the first never completes again.
    ASSERT_TRUE(session.send(get("/ok")).has_value());
    MainLoop::shared().drain();

    EXPECT_EQ(completions.load(), 1);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().code, Code::cancelled);
}

TEST_F(HttpSessionTest, DestroyingASessionCancelsWhatIsStillRunning) {
    std::atomic<bool> done{false};
    // Declared outside the block because the completion may run after the session is gone. It is
    // queued for the main thread, which gets to it while waiting in the loop below.
    std::optional<HttpResult> outcome;
    {
        HttpSession local;
        local.start(
            get("/hold"),
            [&](HttpResult result) {
                outcome = std::move(result);
                done = true;
            },
            DispatchQueue::main());
        ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().code, Code::cancelled);
}

// ---- the asynchronous form --------------------------------------------------------------------------

TEST_F(HttpSessionTest, CompletionsRunOnTheDelegateQueueOrTheQueueNamed) {
    std::atomic<int> done{0};
    // These two are plain bools written on other threads. Each is set before the atomic count is
    // raised, and the test reads them after it has seen the count reach 2, so the writes are
    // visible by then.
    bool onDelegate = false;
    bool onMain = false;
    session.start(get("/ok"), [&](HttpResult result) {
        onDelegate = result.has_value() && DispatchQueue::currentSerial() == session.configuration().delegateQueue;
        done.fetch_add(1);
    });
    session.start(
        get("/ok"),
        [&](HttpResult result) {
            onMain = result.has_value() && MainLoop::isMainThread();
            done.fetch_add(1);
        },
        DispatchQueue::main());
    ASSERT_TRUE(waitUntil([&] { return done.load() == 2; }));
    EXPECT_TRUE(onDelegate);
    EXPECT_TRUE(onMain);
}

// startAwaited's completion runs where the transfer ends, never as a job of the pool: from a worker, with the
// session's own thread driving, and for a request refused at once, on the calling thread before the call returns.
TEST_F(HttpSessionTest, AnAwaitedTransferCompletesWithoutAWorker) {
    // onWorker and onQueue start out as true, the opposite of what the test expects of the driven
    // transfer, so a completion that did not fill them in would fail the checks and not pass by
    // accident.
    struct Heard {
        std::atomic<bool> done{false};
        bool answered = false;
        bool onWorker = true;
        bool onQueue = true;
    };
    const auto record = [](Heard& heard) {
        return [&heard](HttpResult result) {
            heard.answered = result.has_value() && result->statusCode == 200;
            heard.onWorker = WorkerPool::isWorkerThread();
            heard.onQueue = DispatchQueue::currentSerial() != nullptr;
            heard.done.store(true);
        };
    };
    Heard driven;
    // Starts the transfer from a worker thread, the case in which a completion could most easily
    // end up there. The test expects it on neither a worker nor a queue.
    auto task = Task<void>::run([&] { session.startAwaited(get("/ok"), record(driven)); });
    ASSERT_TRUE(waitUntil([&] { return driven.done.load(); }));
    EXPECT_TRUE(driven.answered);
    EXPECT_FALSE(driven.onWorker);
    EXPECT_FALSE(driven.onQueue);
    // The completion can be heard before startAwaited has returned on the worker, so the task is
    // waited for as well before its captured locals go away.
    task.wait();

    Heard refused;
    HttpRequest bad;
    bad.url = "ftp://127.0.0.1/x";
    session.startAwaited(bad, record(refused));
    // Checked with no wait in between: for a scheme that is refused, the completion has to have
    // run before startAwaited returns.
    EXPECT_TRUE(refused.done.load());
    EXPECT_FALSE(refused.answered);
    EXPECT_FALSE(refused.onQueue);
}

// startOrDrive runs the transfer, and its completion, on the calling thread only where that thread may wait (a
// worker outside any queue's job, or a thread marked as waiting anyway) and nothing else is in flight. Everywhere
// else it is start().
TEST_F(HttpSessionTest, StartOrDriveRunsTheTransferHereOnlyOnAnIdleWorker) {
    // Holds what the completion observed. beforeReturn needs both that it ran on the calling
    // thread and that the call had not yet returned, since a queue job might later run on that
    // same thread.
    struct Seen {
        std::atomic<bool> returned{false};
        bool beforeReturn = false;
        bool onDelegate = false;
        bool ok = false;
    };
    const auto startHere = [this](Seen& seen, std::atomic<bool>& done) {
        // Another thread may complete it before this one has marked the return: only this thread's own run counts.
        const std::thread::id caller = std::this_thread::get_id();
        session.startOrDrive(get("/ok"), [this, &seen, &done, caller](HttpResult result) {
            seen.beforeReturn = std::this_thread::get_id() == caller && !seen.returned.load();
            seen.onDelegate = DispatchQueue::currentSerial() == session.configuration().delegateQueue;
            seen.ok = result.has_value();
            done.store(true);
        });
        seen.returned.store(true);
    };
    // One row for each kind of caller, with drivenHere saying whether the transfer should run on
    // that thread. The delegate queue is expected exactly when it should not, so the one flag
    // settles both checks.
    struct Case {
        const char* name;
        enum class From { task, taskWithOtherInFlight, mainThread, mainThreadThatWaits, serialQueue } from;
        bool drivenHere;
    };
    using From = Case::From;
    const auto serial = DispatchQueue::makeSerial("test.start-or-drive");
    for (const Case& c : {Case{"an idle session on a task", From::task, true},
                          Case{"another transfer in flight", From::taskWithOtherInFlight, false},
                          Case{"the main thread", From::mainThread, false},
                          Case{"the main thread, marked as waiting anyway", From::mainThreadThatWaits, true},
                          Case{"a serial queue's job", From::serialQueue, false}}) {
        SCOPED_TRACE(c.name);
        Gate other;
        server.route("GET", "/other", [&other](const LoopbackServer::Request&) {
            other.wait();
            return text("other");
        });
        std::atomic<bool> otherDone{false};
        if (c.from == From::taskWithOtherInFlight) {
            session.start(get("/other"), [&](HttpResult) { otherDone.store(true); });
            // The other transfer has to be at the server and held there before the case starts, or
            // the session might still look idle to startOrDrive.
            ASSERT_TRUE(waitUntil([&] { return other.arrivals.load() == 1; }));
        }
        Seen seen;
        std::atomic<bool> done{false};
        switch (c.from) {
            case From::task:
            case From::taskWithOtherInFlight: Task<void>::run([&] { startHere(seen, done); }).wait(); break;
            case From::mainThread: startHere(seen, done); break;
            case From::mainThreadThatWaits: {
                // Marks this thread as one that waits anyway for as long as the scope object
                // lives, so the call has to be made inside the braces. The main thread without the
                // mark is the case above, which must not drive.
                const HttpSession::CallerWaitsScope waits;
                startHere(seen, done);
                break;
            }
            case From::serialQueue: serial->sync([&] { startHere(seen, done); }); break;
        }
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
        EXPECT_TRUE(seen.ok);
        EXPECT_EQ(seen.beforeReturn, c.drivenHere);
        EXPECT_EQ(seen.onDelegate, !c.drivenHere);
        other.release();
        if (c.from == From::taskWithOtherInFlight) {
            ASSERT_TRUE(waitUntil([&] { return otherDone.load(); }));
        }
        // The next case needs an idle session. A transfer still counted from this one would make
        // startOrDrive fall back to start() and fail a row that expects the transfer to be driven.
        ASSERT_TRUE(waitUntil([&] { return session.activeTransferCount() == 0; }));
    }
}

// A completion the session thread delivers runs once the session has let its driver role go: the next request it
// starts, on a thread that waits for it, finds the session idle and is driven there, every time.
TEST_F(HttpSessionTest, ARequestStartedFromACompletionFindsTheSessionIdle) {
    // Whether the driver role is let go before the completion runs depends on timing, so one
    // passing round would prove little. Twenty rounds make a wrong order far more likely to show.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> returned{false};
        std::atomic<bool> drivenHere{false};
        std::atomic<bool> secondOk{false};
        std::atomic<bool> secondDone{false};
        std::atomic<bool> firstDone{false};
        session.start(get("/ok"), [&](HttpResult first) {
            EXPECT_TRUE(first.has_value());
            const HttpSession::CallerWaitsScope waits;
            const std::thread::id caller = std::this_thread::get_id();
            session.startOrDrive(get("/ok"), [&, caller](HttpResult second) {
                secondOk.store(second.has_value());
                // Two conditions together mean that it was driven in place: the same thread as the
                // caller, and startOrDrive not yet returned. Had the request been handed over, its
                // completion would run elsewhere or after the return.
                drivenHere.store(std::this_thread::get_id() == caller && !returned.load());
                secondDone.store(true);
            });
            returned.store(true);
            firstDone.store(true);
        });
        // Both flags are needed. The second completion normally finishes inside the first, and the
        // first still writes to locals of this round after it, so the round must not end before
        // both are done.
        ASSERT_TRUE(waitUntil([&] { return firstDone.load() && secondDone.load(); }));
        ASSERT_TRUE(waitUntil([&] { return session.activeTransferCount() == 0; }));
        EXPECT_TRUE(drivenHere.load());
        EXPECT_TRUE(secondOk.load());
    }
}

TEST_F(HttpSessionTest, CancellingTheTaskThatDrivesAStartOrDriveEndsItOnceWithCancelled) {
    std::atomic<int> completions{0};
    std::optional<HttpResult> outcome;
    auto task = Task<void>::run([&] {
        session.startOrDrive(get("/hold"), [&](HttpResult result) {
            outcome = std::move(result);
            completions.fetch_add(1);
        });
    });
    ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 1; }));
    // A plain start() would have returned at once and let the task finish. That it is still
    // running shows that its thread is busy with the transfer, which is the situation this test
    // needs to cancel.
    EXPECT_FALSE(task.isFinished()) << "the task's thread drives the held transfer";

    task.cancel();

    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(gate.isOpen());
    // Needs no wait of its own, as the completion runs on the task's thread before startOrDrive
    // returns, and the task has finished.
    EXPECT_EQ(completions.load(), 1);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().code, Code::cancelled);
    EXPECT_EQ(session.activeTransferCount(), 0u);
}

TEST_F(HttpSessionTest, ACompletionGoesOutWhileOtherTransfersStillRun) {
    std::atomic<bool> heldDone{false};
    std::atomic<bool> quickDone{false};
    session.start(get("/hold"), [&](HttpResult) { heldDone.store(true); });
    ASSERT_TRUE(waitUntil([&] { return gate.arrivals.load() == 1; }));
    session.start(get("/ok"), [&](HttpResult result) { quickDone.store(result.has_value()); });
    // Gathering completions into one hand-off must not keep this one until the held transfer ends.
    ASSERT_TRUE(waitUntil([&] { return quickDone.load(); }));
    EXPECT_FALSE(heldDone.load());
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return heldDone.load(); }));
}

TEST_F(HttpSessionTest, TwoHundredConcurrentRequestsCompleteWithinTheConnectionLimit) {
    HttpSession::Configuration configuration;
    configuration.maxConnectionsPerHost = 4;
    HttpSession limited(configuration);
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    server.route("GET", "/item", [&](const LoopbackServer::Request& request) {
        const int now = inFlight.fetch_add(1) + 1;
        int seen = mostInFlight.load();
        // Keeps the highest number of handlers seen at once. When another thread has changed the
        // maximum, the failed exchange loads the new value into seen and the loop compares again:
        // with now at 3 and seen at 2, a rival that stored 4 ends the loop without a write.
        while (now > seen && !mostInFlight.compare_exchange_weak(seen, now)) {
        }
        auto response = text(request.query.find("i")->second);
        inFlight.fetch_sub(1);
        return response;
    });

    constexpr int kCount = 200;
    std::atomic<int> done{0};
    std::atomic<int> matching{0};
    for (int i = 0; i < kCount; ++i) {
        limited.start(get("/item?i=" + std::to_string(i)), [&, i](HttpResult result) {
            // The server sends the index back, so a mix-up between the 200 answers lowers the
            // matching count even though all of them have status 200.
            if (result && result->statusCode == 200 && toString(result->body) == std::to_string(i)) {
                matching.fetch_add(1);
            }
            done.fetch_add(1);
        });
    }
    EXPECT_LE(limited.activeTransferCount(), static_cast<std::size_t>(kCount));

    ASSERT_TRUE(waitUntil([&] { return done.load() == kCount; }));
    EXPECT_EQ(matching.load(), kCount);
    // Read right after the last completion, so a transfer has to leave the count before its
    // completion runs.
    EXPECT_EQ(limited.activeTransferCount(), 0u);
    EXPECT_LE(mostInFlight.load(), 4);
    std::set<int> ports;
    for (const auto& request : server.received()) ports.insert(request.remotePort);
    // The lower bound shows that requests ran side by side and not down a single connection; the
    // upper bound is the configured limit of 4.
    EXPECT_GE(ports.size(), 2u);
    EXPECT_LE(ports.size(), 4u);
}

TEST_F(HttpSessionTest, TheConnectionsOfABurstStayOpenForTheNextBurst) {
    constexpr int kBurst = 6;
    HttpSession::Configuration configuration;
    configuration.maxConnectionsPerHost = kBurst;
    HttpSession burstSession(configuration);
    // Each answer waits until its whole burst has arrived, so every burst needs all its connections at once.
    std::mutex mutex;
    std::condition_variable arrivedChanged;
    int arrived = 0;
    server.route("GET", "/burst", [&](const LoopbackServer::Request&) {
        std::unique_lock lock(mutex);
        // Works out the total at which this request's burst is full, and does so before counting
        // itself. The first six see 0 to 5 and wait for 6, the next six see 6 to 11 and wait for
        // 12. Computed after the increment, the sixth request would get 12 and wait for a burst
        // that has not started.
        const int burstEnd = (arrived / kBurst + 1) * kBurst;
        ++arrived;
        arrivedChanged.notify_all();
        arrivedChanged.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= burstEnd; });
        return text("ok");
    });
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> done{0};
        std::atomic<int> succeeded{0};
        for (int i = 0; i < kBurst; ++i) {
            burstSession.start(get("/burst"), [&](HttpResult result) {
                if (result && result->statusCode == 200) succeeded.fetch_add(1);
                done.fetch_add(1);
            });
        }
        // The second burst must not start before the first has been answered in full, or the
        // server would mix the two and the first burst's connections would not be free for reuse.
        ASSERT_TRUE(waitUntil([&] { return done.load() == kBurst; }));
        ASSERT_EQ(succeeded.load(), kBurst);
    }
    std::set<int> ports;
    for (const auto& request : server.received()) ports.insert(request.remotePort);
    // Twelve requests came in, six at a time, so six distinct ports mean that the second burst ran
    // on the connections the first had opened.
    EXPECT_EQ(ports.size(), static_cast<std::size_t>(kBurst));
}

// ---- refused and failed requests ------------------------------------------------------------------

TEST_F(HttpSessionTest, RedirectsAreFollowedOnlyToHttpAndHttps) {
    struct Case {
        std::string location;
        std::optional<Code> error;
    };
    // The first three point a redirect at schemes other than http and https, and each must end as
    // an unsupported address. The last goes to the test server, where the reported url has to be
    // the final address and not the one first asked for.
    const std::vector<Case> cases = {
        {"file:///etc/passwd", Code::unsupportedURL},
        {"ftp://127.0.0.1/file", Code::unsupportedURL},
        {"gopher://127.0.0.1/", Code::unsupportedURL},
        {url("/ok"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        auto response = text("moved", 302);
        response.headers = {{"Location", c.location}};
        server.scriptNext("/redirect", response);
        const auto result = session.send(get("/redirect"));
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code, *c.error);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->statusCode, 200);
            EXPECT_EQ(toString(result->body), "ok");
            EXPECT_EQ(result->url, url("/ok"));
        }
    }
}

TEST_F(HttpSessionTest, KeptToLoopbackAnOutsideHostFailsBeforeAnyLookup) {
    // The setting is static and so applies to other sessions in the process as well. The earlier
    // value is kept here and put back after the last check.
    const bool before = HttpSession::loopbackOnly();
    HttpSession::setLoopbackOnly(true);
    for (const char* outside : {"https://v.example.com/a.mp4", "http://10.0.0.1:8080/x"}) {
        SCOPED_TRACE(outside);
        HttpRequest request;
        request.url = outside;
        const auto result = session.send(request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, Code::cannotFindHost);
    }
    auto localhost = get("/ok");
    localhost.url.replace(localhost.url.find("127.0.0.1"), 9, "localhost");
    EXPECT_TRUE(session.send(localhost).has_value());
    EXPECT_TRUE(session.send(get("/ok")).has_value());
    HttpSession::setLoopbackOnly(before);
}

// Requests from one thread, each differing from the one before in its address or in one field: each is judged
// by its own.
TEST_F(HttpSessionTest, EachRequestIsJudgedByItsOwnAddressAndFields) {
    const bool before = HttpSession::loopbackOnly();
    HttpSession::setLoopbackOnly(true);
    const std::string port = std::to_string(server.port());
    const auto request = [](std::string url, std::string header = "v", std::string method = "GET") {
        HttpRequest made;
        made.url = std::move(url);
        made.method = std::move(method);
        made.headers.set("X-Value", header);
        return made;
    };
    struct Case {
        HttpRequest request;
        std::optional<Code> failure;
    };
    // Good requests stand between the refused ones, which differ from them in host, header, method
    // or scheme. A verdict remembered from the row before would then let a bad request out or
    // refuse a good one.
    const std::vector<Case> cases = {
        {request(url("/ok")), std::nullopt},
        {request("http://10.0.0.1:" + port + "/ok"), Code::cannotFindHost},
        {request(url("/ok")), std::nullopt},
        {request(url("/ok"), "a\r\nX-Injected: 1"), Code::unknown},
        {request(url("/ok"), "v", "GET /other"), Code::unknown},
        {request("ftp://127.0.0.1:" + port + "/ok"), Code::unsupportedURL},
        {request("http://127.0.0.1:" + port + "/ok"), std::nullopt},
        {request("http://exa mple.com/"), Code::badURL},
        {request("http://localhost:" + port + "/ok"), std::nullopt},
        {request("https://v.example.com/ok"), Code::cannotFindHost},
        {request(url("/ok")), std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto result = session.send(cases[i].request);
        if (!cases[i].failure) {
            EXPECT_TRUE(result.has_value());
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, *cases[i].failure);
    }
    HttpSession::setLoopbackOnly(before);
    // Five rows expect no failure, so five requests may have reached the server. A higher count
    // would mean that one of the refused rows was sent after all.
    EXPECT_EQ(server.received().size(), 5u);
}

TEST_F(HttpSessionTest, ARedirectIsReturnedWhenNotFollowed) {
    auto response = text("moved", 302);
    // The same location is an error when redirects are followed. With following switched off it is
    // merely a header in the answer, so it comes back unjudged with status 302.
    response.headers = {{"Location", "file:///etc/passwd"}};
    server.scriptNext("/redirect", response);
    HttpRequest request = get("/redirect");
    request.followRedirects = false;
    const auto result = session.send(request);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->statusCode, 302);
    EXPECT_EQ(result->headers.get("location"), "file:///etc/passwd");
}

TEST_F(HttpSessionTest, ARedirectLoopEndsWithTooManyRedirects) {
    server.route("GET", "/loop", [this](const LoopbackServer::Request&) {
        auto response = text("again", 302);
        response.headers = {{"Location", url("/loop")}};
        return response;
    });
    const auto result = session.send(get("/loop"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, Code::httpTooManyRedirects);
}

TEST_F(HttpSessionTest, ABodyOverTheCapIsRefusedWithItsOwnError) {
    server.route("GET", "/big", [](const LoopbackServer::Request&) { return text(std::string(2000, 'x')); });
    HttpRequest request = get("/big");

    // The two caps sit on either side of the boundary for a body of 2000 bytes: 1999 refuses it
    // and 2000 accepts it, so the limit itself is still allowed.
    request.maxResponseBytes = 1999;
    const auto refused = session.send(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::dataLengthExceedsMaximum);
    EXPECT_EQ(refused.error().localizedDescription(),
              "The response body is larger than the allowed maximum. (the limit is 1999 bytes)");

    request.maxResponseBytes = 2000;
    const auto accepted = session.send(request);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->body.size(), 2000u);
}

TEST_F(HttpSessionTest, TheDefaultCapIsSixteenMebibytes) {
    // The cap is 16777216 bytes and the body sent below is one byte longer, so the test would also
    // notice a default that is slightly too generous.
    EXPECT_EQ(HttpRequest{}.maxResponseBytes, 16u * 1024 * 1024);
    server.route("GET", "/huge",
                 [](const LoopbackServer::Request&) { return text(std::string(16u * 1024 * 1024 + 1, 'x')); });
    const auto result = session.send(get("/huge"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, Code::dataLengthExceedsMaximum);
}

TEST_F(HttpSessionTest, UnsupportedAndMalformedUrlsAreRefusedBeforeSending) {
    struct Case {
        std::string url;
        Code code;
    };
    // The first four name a scheme the session does not speak. The rest have no usable scheme or
    // host, or contain a space, and count as malformed. The two groups get different codes.
    const std::vector<Case> cases = {
        {"file:///etc/passwd", Code::unsupportedURL},
        {"ftp://127.0.0.1/x", Code::unsupportedURL},
        {"javascript:alert(1)", Code::unsupportedURL},
        {"data:text/plain,hi", Code::unsupportedURL},
        {"not a url", Code::badURL},
        {"", Code::badURL},
        {"http://", Code::badURL},
        {"http://exa mple.com/", Code::badURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest request;
        request.url = c.url;
        const auto result = session.send(request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code);
        // The error carries the text exactly as the caller gave it, also when it is empty or could
        // not be parsed.
        EXPECT_EQ(result.error().failingURL, c.url);
    }
    // The scheme is not case-sensitive.
    HttpRequest upper;
    upper.url = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/ok";
    EXPECT_TRUE(session.send(upper).has_value());
}

TEST_F(HttpSessionTest, HeaderAndMethodTextThatWouldInjectIsRefused) {
    std::vector<HttpRequest> requests(3, get("/ok"));
    // Sent as it stands, the line break would end the field and turn the rest into a header of its
    // own. The other two break the grammar in a similar way: a space inside a header name, and a
    // method that brings its own target and line end.
    requests[0].headers.set("X-Value", "a\r\nX-Injected: 1");
    requests[1].headers.set("Bad Name", "v");
    requests[2].method = "GET /other HTTP/1.1\r\n";
    for (const auto& request : requests) {
        const auto result = session.send(request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, Code::unknown);
    }
    EXPECT_EQ(server.received().size(), 0u);
}

TEST_F(HttpSessionTest, AsynchronousRefusalsStillCompleteOnTheQueue) {
    std::atomic<bool> done{false};
    std::optional<HttpResult> outcome;
    HttpRequest request;
    request.url = "ftp://127.0.0.1/x";
    session.start(
        request,
        [&](HttpResult result) {
            outcome = std::move(result);
            done = true;
        },
        DispatchQueue::main());
    // The main loop has not run since start() was called on this thread, so a completion already
    // seen here would have been called directly instead of through the queue.
    EXPECT_FALSE(done.load());
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().code, Code::unsupportedURL);
    EXPECT_EQ(session.activeTransferCount(), 0u);
}

// A refused request never had a place among the waiting ones; cancelling it must leave its refusal as it was.
TEST_F(HttpSessionTest, CancellingARefusedRequestLeavesItsRefusal) {
    std::atomic<int> completions{0};
    std::optional<HttpResult> outcome;
    HttpRequest request;
    request.url = "ftp://127.0.0.1/x";
    const HttpTask task = session.start(request, [&](HttpResult result) {
        outcome = std::move(result);
        ++completions;
    });
    // The refusal is already decided at this point although its completion may still be queued.
    // The cancel must neither change the outcome to cancelled nor lead to a second completion.
    task.cancel();
    ASSERT_TRUE(waitUntil([&] { return completions.load() == 1; }));
    // A request that does go out afterwards finds the session's state intact.
    EXPECT_TRUE(session.send(get("/ok")).has_value());
    EXPECT_EQ(completions.load(), 1);
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().code, Code::unsupportedURL);
    EXPECT_EQ(session.activeTransferCount(), 0u);
}

// Finds a port with no listener by binding a socket to port 0, for which the system picks a free
// number, reading the number back and closing the socket. A connection to it is then refused,
// which is what the caller wants to provoke.
int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The address structure holds the port in network byte order, so it is converted before it is
    // put into a URL as text.
    return ntohs(address.sin_port);
}

TEST_F(HttpSessionTest, ConnectionProblemsAreClassified) {
    struct Case {
        std::string url;
        Code code;
    };
    // The three cases fail at successive stages: connecting, finding the host and the TLS
    // handshake. Names under .invalid are reserved and do not resolve, so the second case does not
    // depend on a real domain.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(unusedPort()) + "/", Code::cannotConnectToHost},
        {"http://host-that-does-not-exist.invalid/", Code::cannotFindHost},
        // TLS spoken to a plain HTTP server.
        {"https://127.0.0.1:" + std::to_string(server.port()) + "/ok", Code::secureConnectionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest request;
        request.url = c.url;
        // Generous: a resolver that cannot be reached may take a while to give up on the name.
        request.timeoutSeconds = 60;
        const auto result = session.send(request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_FALSE(result.error().localizedDescription().empty());
    }
}

TEST_F(HttpSessionTest, BrokenAnswersAreClassified) {
    ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    struct Case {
        std::string name;
        std::string reply;
        Code code;
        std::size_t cap = HttpRequest::defaultMaxResponseBytes;
    };
    const std::string chunk(3000, 'c');
    char chunkSize[16];
    // A chunk begins with its size in hexadecimal, so the 3000 bytes are announced as bb8. That is
    // over the cap of 2000 used for this case.
    std::snprintf(chunkSize, sizeof chunkSize, "%zx", chunk.size());
    // Both near and far lengths are tried: 16777215 is one byte under the default cap and so is
    // not refused for its size, but the answer ends after a few bytes and counts as a lost
    // connection. 8589934592 is 8 GiB, more than 32 bits can hold, and is refused for the size it
    // announces.
    const std::vector<Case> cases = {
        {"cut mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly part",
         Code::networkConnectionLost},
        {"closed without answer", "", Code::networkConnectionLost},
        {"not HTTP", "hello there\r\n", Code::badServerResponse},
        {"chunked body over the cap",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + std::string(chunkSize) +
             "\r\n" + chunk + "\r\n0\r\n\r\n",
         Code::dataLengthExceedsMaximum, 2000},
        // Announcing nearly the whole cap and sending a few bytes: the room made follows what came.
        {"cut far short of a length under the cap",
         "HTTP/1.1 200 OK\r\nContent-Length: 16777215\r\nConnection: close\r\n\r\nonly part",
         Code::networkConnectionLost},
        {"announcing gigabytes over the cap and sending a few bytes",
         "HTTP/1.1 200 OK\r\nContent-Length: 8589934592\r\nConnection: close\r\n\r\nonly part",
         Code::dataLengthExceedsMaximum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        raw.script({c.reply, false});
        HttpRequest request;
        request.url = raw.baseUrl() + "/";
        request.maxResponseBytes = c.cap;
        const auto result = session.send(request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code) << result.error().localizedDescription();
    }
}

// The body's end is known only from a Content-Length that is one decimal number (a list of equal ones counts as
// that number); any other is refused, however the bytes after it end, and not read to the close.
TEST_F(HttpSessionTest, AContentLengthThatIsNotOneNumberIsABadServerResponse) {
    ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    struct Case {
        std::string fields;
        std::optional<std::string> body;  // none: refused
        std::string method = "GET";
    };
    // The second value is 2 to the power of 63, one more than a signed 64-bit number can hold, and
    // the first is too large even for an unsigned one. The rows with a list or a repeated field
    // tell apart lengths that agree, which are accepted, from ones that differ.
    const std::vector<Case> cases = {
        {"Content-Length: 99999999999999999999\r\n", std::nullopt},
        {"Content-Length: 9223372036854775808\r\n", std::nullopt},
        {"Content-Length: 3, 5\r\n", std::nullopt},
        {"Content-Length: 3\r\nContent-Length: 4\r\n", std::nullopt},
        {"Content-Length: +3\r\n", std::nullopt},
        {"Content-Length: 3abc\r\n", std::nullopt},
        {"Content-Length: 3,\r\n", std::nullopt},
        {"Content-Length: \r\n", std::nullopt},
        {"Content-Length: -3\r\n", std::nullopt},
        {"Content-Length: 3, 3\r\n", "abc"},
        {"Content-Length: 3\r\nContent-Length:  3 \r\n", "abc"},
        // Framed by the chunks: the length does not count.
        {"Transfer-Encoding: chunked\r\nContent-Length: 99999999999999999999\r\n", "abc"},
        // An answer to HEAD has no body, whatever length it names.
        {"Content-Length: 99999999999999999999\r\n", "", "HEAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields + c.method);
        const bool chunked = c.fields.starts_with("Transfer-Encoding");
        // Chooses bytes that suit the framing: none for HEAD, the three letters as one chunk of
        // size 3 followed by the closing empty chunk, or the bare letters. The refused cases also
        // send the three letters, so it is the length field alone that makes them fail.
        const std::string body = c.method == "HEAD" ? "" : chunked ? "3\r\nabc\r\n0\r\n\r\n" : "abc";
        raw.script({"HTTP/1.1 200 OK\r\n" + c.fields + "Connection: close\r\n\r\n" + body, false});
        HttpRequest request;
        request.url = raw.baseUrl() + "/video.mp4";
        request.method = c.method;

        const auto result = session.send(request);

        // No value means that the request must be refused, while an empty text means an accepted
        // answer without a body, as in the HEAD case. The two must not be merged.
        if (!c.body) {
            ASSERT_FALSE(result.has_value()) << toString(result->body);
            EXPECT_EQ(result.error().code, Code::badServerResponse) << result.error().localizedDescription();
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
            EXPECT_EQ(toString(result->body), *c.body);
        }
    }
}

// A body framed by its length arrives as long as announced, whatever else the server sends after it, in room
// made for exactly that length, also when it is longer than the room first made and arrives in many pieces;
// chunked bodies, whose length nobody announced, arrive whole too.
TEST_F(HttpSessionTest, BodiesArriveWholeInRoomMadeForTheirLength) {
    ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    struct Case {
        std::string name;
        std::string framing;  // empty: chunked
        std::string sent;
        std::string expected;
    };
    std::string large(300 * 1024, 'a');
    // Puts a different letter at every 4093rd byte, starting with b at 0 and x at 4093. In a body
    // of equal letters, pieces that were swapped or repeated would go unnoticed.
    for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('b' + i % 23);
    const auto length = [](std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; };
    // Frames each piece as its size in hexadecimal, a line break, the bytes and another line
    // break, so "ab" becomes 2, then ab. The closing chunk of size 0 marks the end of the body.
    const auto chunked = [](const std::vector<std::string>& chunks) {
        std::string text;
        for (const auto& c : chunks) {
            char size[16];
            std::snprintf(size, sizeof size, "%zx", c.size());
            text += std::string(size) + "\r\n" + c + "\r\n";
        }
        return text + "0\r\n\r\n";
    };
    const std::vector<Case> cases = {
        {"empty", length(0), "", ""},
        {"small", length(3), "abc", "abc"},
        {"more sent than announced", length(3), "abcdef", "abc"},
        {"longer than the first room", length(large.size()), large, large},
        {"small chunks", "", chunked({"ab", "c", "defg"}), "abcdefg"},
        {"large chunks", "", chunked({large.substr(0, 70000), large.substr(70000)}), large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string framing = c.framing.empty() ? "Transfer-Encoding: chunked\r\n" : c.framing;
        raw.script({"HTTP/1.1 200 OK\r\n" + framing + "Connection: close\r\n\r\n" + c.sent, false});
        HttpRequest request;
        request.url = raw.baseUrl() + "/body";

        const auto result = session.send(request);

        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
        EXPECT_EQ(toString(result->body), c.expected);
        if (!c.framing.empty()) {
            // Compares the capacity and not just the size, so room that was grown in steps or
            // rounded up fails. The check is left out for chunked bodies, whose length is not
            // known in advance.
            EXPECT_EQ(result->body.capacity(), c.expected.size());
        }
    }
}

// Makes header lines with distinct names, X-F0 up to X-F followed by count - 1, that share one
// value. Tests use the count to reach the limit on fields and the length of the value to reach the
// limit on bytes.
std::string fieldLines(std::size_t count, const std::string& valueText = "1") {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) lines += "X-F" + std::to_string(i) + ": " + valueText + "\r\n";
    return lines;
}

TEST_F(HttpSessionTest, MalformedOrOversizedHeaderSectionsAreBadServerResponses) {
    ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    struct Case {
        std::string name;
        std::string fields;
        std::string detail;
        std::string status = "HTTP/1.1 200 OK";
    };
    // The rows over a limit are built to break one limit at a time. The 1001 short lines come to
    // some 10 KB, far below the size limit, while 300 lines of about 1010 bytes make some 303000
    // bytes with far fewer than 1000 fields. In the last row each section is 131190 bytes, and
    // both together are 262380, just over 262144.
    const std::vector<Case> cases = {
        // A bare CR is where a second field would be smuggled in; it never becomes one.
        {"bare CR in a value", "X-Note: one\rX-Injected: two\r\n", "carriage return"},
        {"bare CR in a folded line", "X-Note: one\r\n two\rX-Injected: two\r\n", "carriage return"},
        // libcurl refuses these two before they reach the session, with texts of its own.
        {"bare CR in a name", "X-Note\r: one\r\n", "header line"},
        {"NUL in a value", std::string("X-Note: one\0two\r\n", 17), ""},
        {"a 1 MiB line", "X-Big: " + std::string(1u << 20, 'a') + "\r\n", "header line is too long"},
        {"more fields than allowed", fieldLines(1001), "more than 1000 header fields"},
        {"one name repeated too often",
         [] {
             std::string lines;
             for (int i = 0; i < 1001; ++i) lines += "X-Dup: 1\r\n";
             return lines;
         }(),
         "more than 1000 header fields"},
        {"a header section over the size limit", fieldLines(300, std::string(1000, 'v')),
         "header sections are larger than 262144 bytes"},
        // Each section within the limit, both together over it.
        {"an interim answer and the final one over the size limit",
         fieldLines(130, std::string(1000, 'v')) + "\r\nHTTP/1.1 200 OK\r\n" + fieldLines(130, std::string(1000, 'v')),
         "header sections are larger than 262144 bytes", "HTTP/1.1 103 Early Hints"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Apart from its header fields the answer is well formed, with a length of 2 and the body
        // "ok", so a refusal can come only from the fields under test.
        raw.script({c.status + "\r\n" + c.fields + "Content-Length: 2\r\nConnection: close\r\n\r\nok", false});
        // Another transfer on the same session is not held up or failed by the refusal.
        std::atomic<bool> otherDone{false};
        std::optional<HttpResult> other;
        session.start(get("/ok"), [&](HttpResult result) {
            other = std::move(result);
            otherDone = true;
        });
        HttpRequest request;
        request.url = raw.baseUrl() + "/";

        const auto result = session.send(request);

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, Code::badServerResponse) << result.error().localizedDescription();
        EXPECT_THAT(result.error().localizedDescription(), ::testing::HasSubstr(c.detail));
        // The other completion writes to locals of this pass, so the pass has to wait for it
        // before it ends. Its answer also shows that the refusal did not spill over to a
        // neighbour.
        ASSERT_TRUE(waitUntil([&] { return otherDone.load(); }));
        ASSERT_TRUE(other->has_value());
        EXPECT_EQ(toString((*other)->body), "ok");
    }
}

TEST_F(HttpSessionTest, AHeaderSectionAtItsLimitsArrivesWhole) {
    ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    // 1000 field lines in all, the last ones repeating and folding earlier names.
    const std::string fields = fieldLines(995, std::string(200, 'v')) +
                               "X-F0: again\r\n"
                               "X-F1: first half,\r\n"
                               "\t second half\r\n"
                               "X-f2: last\r\n";
    // With the two fields added here the section has 995 + 3 + 2 = 1000 fields, exactly the number
    // allowed; the folded line continues X-F1 and is not a field of its own. The 995 long lines
    // make 208840 bytes, so the size limit is not reached.
    raw.script({"HTTP/1.1 200 OK\r\n" + fields + "Content-Length: 2\r\nConnection: close\r\n\r\nok", false});
    HttpRequest request;
    request.url = raw.baseUrl() + "/";

    const auto result = session.send(request);

    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
    const auto& headers = result->headers;
    // 995 distinct names, Content-Length and Connection.
    EXPECT_EQ(headers.size(), 997u);
    // A repeated field takes the place of the earlier one instead of moving to the end, so the
    // first three positions still belong to X-F0, X-F1 and X-F2. The third shows that the later
    // spelling of the name, X-f2, is kept together with its value.
    EXPECT_EQ(headers.fields()[0], (HttpHeaders::Field{"X-F0", "again"}));
    // A folded line continues the field of the line before it, also when that line replaced an earlier one.
    EXPECT_EQ(headers.fields()[1], (HttpHeaders::Field{"X-F1", "first half, second half"}));
    EXPECT_EQ(headers.fields()[2], (HttpHeaders::Field{"X-f2", "last"}));
    EXPECT_EQ(headers.get("x-f994"), std::string(200, 'v'));
    EXPECT_EQ(toString(result->body), "ok");
}

// A folded continuation with no field before it is malformed. libcurl 7.88 kept a pointer to the last header of a
// handle's previous transfer, and such an answer on a reused handle made it read freed memory; newer libcurl passes
// the line on, and the session refuses it.
TEST_F(HttpSessionTest, AFoldedFirstHeaderLineAfterEarlierTransfersIsRefusedSafely) {
    ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each round completes an ordinary transfer first, so that the handle used for the folded
        // answer has headers from an earlier one behind it. The check that those headers are not
        // empty makes sure that this is so.
        const auto earlier = session.send(get("/ok"));
        ASSERT_TRUE(earlier.has_value());
        ASSERT_FALSE(earlier->headers.empty());
        raw.script({"HTTP/1.1 200 OK\r\n\tX-Folded: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", false});
        HttpRequest request;
        request.url = raw.baseUrl() + "/";
        // Checks only that the request fails, not with which code, because libcurl itself may
        // refuse the line or pass it on for the session to refuse.
        EXPECT_FALSE(session.send(request).has_value());
    }
}

// A self-signed certificate for 127.0.0.1, as an attacker on the path would present.
struct SelfSignedIdentity {
    // The structure owns both pointers and frees them in its destructor. It must not be copied, as
    // two copies would free the same key and certificate.
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;

    SelfSignedIdentity() {
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        // OpenSSL counts certificate versions from zero, so 2 stands for version 3.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        // The certificate is valid from now for 3600 seconds, so its dates give no reason to
        // refuse it.
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Using the subject's own name as the issuer and signing with the certificate's own key is
        // what makes it self-signed. The signature has to come last, because it covers the fields
        // set before it.
        X509_set_issuer_name(certificate, name);
        X509_sign(certificate, key, EVP_sha256());
    }
    ~SelfSignedIdentity() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

TEST_F(HttpSessionTest, AnUntrustedCertificateIsRefused) {
    // Declared before the server, so it is destroyed after it and the key and certificate remain
    // valid for as long as the server may use them.
    SelfSignedIdentity identity;
    httplib::SSLServer tls(identity.certificate, identity.key);
    ASSERT_TRUE(tls.is_valid());
    std::atomic<bool> reached{false};
    tls.Get("/secret", [&](const httplib::Request&, httplib::Response& response) {
        reached = true;
        response.set_content("secret", "text/plain");
    });
    // Binding happens on this thread, before the listener starts, so the port is known when the
    // request is built. The loop further down waits until the server is running, so that the
    // request meets a live listener and stop() has something to stop.
    const int port = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&] { tls.listen_after_bind(); });
    while (!tls.is_running()) std::this_thread::yield();

    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(port) + "/secret";
    const auto result = session.send(request);

    // The server is stopped and its thread joined before any assertion that could leave the test,
    // because destroying a std::thread that is still joinable ends the whole process.
    tls.stop();
    thread.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, Code::secureConnectionFailed);
    // The handler must not have run: the client has to give up during the TLS handshake, before it
    // sends a request line or any header.
    EXPECT_FALSE(reached.load());
}

}  // namespace
}  // namespace qor::platform
