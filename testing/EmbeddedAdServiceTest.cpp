/*
 * Drives the in-process ad server over real loopback HTTP and calls its static helpers directly. A
 * test that needs routes starts its own service, sends requests to the port that service got, then
 * compares the replies with the fixture builders and with what the service recorded. A scripted
 * answer is used up by one request, after which the standing answer returns. Recorded requests and
 * tracking hits pile up until clear(), so counts run over the whole test. Tests with held or
 * delayed answers wait on those records, because a request is recorded on arrival, before its
 * answer goes out.
 */
#include "testing/EmbeddedAdService.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/image/JpegDecoder.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "testing/StrategyFixtures.h"

namespace qor::testkit {
namespace {

// One answer is scripted and two requests are posted, so the first gets the scripted no-fill and
// the second falls back to the default fill.
TEST(EmbeddedAdServiceTest, InflatesGzipRequestsAndAnswersFixturesAndScripts) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    service.scriptNextAd(
        EmbeddedAdService::answer(EmbeddedAdService::Fixture::noFill, EmbeddedAdService::Encoding::gzip));

    httplib::Client client("127.0.0.1", service.port());
    // With automatic decompression on, httplib could inflate the body itself, and gunzip() below
    // would be handed plain JSON instead of the compressed bytes.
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
    // The request was gzipped again but this body compares equal without gunzip, so the encoding
    // of a reply follows the answer chosen and not the request.
    EXPECT_EQ(second->body, EmbeddedAdService::fillResponseJson());

    const auto requests = service.adRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The record holds the inflated JSON. That it arrived compressed survives only in bodyWasGzip.
    EXPECT_EQ(requests[0].json, json);
    EXPECT_TRUE(requests[0].bodyWasGzip);
    EXPECT_EQ(requests[0].contentType, "application/octet-stream");

    auto strategy = client.Get(EmbeddedAdService::kStrategyPath);
    ASSERT_TRUE(strategy);
    EXPECT_EQ(strategy->status, 200);
}

// No path is registered beforehand: both requested names get a picture, and the two bodies differ,
// so a caller can tell which URL was loaded.
TEST(EmbeddedAdServiceTest, ThePictureRouteAnswersAPictureOfItsOwnForEveryPath) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    httplib::Client client("127.0.0.1", service.port());
    const auto url = service.pictureUrl("ad/2/1.jpg");
    ASSERT_TRUE(url.starts_with(service.baseUrl()));
    // The client already holds host and port, so only the path may be passed. The prefix check
    // above makes this cut valid.
    auto first = client.Get(url.substr(service.baseUrl().size()));
    auto second = client.Get("/cdn/other.jpg");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get_header_value("Content-Type"), "image/jpeg");
    const std::vector<std::uint8_t> bytes(first->body.begin(), first->body.end());
    const auto stored = platform::image::JpegDecoder::inspect(bytes);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->pixelWidth, 1080);
    EXPECT_EQ(stored->pixelHeight, 607);
    // inspect() yields the dimensions, while decoding at that same size shows that the pixel data
    // can be read too.
    EXPECT_TRUE(platform::image::JpegDecoder::decode(bytes, 1080, 607).has_value());
    EXPECT_NE(first->body, second->body);
}

