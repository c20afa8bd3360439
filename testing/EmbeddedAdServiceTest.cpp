#include "testing/EmbeddedAdService.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "testing/StrategyFixtures.h"

namespace qor::testkit {
namespace {

TEST(EmbeddedAdServiceTest, InflatesGzipRequestsAndAnswersFixturesAndScripts) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    service.scriptNextAd(EmbeddedAdService::answer(EmbeddedAdService::Fixture::noFill, EmbeddedAdService::Encoding::gzip));

    httplib::Client client("127.0.0.1", service.port());
    client.set_decompress(false);
    const std::string json = R"({"id":"r"})";
    auto first = client.Post(EmbeddedAdService::kAdPath, httplib::Headers{{"Content-Encoding", "gzip"}},
                             EmbeddedAdService::gzip(json), "application/octet-stream");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(EmbeddedAdService::gunzip(first->body), R"({"id":"resp-nofill","nbr":3})");

    auto second = client.Post(EmbeddedAdService::kAdPath, httplib::Headers{{"Content-Encoding", "gzip"}},
                              EmbeddedAdService::gzip(json), "application/octet-stream");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, EmbeddedAdService::fillResponseJson());

    const auto requests = service.adRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json, json);
    EXPECT_TRUE(requests[0].bodyWasGzip);
    EXPECT_EQ(requests[0].contentType, "application/octet-stream");

    auto strategy = client.Get(EmbeddedAdService::kStrategyPath);
    ASSERT_TRUE(strategy);
    EXPECT_EQ(strategy->status, 200);
}

TEST(EmbeddedAdServiceTest, TheStrategyRouteAnswersGetAndPostWithTheStrategyFixtures) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    httplib::Client client("127.0.0.1", service.port());

    auto get = client.Get(std::string(EmbeddedAdService::kStrategyPath) + "?token=t&mediaSiteId=m");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, StrategyFixtures::body(StrategyFixtures::Fixture::multiPlacement));

    service.setStrategyAnswer(StrategyFixtures::answer(StrategyFixtures::Fixture::noContent));
    service.scriptNext(EmbeddedAdService::kStrategyPath, StrategyFixtures::answer(StrategyFixtures::Fixture::legacyFlat));
    auto post = client.Post(EmbeddedAdService::kStrategyPath, R"({"token":"t"})", "application/json;charset=utf-8");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->body, StrategyFixtures::body(StrategyFixtures::Fixture::legacyFlat));
    auto next = client.Get(EmbeddedAdService::kStrategyPath);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 204);

    const auto received = service.server().received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].target, "/strategy/v1?token=t&mediaSiteId=m");
    EXPECT_EQ(received[1].method, "POST");
    EXPECT_EQ(received[1].body, R"({"token":"t"})");
}

TEST(EmbeddedAdServiceTest, GunzipRefusesTruncatedStreams) {
    const std::string whole = EmbeddedAdService::gzip(EmbeddedAdService::fillResponseJson());
    EXPECT_EQ(EmbeddedAdService::gunzip(whole), EmbeddedAdService::fillResponseJson());
    EXPECT_EQ(EmbeddedAdService::gunzip(whole.substr(0, whole.size() - 4)), std::nullopt);
    EXPECT_EQ(EmbeddedAdService::gunzip("plain"), std::nullopt);
}

}  // namespace
}  // namespace qor::testkit
