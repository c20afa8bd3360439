#include "testing/LoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace qor::testkit {
namespace {

TEST(LoopbackServerTest, ServesRoutesScriptedAnswersAndRecordsRequests) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    EXPECT_GT(server.port(), 0);
    server.route("POST", "/echo", [](const LoopbackServer::Request& request) {
        return LoopbackServer::Response{.status = 201, .body = request.body + "|" + request.header("x-tag"),
                                        .contentType = "text/plain"};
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

}  // namespace
}  // namespace qor::testkit