// Covers both ways of choosing a strategy reply: setStrategyAnswer() replaces the standing answer,
// and scriptNext() puts a single answer in front of it.
TEST(EmbeddedAdServiceTest, TheStrategyRouteAnswersGetAndPostWithTheStrategyFixtures) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    httplib::Client client("127.0.0.1", service.port());

    auto get = client.Get(std::string(EmbeddedAdService::kStrategyPath) + "?token=t&mediaSiteId=m");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, StrategyFixtures::body(StrategyFixtures::Fixture::multiPlacement));

    service.setStrategyAnswer(StrategyFixtures::answer(StrategyFixtures::Fixture::noContent));
    // Although the standing answer is now the empty one, the next request takes this script. The
    // POST therefore gets legacyFlat, and the GET after it gets 204.
    service.scriptNext(EmbeddedAdService::kStrategyPath,
                       StrategyFixtures::answer(StrategyFixtures::Fixture::legacyFlat));
    auto post = client.Post(EmbeddedAdService::kStrategyPath, R"({"token":"t"})", "application/json;charset=utf-8");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->body, StrategyFixtures::body(StrategyFixtures::Fixture::legacyFlat));
    auto next = client.Get(EmbeddedAdService::kStrategyPath);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 204);

    const auto received = service.server().received();
    ASSERT_EQ(received.size(), 3u);
    // The target is recorded with its query string, although the request was routed by path alone.
    EXPECT_EQ(received[0].target, "/strategy/v1?token=t&mediaSiteId=m");
    EXPECT_EQ(received[1].method, "POST");
    EXPECT_EQ(received[1].body, R"({"token":"t"})");
}

TEST(EmbeddedAdServiceTest, GunzipRefusesTruncatedStreams) {
    const std::string whole = EmbeddedAdService::gzip(EmbeddedAdService::fillResponseJson());
    EXPECT_EQ(EmbeddedAdService::gunzip(whole), EmbeddedAdService::fillResponseJson());
    // A gzip stream ends with a 4-byte checksum and a 4-byte length. Dropping 4 bytes leaves all
    // the compressed data in place and loses only the length, and the result must still be nullopt
    // rather than the text inflated so far.
    EXPECT_EQ(EmbeddedAdService::gunzip(whole.substr(0, whole.size() - 4)), std::nullopt);
    EXPECT_EQ(EmbeddedAdService::gunzip("plain"), std::nullopt);
}

// Follows status and time stamps through several hits. Unscripted paths start at 204, one path is
// set to 404, and the one-argument setter then changes the reply for paths without their own
// setting.
TEST(EmbeddedAdServiceTest, TrackingHitsAreRecordedAndAnsweredWithTheScriptedStatus) {
    auto clock = std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1700000000));
    // Hits are stamped from the scoped clock, which moves only by advance(), so exact times can be
    // compared: 1700000000 for the first hit and, after advance(2), 1700000002 for the second.
    platform::ScopedClock scoped(clock);
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    service.setTrackingStatus("/track/lost", 404);
    httplib::Client client("127.0.0.1", service.port());

    auto shown = client.Get("/track/show?ad=1&ts=17%2000");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 204);
    clock->advance(2);
    auto lost = client.Post("/track/lost", "", "text/plain");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->status, 404);
    service.setTrackingStatus(200);
    auto deep = client.Get("/track/a/b");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->status, 200);
    // Paths outside the prefix keep their own routes.
    auto other = client.Get("/tracker");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);

    const auto hits = service.trackingHits();
    // Four requests were sent but three count as hits: "/tracker" begins with the same letters as
    // the prefix but lacks the slash after "track".
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].method, "GET");
    EXPECT_EQ(hits[0].path, "/track/show");
    // The query is kept as sent, with %20 still escaped, so a test can check the exact URL a
    // client built.
    EXPECT_EQ(hits[0].query, "ad=1&ts=17%2000");
    EXPECT_EQ(hits[0].time, platform::Date::fromSecondsSince1970(1700000000));
    EXPECT_EQ(hits[0].status, 204);
    EXPECT_EQ(hits[1].method, "POST");
    EXPECT_EQ(hits[1].query, "");
    EXPECT_EQ(hits[1].time, platform::Date::fromSecondsSince1970(1700000002));
    EXPECT_EQ(hits[1].status, 404);
    EXPECT_EQ(hits[2].path, "/track/a/b");
    service.clear();
    EXPECT_TRUE(service.trackingHits().empty());
}

