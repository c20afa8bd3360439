#include "testing/LoopbackServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <string_view>

namespace qor::testkit {
namespace {

TEST(LoopbackServerTest, ServesRoutesScriptedAnswersAndRecordsRequests) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    EXPECT_GT(server.port(), 0);
    server.route("POST", "/echo", [](const LoopbackServer::Request& request) {
        return LoopbackServer::Response{
            .status = 201, .body = request.body + "|" + request.header("x-tag"), .contentType = "text/plain"};
    });
    server.scriptNext("/echo", {.status = 503, .body = "busy"});

    httplib::Client client("127.0.0.1", server.port());
    auto first = client.Post("/echo", httplib::Headers{{"X-Tag", "a"}}, "hello", "text/plain");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 503);
    EXPECT_EQ(first->body, "busy");
    auto second = client.Post("/echo", httplib::Headers{{"X-Tag", "b"}}, "hello", "text/plain");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 201);
    EXPECT_EQ(second->body, "hello|b");
    auto missing = client.Get("/nowhere?x=1");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    EXPECT_EQ(server.requestCount("/echo"), 2u);
    const auto received = server.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].query.find("x")->second, "1");
    EXPECT_EQ(server.routes(), std::vector<std::string>{"POST /echo"});
    server.stop();
    EXPECT_FALSE(server.isRunning());
}

// A client connection of its own, so the test sees exactly what the server does to it.
struct RawClient {
    int fd = -1;

    explicit RawClient(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
    }
    ~RawClient() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    void send(const std::string& bytes) const { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // What arrives until the server closes the connection (`closed`), the text received ends with `until`,
    // or `timeoutMillis` pass without a byte.
    std::string receive(int timeoutMillis, bool& closed, std::string_view until = {}) const {
        std::string received;
        closed = false;
        char buffer[4096];
        pollfd ready{fd, POLLIN, 0};
        while ((until.empty() || !received.ends_with(until)) && ::poll(&ready, 1, timeoutMillis) > 0) {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }
};

// Holds a handler until released; released at the latest when it goes out of scope, so that a failing test
// cannot leave the server's stop() waiting for the handler.
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool released = false;

    ~Hold() { release(); }
    void wait() {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    bool waitForArrival() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrived; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

TEST(LoopbackServerTest, StopClosesIdleConnectionsAtOnceAndLetsAnAnswerInProgressFinish) {
    LoopbackServer server;
    // Far beyond the test's waits: within them, only stop() can have closed an idle connection.
    server.setKeepAliveTimeout(std::chrono::seconds(600));
    ASSERT_TRUE(server.start());
    Hold hold;
    server.route("GET", "/slow", [&](const LoopbackServer::Request&) {
        hold.wait();
        return LoopbackServer::Response{.body = "late", .contentType = "text/plain"};
    });
    server.route("GET", "/ok", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response{.body = "ok", .contentType = "text/plain"};
    });

    RawClient idle(server.port());
    idle.send("GET /ok HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    bool idleClosed = false;
    // The answer, on a connection the server keeps open.
    EXPECT_TRUE(idle.receive(20'000, idleClosed, "\r\n\r\nok").ends_with("\r\n\r\nok"));
    ASSERT_FALSE(idleClosed);
    RawClient busy(server.port());
    busy.send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(hold.waitForArrival());

    auto stopped = std::async(std::launch::async, [&] { server.stop(); });

    // The idle connection ends while stop() still waits for the answer in progress. The bound only keeps a
    // failing test from hanging; stop() closes the connection at once.
    EXPECT_EQ(idle.receive(20'000, idleClosed), "");
    EXPECT_TRUE(idleClosed);
    EXPECT_NE(stopped.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // Were it still open, stop() would wait out the keep-alive timeout for it.
    idle.close();
    hold.release();
    bool busyClosed = false;
    EXPECT_TRUE(busy.receive(20'000, busyClosed).ends_with("\r\n\r\nlate"));
    EXPECT_TRUE(busyClosed);
    stopped.wait();
    EXPECT_FALSE(server.isRunning());
}

}  // namespace
}  // namespace qor::testkit
