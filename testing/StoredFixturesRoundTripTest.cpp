// Every stored answer and cache file the tree keeps (the embedded services' fixtures and the fuzz seeds) goes
// through decode -> encode -> decode, and the second reading must equal the first: what the SDK writes of a
// record is all it needs to read it back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qor/platform/files/FileManager.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/response/AdResponse.h"
#include "qor/storage/ACache.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORStrategyCache.h"
#include "qor/strategy/QORStrategyData.h"
#include "qor/strategy/StrategyResponse.h"
#include "testing/EmbeddedAdService.h"
#include "testing/EmbeddedSDKV2Service.h"
#include "testing/StrategyFixtures.h"

namespace qor::testkit {
namespace {

namespace fs = std::filesystem;
using platform::Bytes;
using platform::JsonValue;

// One input of a test: its raw bytes, and a name that failure messages print and that the ad
// response test also looks up in its refused list.
struct Stored {
    std::string name;
    Bytes bytes;
};

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The seed files of one fuzz target.
std::vector<Stored> seeds(const std::string& target) {
    std::vector<Stored> files;
    // The iterator throws when the directory is missing and gives its entries in no set order, so
    // nothing may depend on which seed comes first.
    for (const auto& entry : fs::directory_iterator(fs::path(QOR_SOURCE_DIR) / "fuzz" / "corpus" / target)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files.push_back({target + "/" + entry.path().filename().string(), bytesOf(content)});
    }
    // Without this an empty folder would let the loops over the seeds pass having checked nothing.
    // It is an EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_FALSE(files.empty()) << target;
    return files;
}

class StoredFixturesTest : public ::testing::Test {
protected:
    // Declared before scoped_, which is built from it: members are built in this order and
    // destroyed in reverse. No test here moves the clock.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
};

// What reading the written answer gives: the members JSON never carries are unset, and a price of 0 or less
// (which the second-generation answers may hold) is written as it is but read as no price.
AdResponse asWritten(AdResponse response) {
    response.strategyDecision.reset();
    response.resolvedDisplayStyle.reset();
    if (response.seatbid) {
        for (auto& seat : *response.seatbid) {
            if (!seat.bid) continue;
            for (auto& bid : *seat.bid) {
                bid.vastMetadata.reset();
                // A price of 0 or -1 is dropped here, while 0.01 stays.
                if (bid.price && *bid.price <= 0) bid.price.reset();
            }
        }
    }
    return response;
}

// Encodes a decoded answer, decodes the result and compares it with asWritten(first), not with
// first, whose unwritten members would differ. A failed ASSERT only leaves this helper, so the
// caller's loop goes on to its next answer.
void expectAdResponseRoundTrip(const std::string& name, const AdResponse& first) {
    const auto written = first.encode();
    ASSERT_TRUE(written.has_value()) << name << ": " << written.error().description();
    const auto second = AdResponse::decode(*written);
    ASSERT_TRUE(second.has_value()) << name << ": " << second.error().description();
    EXPECT_EQ(*second, asWritten(first)) << name << ": " << platform::toString(*written);
}

TEST_F(StoredFixturesTest, AdResponsesReadBackAsTheyWereRead) {
    using Fixture = EmbeddedAdService::Fixture;
    // Bodies that are no ad response at all.
    const std::set<std::string> refused = {"serverError",
                                           "emptyBody",
                                           "malformedJson",
                                           "wrongType",
                                           "notJsonGzipHeader",
                                           "truncatedGzip",
                                           "AdResponseFuzz/wrong_type_gzip",
                                           "AdResponseFuzz/wrong_type_plain",
                                           "AdResponseFuzz/bids_fault_late",
                                           "AdResponseFuzz/bids_cut_short",
                                           "AdResponseFuzz/bids_id_after_seats"};
    // Only the bodies are taken, so headers and status play no part: badRequest and
    // plainBodyGzipHeader are expected to decode like any ad response.
    std::vector<Stored> answers = {
        {"fill", bytesOf(EmbeddedAdService::answer(Fixture::fill).body)},
        {"videoFill", bytesOf(EmbeddedAdService::answer(Fixture::videoFill).body)},
        {"noFill", bytesOf(EmbeddedAdService::answer(Fixture::noFill).body)},
        {"emptySeatList", bytesOf(EmbeddedAdService::answer(Fixture::emptySeatList).body)},
        {"missingSeatbid", bytesOf(EmbeddedAdService::answer(Fixture::missingSeatbid).body)},
        {"singleImageFill", bytesOf(EmbeddedAdService::answer(Fixture::singleImageFill).body)},
        {"badRequest", bytesOf(EmbeddedAdService::answer(Fixture::badRequest).body)},
        {"serverError", bytesOf(EmbeddedAdService::answer(Fixture::serverError).body)},
        {"emptyBody", bytesOf(EmbeddedAdService::answer(Fixture::emptyBody).body)},
        {"malformedJson", bytesOf(EmbeddedAdService::answer(Fixture::malformedJson).body)},
        {"wrongType", bytesOf(EmbeddedAdService::answer(Fixture::wrongType).body)},
        {"plainBodyGzipHeader", bytesOf(EmbeddedAdService::answer(Fixture::plainBodyGzipHeader).body)},
        {"notJsonGzipHeader", bytesOf(EmbeddedAdService::answer(Fixture::notJsonGzipHeader).body)},
        {"truncatedGzip", bytesOf(EmbeddedAdService::answer(Fixture::truncatedGzip).body)},
        {"fillResponseJson(1)", bytesOf(EmbeddedAdService::fillResponseJson(1))},
        {"fillResponseJson(5)", bytesOf(EmbeddedAdService::fillResponseJson(5))},
    };
    // The seeds start with a control byte; the answer's body follows.
    for (Stored seed : seeds("AdResponseFuzz")) {
        // The loop variable is a copy, so it can be cut and moved from. erase needs a first byte,
        // so a seed of this target must not be an empty file.
        seed.bytes.erase(seed.bytes.begin());
        answers.push_back(std::move(seed));
    }
    for (const Stored& answer : answers) {
        const auto first = AdResponse::decode(answer.bytes);
        // Every name falls on one side: listed ones must fail to decode, the rest must decode and
        // round-trip. A new seed that is meant to be rejected has to be added to refused, or the
        // ASSERT below ends the test.
        if (refused.contains(answer.name)) {
            EXPECT_FALSE(first.has_value()) << answer.name;
            continue;
        }
        ASSERT_TRUE(first.has_value()) << answer.name << ": " << first.error().description();
        expectAdResponseRoundTrip(answer.name, *first);
    }
}

TEST_F(StoredFixturesTest, SecondGenerationAdsAnswersReadBackAsTheSameAdResponse) {
    EmbeddedSDKV2Service service;
    using AdsFixture = EmbeddedSDKV2Service::AdsFixture;
    std::vector<Stored> answers = {
        {"fill", bytesOf(service.adsAnswerBody(AdsFixture::fill))},
        {"noFill", bytesOf(service.adsAnswerBody(AdsFixture::noFill))},
    };
    for (Stored& seed : seeds("V2AdsResponseFuzz")) answers.push_back(std::move(seed));
    for (const Stored& answer : answers) {
        const auto first = QORSDKV2AdCodec::decodeAdsResponse(answer.bytes, "p1");
        // A service error is no answer to write.
        if (!first) continue;
        expectAdResponseRoundTrip(answer.name, *first);
    }
}

// The fetch time goes through its 2001-based seconds, so it may come back within rounding.
void expectSameDocument(const std::string& name, QORStrategyData second, const QORStrategyData& first) {
    // Both times must be set or both absent; the ASSERT also makes the dereferences below valid.
    ASSERT_EQ(second.fetchedAt.has_value(), first.fetchedAt.has_value()) << name;
    if (first.fetchedAt) {
        EXPECT_NEAR(second.fetchedAt->secondsSince1970, first.fetchedAt->secondsSince1970, 1e-6) << name;
        // After the tolerant check the time is copied over, so the exact comparison below covers
        // the other members. A difference of 0.0000005 s passes, one of 0.00001 s has already
        // failed above.
        second.fetchedAt = first.fetchedAt;
    }
    EXPECT_EQ(second, first) << name << ": " << *first.toJson().write();
}

// The strategy answers shared by the document test and the first cache file test. noContent,
// serverErrorEmpty and multipleChoices are left out: their bodies are empty or plain text, and the
// document test requires each body to parse as JSON.
std::vector<Stored> strategyBodies() {
    using Fixture = StrategyFixtures::Fixture;
    std::vector<Stored> bodies;
    for (Fixture fixture :
         {Fixture::multiPlacement, Fixture::legacyFlat, Fixture::nestedFlatData, Fixture::alternativeKeys,
          Fixture::businessError, Fixture::businessErrorMessageOnly, Fixture::topLevelArray}) {
        bodies.push_back(
            {"fixture " + std::to_string(static_cast<int>(fixture)), bytesOf(StrategyFixtures::body(fixture))});
    }
    for (Stored& seed : seeds("StrategyAnswerFuzz")) bodies.push_back(std::move(seed));
    for (Stored& seed : seeds("StrategyDocumentFuzz")) bodies.push_back(std::move(seed));
    return bodies;
}

TEST_F(StoredFixturesTest, StrategyDocumentsReadBackFromTheirStoredForm) {
    for (const Stored& body : strategyBodies()) {
        const auto json = JsonValue::parse(body.bytes);
        ASSERT_TRUE(json.has_value()) << body.name;
        if (!json->isObject()) continue;
        const auto response = StrategyResponse::fromJson(*json);
        ASSERT_TRUE(response.has_value()) << body.name;
        // A reference into response, which therefore has to outlive it. A document is expected
        // even for a business error such as {"code":1}.
        const QORStrategyData& first = *response->strategyData;
        const JsonValue written = first.toJson();
        // Goes through text, not just the JsonValue, so number formatting and string escapes are
        // tested too.
        const auto second = QORStrategyData::fromJson(*JsonValue::parse(*written.write()));
        ASSERT_TRUE(second.has_value()) << body.name << ": " << second.error().description();
        expectSameDocument(body.name, *second, first);
        // second still has the time it read, since expectSameDocument changed only its own copy;
        // so the time too has to be written alike, rounding or not.
        EXPECT_EQ(second->toJson(), written) << body.name;

        // The document the answer's own decoding gives reads back the same way.
        const auto document = QORStrategyData::decode(*json);
        ASSERT_TRUE(document.has_value()) << body.name;
        const auto again = QORStrategyData::fromJson(document->toJson());
        ASSERT_TRUE(again.has_value()) << body.name;
        expectSameDocument(body.name, *again, *document);
    }
}

// Gives each test a new directory of its own, so the cache files of one test or run do not meet
// those of another.
class CacheFilesTest : public StoredFixturesTest {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qor-roundtrip-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer, and root_ can be set only afterwards. If it fails, the test body is skipped.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path root_;
};

TEST_F(CacheFilesTest, StrategyCacheFilesReadBackAndAreWrittenAgainByteForByte) {
    // One key serves all the bodies, which gives their files one name; the numbered directories
    // keep them apart.
    const QORStrategyCacheKey key{.appId = "app",
                                  .appBundle = "com.example",
                                  .appVersion = "1.0",
                                  .sdkVersion = "2.0",
                                  .platform = "iOS",
                                  .environmentKey = "prod",
                                  .mediaSiteId = std::nullopt};
    int index = 0;
    for (const Stored& body : strategyBodies()) {
        const auto json = JsonValue::parse(body.bytes);
        if (!json || !json->isObject()) continue;
        const QORStrategyData document = *StrategyResponse::fromJson(*json)->strategyData;
        const fs::path first = root_ / ("first" + std::to_string(index));
        // The index moves on only here, so a pair shares its number: first0 with second0, then
        // first1 with second1.
        const fs::path second = root_ / ("second" + std::to_string(index++));
        ASSERT_TRUE(QORStrategyCache(first).save(document, key).has_value()) << body.name;

        // A fresh cache reads the file, and writing what it read gives the same file.
        const auto loaded = QORStrategyCache(first).load(key, clock_->now());
        ASSERT_TRUE(loaded.has_value()) << body.name;
        EXPECT_EQ(loaded->source, QORStrategySource::diskCache) << body.name;
        expectSameDocument(body.name, loaded->strategy, document);
        ASSERT_TRUE(QORStrategyCache(second).save(loaded->strategy, key).has_value()) << body.name;
        const std::string file = QORStrategyCache::fileName(key);
        // Stricter than the comparison above: a fetch time that came back within rounding must
        // still be written with the same characters.
        EXPECT_EQ(contents(second / file), contents(first / file)) << body.name;
    }
}

TEST_F(CacheFilesTest, StoredStrategyCacheFilesReadBackAsTheyWereRead) {
    int index = 0;
    for (const Stored& file : seeds("StrategyCacheFileFuzz")) {
        // A cut-off file is no entry at all.
        const auto json = JsonValue::parse(file.bytes);
        if (!json) continue;
        const JsonValue* keyJson = json->find("key");
        // The second arm only gives the conditional a value of the same type. A
        // default-constructed expected counts as holding a value, so the check below has to test
        // keyJson itself as well as key.
        const auto key = keyJson != nullptr ? QORStrategyCacheKey::fromJson(*keyJson)
                                            : std::expected<QORStrategyCacheKey, JsonDecodingError>();
        // A file without the key it was saved under is no entry of any key.
        if (keyJson == nullptr || !key) continue;
        const fs::path first = root_ / ("stored" + std::to_string(index));
        const fs::path second = root_ / ("again" + std::to_string(index++));
        fs::create_directories(first);
        {
            // The file name comes from the key inside the seed, the same key that load is given.
            // The block closes the stream, and so flushes it, before the cache reads the file.
            std::ofstream out(first / QORStrategyCache::fileName(*key), std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.bytes.data()),
                      static_cast<std::streamsize>(file.bytes.size()));
        }
        const auto loaded = QORStrategyCache(first).load(*key, clock_->now());
        ASSERT_TRUE(loaded.has_value()) << file.name;
        ASSERT_TRUE(QORStrategyCache(second).save(loaded->strategy, *key).has_value()) << file.name;
        const auto again = QORStrategyCache(second).load(*key, clock_->now());
        ASSERT_TRUE(again.has_value()) << file.name;
        // Documents are compared, not bytes: a seed's layout need not be the one save writes.
        expectSameDocument(file.name, again->strategy, loaded->strategy);
    }
}

TEST_F(CacheFilesTest, FileCacheEnvelopesReadBackAsTheyWereRead) {
    std::vector<Stored> envelopes = seeds("ACacheEnvelopeFuzz");
    {
        // Envelopes as the cache writes them: a text, bytes, and an entry with a lifetime.
        ACache writer(root_ / "written", ACache::defaultMaxSize, ACache::defaultMaxCount, nullptr);
        // The text has a two-byte character and quotes, which JSON must escape; the bytes below
        // include 0 and 0xFF, which never occurs in UTF-8.
        writer.put("text", std::string("héllo \"x\""));
        writer.put("bytes", Bytes{0, 0xFF, 0x10});
        writer.put("lasting", std::string("soon"), 60);
        for (const char* key : {"text", "bytes", "lasting"}) {
            envelopes.push_back({key, bytesOf(contents(root_ / "written" / ACache::fileName(key)))});
        }
    }
    int index = 0;
    for (const Stored& envelope : envelopes) {
        const fs::path dir = root_ / ("cache" + std::to_string(index++));
        // Built before the envelope is stored: the test makes no directory itself, and an ofstream
        // cannot create one.
        ACache cache(dir, ACache::defaultMaxSize, ACache::defaultMaxCount, nullptr);
        {
            std::ofstream out(dir / ACache::fileName("k"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(envelope.bytes.data()),
                      static_cast<std::streamsize>(envelope.bytes.size()));
        }
        const auto first = cache.getAsBinary("k");
        // An expired entry or a broken envelope reads as nothing; there is nothing to write back.
        if (!first) continue;
        // Reads the file anew at each call, so it gives the type before the put and, later, the
        // type after it.
        const auto type = [&] {
            return JsonValue::parse(contents(dir / ACache::fileName("k")))->find("type")->asString();
        };
        const auto stored = type();
        // put is called with a text or with bytes, and a text has to go back as a text to keep its
        // type. Neither call passes a lifetime, so an entry such as lasting is compared by value
        // and type, not by expiry.
        if (stored == "string") {
            cache.put("k", *cache.getAsString("k"));
        } else {
            cache.put("k", *first);
        }
        EXPECT_EQ(cache.getAsBinary("k"), first) << envelope.name;
        EXPECT_EQ(type(), stored) << envelope.name;
    }
}

}  // namespace
}  // namespace qor::testkit