// Only strings are built here, so nothing has to listen at the given base. With a base, the
// tracking URLs move to it; without one they keep the example host. The __TS__ macro stays
// unexpanded in both the body and the expected text.
TEST(EmbeddedAdServiceTest, FillFixturesPointTheirTrackingAtTheGivenBase) {
    const std::string body = EmbeddedAdService::fillResponseJson(1, "http://127.0.0.1:9/track");
    EXPECT_NE(body.find(R"("showMurls":["http://127.0.0.1:9/track/show?ad=1&ts=__TS__"])"), std::string::npos);
    EXPECT_EQ(body.find("track.example.com"), std::string::npos);
    EXPECT_NE(EmbeddedAdService::fillResponseJson(1).find("https://track.example.com/click?ad=1"), std::string::npos);
}

// Checks the splash bodies for leftover example hosts, which would send a client out to the
// network instead of back to this service.
TEST(EmbeddedAdServiceTest, SplashAnswersHereNameNothingButThisService) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    const std::string all = service.splashAnswerHere(4096).body;
    const std::string video = service.splashVideoAnswerHere(4096).body;
    for (const std::string& body : {all, video}) {
        EXPECT_EQ(body.find("example.com/splash/"), std::string::npos) << body;
        EXPECT_EQ(body.find("track.example.com"), std::string::npos) << body;
        // The complete media URL is searched for, so the number passed here must equal the one
        // given to the two answer builders above.
        EXPECT_NE(body.find(service.mediaUrl("splash/clip.mp4", 4096)), std::string::npos) << body;
        EXPECT_TRUE(platform::JsonValue::parse(body).has_value()) << body;
    }
    EXPECT_NE(all.find(service.pictureUrl("splash/a.jpg")), std::string::npos);
    EXPECT_NE(all.find(service.trackingBaseUrl() + "/skip?ad=a"), std::string::npos);
    EXPECT_NE(video.find(service.pictureUrl("splash/cover.jpg")), std::string::npos);
    EXPECT_NE(video.find(service.trackingBaseUrl() + "/show?ad=splash-video"), std::string::npos);
}

TEST(EmbeddedAdServiceTest, AHeldTrackingPathIsAnsweredOnReleaseOrStop) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    service.holdTracking("/track/slow");
    // Written by the caller thread and read only after join(), which orders the two accesses
    // without a lock. It stays empty if the request fails.
    std::optional<int> status;
    std::thread caller([&] {
        httplib::Client client("127.0.0.1", service.port());
        if (auto answer = client.Get("/track/slow")) status = answer->status;
    });
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return service.trackingHits().size() == 1; }, 10));
    // The hit is already recorded but the server counts no answer for the path, which shows that
    // holding delays the reply and not the recording.
    EXPECT_EQ(service.server().answeredCount("/track/slow"), 0u);
    service.releaseTracking("/track/slow");
    caller.join();
    EXPECT_EQ(status, 204);

    service.holdTracking("/track/slow");
    std::thread stranded([&] {
        httplib::Client client("127.0.0.1", service.port());
        // What matters here is that the call returns at all once the service stops, so its result
        // is dropped.
        client.Get("/track/slow");
    });
    // Hits from the first half are still recorded, so the second held request brings the total to
    // 2.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return service.trackingHits().size() == 2; }, 10));
    // stop() has to come before join(), because nothing releases this path and the thread is still
    // waiting for its reply.
    service.stop();
    stranded.join();
}

