/*
 * Sends transfers through one session and checks which of them the current name, port and
 * authority let through. The host's own request counts back up the client's result: a refused or
 * unrouted transfer must leave its path at 0. The route is process-wide, so each test ends by
 * clearing it.
 */
#include "qor/platform/http/HttpTestHost.h"

#include <gtest/gtest.h>

#include "qor/platform/http/HttpSession.h"
#include "testing/LoopbackServer.h"
#include "testing/TlsMediaHost.h"

namespace qor::platform {
namespace {

using Code = URLError::Code;

class HttpTestHostTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the route is gone while the host it points to
    // still exists.
    ~HttpTestHostTest() override { setHttpTestHost(std::nullopt); }
    HttpResult get(const std::string& url) {
        HttpRequest request;
        request.url = url;
        return session_.send(request);
    }
    testkit::TlsMediaHost media_;
    // Declared after media_ and so destroyed before it.
    HttpSession session_;
};

TEST_F(HttpTestHostTest, TheNamedHostIsReachedWithItsOwnAuthority) {
    const auto answer = get(media_.url("/companion/a.png"));
    ASSERT_TRUE(answer.has_value()) << answer.error().localizedDescription();
    EXPECT_EQ(answer->statusCode, 200);
    EXPECT_GT(answer->body.size(), 100u);
    EXPECT_EQ(media_.count("/companion/a.png"), 1u);
}

TEST_F(HttpTestHostTest, AnotherAuthorityOrAnotherNameFailsVerification) {
    // Same name and port as the host, so only the authority can make this fail.
    setHttpTestHost(
        HttpTestHost{testkit::TlsMediaHost::kHostName, media_.port(), testkit::TlsMediaHost::unrelatedCAPEM()});
    auto answer = get(media_.url("/companion/a.png"));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().code, Code::secureConnectionFailed);

    // Now the authority is the right one and only the name is wrong.
    setHttpTestHost(HttpTestHost{"other.qor.test", media_.port(), media_.caPEM()});
    answer = get("https://other.qor.test:" + std::to_string(media_.port()) + "/companion/a.png");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().code, Code::secureConnectionFailed) << "the certificate names media.qor.test only";
    // Covers both attempts, as they ask for the same path.
    EXPECT_EQ(media_.count("/companion/a.png"), 0u);
}

TEST_F(HttpTestHostTest, OnceClearedTheNameNoLongerResolves) {
    // Puts the name into the name cache first; without this the later failure would not show that
    // the cached route is taken out.
    ASSERT_TRUE(get(media_.url("/track/first")).has_value());
    media_.uninstall();
    const auto answer = get(media_.url("/track/second"));
    ASSERT_FALSE(answer.has_value());
    // A TLS failure would mean the name still led to the host, only without its authority.
    EXPECT_NE(answer.error().code, Code::secureConnectionFailed);
    EXPECT_EQ(media_.count("/track/second"), 0u);
    media_.install();
    EXPECT_TRUE(get(media_.url("/track/third")).has_value()) << "routed again";
}

TEST_F(HttpTestHostTest, ATransferCancelledBeforeItStartsLeavesNoRouteOnTheHandleTheNextOneGets) {
    testkit::LoopbackServer plain;
    plain.route("GET", "/plain", [](const auto&) { return testkit::LoopbackServer::Response{.body = "ok"}; });
    ASSERT_TRUE(plain.start());
    HttpRequest routed;
    routed.url = media_.url("/track/cancelled");
    HttpRequest other;
    other.url = plain.baseUrl() + "/plain";
    // A cancel that follows its start at once is usually handled in the same round, before libcurl reads the
    // route; the next transfer then takes the released handle.
    for (int round = 0; round < 20; ++round) {
        // Once setUp has run, the handle points at the resolve list and certificate text held by
        // this transfer (CURL_BLOB_NOCOPY), so passing it on without a reset would leave the next
        // transfer with both.
        session_.start(routed, [](HttpResult) {}).cancel();
        const auto answer = session_.send(other);
        ASSERT_TRUE(answer.has_value()) << answer.error().localizedDescription();
        EXPECT_EQ(answer->statusCode, 200);
    }
}

}  // namespace
}  // namespace qor::platform
