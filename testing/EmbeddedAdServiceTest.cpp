#include "testing/EmbeddedAdService.h"

#include <gtest/gtest.h>
#include <httplib.h>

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

TEST(EmbeddedAdServiceTest, GunzipRefusesTruncatedStreams) {
    const std::string whole = EmbeddedAdService::gzip(EmbeddedAdService::fillResponseJson());
    EXPECT_EQ(EmbeddedAdService::gunzip(whole), EmbeddedAdService::fillResponseJson());
    EXPECT_EQ(EmbeddedAdService::gunzip(whole.substr(0, whole.size() - 4)), std::nullopt);
    EXPECT_EQ(EmbeddedAdService::gunzip("plain"), std::nullopt);
}

}  // namespace
}  // namespace qor::testkit