// Only a string tagid inside an imp object counts. The number 7 is not turned into text, an imp
// array is not searched, and malformed input gives an empty string like a missing tag.
TEST(EmbeddedAdServiceTest, PlacementOfReadsTheImpressionTagId) {
    const struct {
        const char* json;
        const char* placement;
    } cases[] = {
        {R"({"imp":{"type":1,"tagid":"ms-slow-1"}})", "ms-slow-1"},
        {R"({"imp":{"type":1,"tagid":""}})", ""},
        {R"({"imp":{"type":1}})", ""},
        {R"({"imp":{"tagid":7}})", ""},
        {R"({"imp":[{"tagid":"ms-slow-1"}]})", ""},
        {R"(not json)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EmbeddedAdService::placementOf(c.json), c.placement) << c.json;
}

// Requests for the slow placement get their usual answer (default, typed or scripted) only after the delay;
// other placements are answered meanwhile. Only the slow side is bounded below, so load cannot make it flaky.
TEST(EmbeddedAdServiceTest, TheSlowPlacementAnswersAsUsualButLate) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    EXPECT_EQ(service.slowPlacementDelay(), EmbeddedAdService::kSlowPlacementDefaultDelaySeconds);
    constexpr double kDelay = 2.0;
    service.setSlowPlacementDelay(kDelay);
    const auto requestJson = [](const std::string& placement, int type) {
        return R"({"id":"r","imp":{"id":"i","type":)" + std::to_string(type) + R"(,"tagid":")" + placement + R"("}})";
    };
    // One request with its reply and its duration as the client saw it. The initial -1 lies below
    // every lower bound, so an exchange that never ran fails the timing checks.
    struct Exchange {
        std::string json;
        std::string body;
        double seconds = -1;
    };
    // Runs on several threads at once. Each call makes its own client and writes only to the
    // exchange it was given, so no lock is needed as long as results are read after the joins.
    const auto post = [&service](Exchange& exchange) {
        httplib::Client client("127.0.0.1", service.port());
        const auto start = std::chrono::steady_clock::now();
        auto answer = client.Post(EmbeddedAdService::kAdPath, exchange.json, "application/json");
        exchange.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (answer) exchange.body = answer->body;
    };

    std::vector<Exchange> slow{{.json = requestJson(EmbeddedAdService::kSlowPlacementId, 1)},
                               {.json = requestJson(EmbeddedAdService::kSlowPlacementId, 3)}};
    std::vector<std::thread> callers;
    // std::thread copies its arguments, so std::ref is needed for the results to land in the
    // vector. The vector must not grow while threads run, or these references would dangle.
    for (auto& exchange : slow) callers.emplace_back(post, std::ref(exchange));
    // Both slow requests must have arrived before the next script is queued; otherwise one of them
    // could take the no-fill meant for the quick placement.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return service.adRequests().size() == 2; }, 10));
    // The slow requests took their answers on arrival, so this scripted one goes to the quick placement.
    service.scriptNextAd(EmbeddedAdService::answer(EmbeddedAdService::Fixture::noFill));
    Exchange quick{.json = requestJson("ms-native-1", 1)};
    post(quick);
    for (auto& caller : callers) caller.join();

    // The quick reply took less than the full 2 second delay although it was sent after the slow
    // requests, so they did not block it.
    EXPECT_LT(quick.seconds, kDelay);
    EXPECT_EQ(quick.body, R"({"id":"resp-nofill","nbr":3})");
    EXPECT_GE(slow[0].seconds, kDelay);
    EXPECT_EQ(slow[0].body, EmbeddedAdService::fillResponseJson());
    EXPECT_GE(slow[1].seconds, kDelay);
    // The impression type picks the default answer: type 1 got the standard fill above, while type
    // 3 gets the banner fill aimed at this service's tracking routes.
    EXPECT_EQ(slow[1].body, EmbeddedAdService::bannerFillJson(0, service.trackingBaseUrl()));

    EXPECT_EQ(service.adRequestCount(EmbeddedAdService::kSlowPlacementId), 2u);
    EXPECT_EQ(service.adRequestCount("ms-native-1"), 1u);
    EXPECT_EQ(service.adRequestCount("ms-other"), 0u);
    EXPECT_EQ(service.adRequests().back().placement, "ms-native-1");

    // A scripted answer for the slow placement is held back as well.
    service.setSlowPlacementDelay(0.5);
    service.scriptNextAd(EmbeddedAdService::answer(EmbeddedAdService::Fixture::noFill));
    Exchange scripted{.json = requestJson(EmbeddedAdService::kSlowPlacementId, 1)};
    post(scripted);
    EXPECT_GE(scripted.seconds, 0.5);
    EXPECT_EQ(scripted.body, R"({"id":"resp-nofill","nbr":3})");
    service.clear();
    EXPECT_EQ(service.adRequestCount(EmbeddedAdService::kSlowPlacementId), 0u);
}

// Each supplier URL returns one ad map on its own: ad 1 costs 180 and has no video, ad 2 costs 240
// and has one. An index beyond these two is answered with 404.
TEST(EmbeddedAdServiceTest, TheOutsideSupplierServesTwoAdDataMapsWithPriceMacrosAimedHere) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    httplib::Client client("127.0.0.1", service.port());
    struct Case {
        int index;
        std::int64_t price;
        bool video;
    };
    for (const Case c : {Case{1, 180, false}, Case{2, 240, true}}) {
        const std::string url = service.apiSupplierUrl(c.index);
        ASSERT_TRUE(url.starts_with(service.baseUrl()));
        auto got = client.Get(url.substr(service.baseUrl().size()));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200);
        const auto map = platform::JsonValue::parse(got->body);
        ASSERT_TRUE(map && map->isObject()) << got->body;
        const std::string id = "api-ad-" + std::to_string(c.index);
        EXPECT_EQ((*map)["id"].asString(), id);
        EXPECT_EQ((*map)["price"].asInt64(), c.price);
        EXPECT_EQ(map->contains("video"), c.video) << id;
        // The price macros must arrive as literal text, since whoever reports the event fills them
        // in. For index 1 the URL ends in
        // "/api-show?ad=api-ad-1&price=${AUCTION_PRICE}&price_enc=${AUCTION_PRICE_ENC}".
        EXPECT_EQ((*map)["showMurls"][0].asString(), service.trackingBaseUrl() + "/api-show?ad=" + id +
                                                         "&price=${AUCTION_PRICE}&price_enc=${AUCTION_PRICE_ENC}");
        EXPECT_EQ((*map)["clickMurls"][0].asString(), service.trackingBaseUrl() + "/api-click?ad=" + id +
                                                          "&price=${AUCTION_PRICE}&price_enc=${AUCTION_PRICE_ENC}");
        // Stops the test when the first image is missing or not a string, because the next line
        // dereferences it.
        ASSERT_TRUE((*map)["images"][0].asString());
        EXPECT_TRUE((*map)["images"][0].asString()->starts_with(service.baseUrl() + "/cdn/api/"));
    }
    auto missing = client.Get("/api-supplier/ad-3");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// Bids are filtered by the floor in the posted body. A valid request gets 200 even when no bid is
// left, and 400 is kept for bodies that cannot be read as a request.
TEST(EmbeddedAdServiceTest, TheKuaishouRouteAnswersThePostedFloorWithTheScriptedBids) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    httplib::Client client("127.0.0.1", service.port());
    const auto post = [&](const std::string& body) {
        auto got = client.Post(EmbeddedAdService::kKuaishouPath, body, "application/json");
        EXPECT_TRUE(got);
        // Without a reply this returns status 0 and an empty body, so the comparisons fail
        // normally instead of dereferencing an empty result.
        return got ? std::make_pair(got->status, got->body) : std::make_pair(0, std::string());
    };
    const auto body = [](std::int64_t floor) {
        return R"({"adImpInfos":[{"adCount":1,"cpmBidFloor":)" + std::to_string(floor) +
               R"(,"posId":77}],"adxId":"100023","ip":"127.0.0.1","sdkToken":"t"})";
    };
    // The position comes from the posted posId 77, and WIN_PRICE stays a literal placeholder in
    // the notice URL.
    const std::string win = service.trackingBaseUrl() + "/ks-win?pos=77&price=WIN_PRICE";

    // Floor 150 leaves the 320 bid alone; floor 100 keeps both in scripted order.
    const auto [status150, answer150] = post(body(150));
    EXPECT_EQ(status150, 200);
    // The body is compared as one string, so key order and spacing count. Creative 9002 is missing
    // here but present at floor 100, so its bid lies between the two floors.
    EXPECT_EQ(answer150, R"({"llsid":7077,"result":1,"errorMsg":"","hasMore":false,"adBids":[{"creativeId":9001,)"
                         R"("ecpm":320,"bidEcpm":320,"materialId":"ks-material-9001","winNoticeUrl":")" +
                             win + R"("}]})");
    const auto answer100 = post(body(100)).second;
    EXPECT_NE(answer100.find(R"("creativeId":9001)"), std::string::npos);
    EXPECT_NE(answer100.find(R"("creativeId":9002)"), std::string::npos);

    // Replaces the scripted bids with one that does not reach 150. The outcome is then told by
    // result 40003 and an empty adBids, not by the HTTP status.
    service.setKuaishouBids({{50, 1}});
    EXPECT_EQ(post(body(150)),
              std::make_pair(200, std::string(R"({"llsid":7077,"result":40003,"errorMsg":"no bid above the floor",)"
                                              R"("hasMore":false,"adBids":[]})")));
    // In order: an empty body, text that is not JSON, an array instead of an object, no impression
    // at all, and an impression whose posId is a string and which has no floor.
    for (const char* wrong : {"", "not json", "[]", R"({"adImpInfos":[]})", R"({"adImpInfos":[{"posId":"77"}]})"}) {
        EXPECT_EQ(post(wrong).first, 400) << wrong;
    }
}

TEST(EmbeddedAdServiceTest, TrackingHitsDecryptTheEncryptedPriceUnderTheServiceKey) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    httplib::Client client("127.0.0.1", service.port());
    // openssl enc -aes-128-ecb of "240" under the test key, then URL-safe Base64 without "=".
    const std::string encrypted = "rjEyQDnvOt2x80PcM_mINA";
    ASSERT_TRUE(client.Get("/track/api-show?ad=api-ad-2&price=240&price_enc=" + encrypted));
    ASSERT_TRUE(client.Get("/track/api-show?ad=api-ad-2&price=240"));
    ASSERT_TRUE(client.Get("/track/api-show?price_enc=not-base64!"));
    // From here on new hits are decrypted with this key. The same ciphertext is sent again to show
    // that its price no longer comes out, and then one that does yield 240 under the new key.
    service.setPriceKey("OtherKeyOther123");
    ASSERT_TRUE(client.Get("/track/api-show?price_enc=" + encrypted));  // the wrong key: no valid padding
    ASSERT_TRUE(client.Get("/track/api-show?price_enc=yX1w6GG9yJEEcDNj5Pw9FA"));

    const auto hits = service.trackingHits();
    ASSERT_EQ(hits.size(), 5u);
    // The key has changed since this hit, yet the price is still 240, so a hit is decrypted when
    // it arrives and not when the list is read.
    EXPECT_EQ(hits[0].decryptedPrice, "240");
    EXPECT_EQ(hits[0].query, "ad=api-ad-2&price=240&price_enc=" + encrypted);
    // Neither a missing nor an undecodable price_enc loses the hit. Both are recorded, just
    // without a decrypted price.
    EXPECT_EQ(hits[1].decryptedPrice, std::nullopt);
    EXPECT_EQ(hits[2].decryptedPrice, std::nullopt);
    EXPECT_NE(hits[3].decryptedPrice, "240");
    EXPECT_EQ(hits[4].decryptedPrice, "240");
}

// With the creatives on, an ad's pictures and words are one advertiser's, in the shape its format shows.
TEST(EmbeddedAdServiceTest, CreativesGiveEachAdOneAdvertisersPicturesInItsShapeAndReplaceThePlaceholderWords) {
    EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    // Must come before the picture requests, since it switches the picture route over to the
    // creatives.
    service.serveCreatives(Creatives{});
    httplib::Client client("127.0.0.1", service.port());
    struct PictureCase {
        const char* path;
        int width, height;
    };
    // The shape follows from the path: square for an icon, landscape for a native cover, upright
    // for splash and poster. The companion's 600 x 500 is 300 x 250 doubled.
    const PictureCase pictures[] = {
        {"native/icon.jpg", 256, 256},
        {"native/cover.jpg", 1080, 607},
        {"splash/a.jpg", 1080, 1920},
        {"poster/main.jpg", 720, 1280},
        // A VAST companion's 300 x 250: a 16:9 picture in it left grey bands above and below.
        {"companion/c-1.png", 600, 500},
    };
    for (const auto& c : pictures) {
        auto answer = client.Get(std::string(EmbeddedAdService::kPicturePrefix) + c.path);
        ASSERT_TRUE(answer) << c.path;
        const platform::Bytes bytes(answer->body.begin(), answer->body.end());
        // The companion path ends in .png, yet its bytes must read as JPEG like the rest.
        const auto properties = platform::image::JpegDecoder::inspect(bytes);
        ASSERT_TRUE(properties.has_value()) << c.path;
        EXPECT_EQ(properties->pixelWidth, c.width) << c.path;
        EXPECT_EQ(properties->pixelHeight, c.height) << c.path;
    }
    // The icon and the cover of one ad are the same advertiser's, not the same picture.
    const auto icon = client.Get(std::string(EmbeddedAdService::kPicturePrefix) + "native/icon.jpg");
    const auto cover = client.Get(std::string(EmbeddedAdService::kPicturePrefix) + "native/cover.jpg");
    ASSERT_TRUE(icon && cover);
    EXPECT_NE(icon->body, cover->body);

    const std::string interstitial =
        Creatives::words(EmbeddedAdService::interstitialAnswer(EmbeddedAdService::InterstitialFixture::appImage).body);
    EXPECT_NE(interstitial.find(R"("title":"鲜集超市")"), std::string::npos) << interstitial;
    EXPECT_NE(interstitial.find(R"("name":"鲜集超市")"), std::string::npos) << interstitial;
    EXPECT_NE(interstitial.find(R"("actionText":"下载应用")"), std::string::npos) << interstitial;
    // Each of these is searched for in the whole body, so a placeholder left in any field fails
    // the test, not just one in the title or button.
    for (const char* placeholder : {"embedded service", "Example", "Interstitial appImage", "behind the ad", "Open"}) {
        EXPECT_EQ(interstitial.find(placeholder), std::string::npos) << placeholder;
    }
    // Keys, URLs and the rest of the answer stay as they were.
    EXPECT_NE(interstitial.find("/cdn/interstitial/app.jpg"), std::string::npos);
    // Words that are not placeholders pass through unchanged, even though they name another
    // advertiser.
    EXPECT_EQ(Creatives::words(R"({"title":"晨光咖啡","actionText":"立即下单"})"),
              R"({"title":"晨光咖啡","actionText":"立即下单"})");

    // An answer without an icon gets its advertiser's, also when its first picture lies in no folder.
    const std::string rewarded = Creatives::words(service.rewardedFillHere().body);
    std::smatch rewardedIcon;
    // Captures what follows "/cdn/" up to the closing quote, which is the form picture() takes.
    // The x delimiter is needed because the pattern itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    ASSERT_TRUE(std::regex_search(rewarded, rewardedIcon, std::regex(R"x("icon":"[^"]*/cdn/([^"]+)")x"))) << rewarded;
    // Pictures are compared instead of paths, because different paths may lead to the same
    // advertiser's icon.
    EXPECT_EQ(Creatives{}.picture(rewardedIcon[1].str()), Creatives{}.picture("rewarded/icon.jpg"))
        << rewardedIcon[1].str();

    // Clips: the advertiser's own where it has one, so two ads of different folders show different videos.
    const Creatives creatives;
    EXPECT_NE(creatives.clip("banner/clip.mp4"), creatives.clip("native/clip.mp4"));
    // Clips are not unique to a path: these two folders share one, so only some pairs, such as
    // banner and native above, can be told apart by their video.
    EXPECT_EQ(creatives.clip("v/rewarded.mp4"), creatives.clip("splash/clip.mp4"));
    // A folder that does not exist gives an empty result for the picture, not an exception.
    EXPECT_FALSE(Creatives(creatives.folder() / "missing").picture("native/icon.jpg").has_value());
}

}  // namespace
}  // namespace qor::testkit
