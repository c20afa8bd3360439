/*
 * Exercises the strategy cache against a real temporary directory, with a manual clock so that
 * expiry can be tested to the millisecond. A restart is played by building a second cache over the
 * same directory: its memory starts empty, so what it finds must come from a file. The source
 * reported with a result tells which layer answered, and many checks rest on it. Damaged, foreign
 * and leftover files are planted beside the cache's own to see which get deleted, and a file
 * manager whose writes fail covers a save that reaches memory alone.
 */
#include "qor/strategy/QORStrategyCache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/StrategyResponse.h"
#include "testing/LogCapture.h"
#include "testing/StrategyFixtures.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using platform::Date;
namespace fixtures = testkit::StrategyFixtures;

// The other six parts are fixed, so two keys made here differ by placement or not at all. Passing
// std::nullopt gives the key without a placement.
QORStrategyCacheKey key(std::optional<std::string> mediaSiteId = "ms-native-1") {
    return QORStrategyCacheKey{.appId = "10086",
                               .appBundle = "demo.app",
                               .appVersion = "2.1.0",
                               .sdkVersion = "0.4.0-beta",
                               .platform = "ios",
                               .environmentKey = "prod",
                               .mediaSiteId = std::move(mediaSiteId)};
}

// The version is what tests use to tell documents apart. Without ttlSeconds the cache's default
// lifetime applies.
QORStrategyData versionedDocument(std::string version, std::optional<double> ttlSeconds = std::nullopt) {
    QORStrategyData data;
    data.version = std::move(version);
    data.ttlSeconds = ttlSeconds;
    QORPlacementStrategy placement;
    placement.mediaSiteId = "ms-native-1";
    placement.adType = QORAdType::native;
    data.placements.push_back(placement);
    return data;
}

// The strategy a server would send, decoded as the fetch decodes it.
QORStrategyData fixtureDocument(fixtures::Fixture fixture) {
    // Goes through the response parser instead of filling in fields, so the result carries
    // whatever the parser keeps from the body.
    auto json = platform::JsonValue::parse(fixtures::body(fixture));
    EXPECT_TRUE(json.has_value());
    auto response = StrategyResponse::fromJson(*json);
    EXPECT_TRUE(response.has_value());
    return *response->strategyData;
}

// Writes straight to the path, past the file manager, and replaces earlier content. The directory
// must exist already, so tests build a cache first.
void writeText(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Writes fail; everything else is the real file system.
class FailingWrites final : public platform::FileManager {
public:
    // Creating the directory still works, so a save gets as far as the write and reports
    // Kind::file, not Kind::directory.
    platform::FileResult<void> writeAtomically(const fs::path& path, std::span<const std::uint8_t>) const override {
        return std::unexpected(
            platform::FileError{platform::FileError::Code::noSpace, 28, "no space for " + path.string()});
    }
};

// Gives each test a directory of its own and a manual clock for as long as the test runs.
class QORStrategyCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in the buffer it is given, so the text must be writable and
        // holds the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "qor-strategycache-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Not created here: the cache's constructor has to do it, and a test checks that it does.
        dir_ = root_ / "strategy";
    }
    void TearDown() override {
        // The overload with an error code does not throw when something cannot be removed.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Each call builds a cache with empty memory over the same directory, which is how the tests
    // stand in for a restart.
    std::shared_ptr<QORStrategyCache> makeCache(double ttl = 1800) {
        return std::make_shared<QORStrategyCache>(dir_, ttl);
    }
    Date now() const { return clock_->now(); }

    fs::path root_;
    fs::path dir_;
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    // Must stay declared after clock_, which it is built from; it is then also destroyed first.
    platform::ScopedClock scopedClock_{clock_};
};

TEST_F(QORStrategyCacheTest, TheDefaultLifetimeIsAtLeastSixtySeconds) {
    EXPECT_EQ(makeCache(30)->defaultTTL(), 60);
    EXPECT_EQ(makeCache(-5)->defaultTTL(), 60);
    // NaN would slip through a plain maximum, so it has a case of its own.
    EXPECT_EQ(makeCache(std::nan(""))->defaultTTL(), 60);
    EXPECT_EQ(makeCache(1800)->defaultTTL(), 1800);
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(QORStrategyCacheTest, WithoutADirectoryTheCacheLivesUnderTheCachesFolder) {
    // Has to be in place before the cache is built, because the constructor asks for the caches
    // directory then.
    platform::ScopedCachesDirectory caches(root_ / "caches");
    QORStrategyCache cache;
    EXPECT_EQ(cache.directoryURL(), root_ / "caches" / "RIRADUZozAVE" / "Strategy");
    EXPECT_TRUE(fs::is_directory(cache.directoryURL()));
}

TEST_F(QORStrategyCacheTest, TheFileIsNamedByTheMd5OfTheSevenKeyParts) {
    // A fixed digest pins the order of the parts and the separator; a change to either would leave
    // existing files under names no lookup asks for.
    EXPECT_EQ(QORStrategyCache::fileName(key(std::nullopt)), "3d2fbd167468d29cdce5b9b275146965.json");
    // The shared name is expected here; the key stored in the file is what keeps the two entries
    // apart.
    EXPECT_EQ(QORStrategyCache::fileName(key("_")), QORStrategyCache::fileName(key(std::nullopt)));
    EXPECT_EQ(makeCache()->strategyCacheFileURL(key(std::nullopt)), dir_ / "3d2fbd167468d29cdce5b9b275146965.json");
}

TEST_F(QORStrategyCacheTest, AFreshEntryIsServedFromMemoryUpToAndIncludingItsExpiry) {
    auto cache = makeCache();
    // The manual clock stands still between this line and the save, so the entry's times can be
    // compared exactly.
    const Date saved = now();
    ASSERT_TRUE(cache->save(versionedDocument("v1", 120), key()).has_value());

    const auto fresh = cache->load(key(), now());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->source, QORStrategySource::memoryCache);
    EXPECT_FALSE(fresh->isExpired);
    EXPECT_EQ(fresh->fetchedAt, saved);
    EXPECT_EQ(fresh->expiresAt, saved.addingTimeInterval(120));
    EXPECT_EQ(fresh->strategy, versionedDocument("v1", 120));

    // The last instant at which the entry counts as fresh: the comparison includes the expiry
    // itself.
    const auto boundary = cache->load(key(), saved.addingTimeInterval(120));
    ASSERT_TRUE(boundary.has_value());
    EXPECT_EQ(boundary->source, QORStrategySource::memoryCache);
    EXPECT_FALSE(boundary->isExpired);

    // One millisecond past expiry memory no longer answers, and the file is found as stale instead
    // of being a miss.
    const auto later = cache->load(key(), saved.addingTimeInterval(120.001));
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->source, QORStrategySource::staleDiskCache);
    EXPECT_TRUE(later->isExpired);
    EXPECT_EQ(later->strategy.version, std::optional<std::string>("v1"));
}

TEST_F(QORStrategyCacheTest, TheLifetimeComesFromTheStrategyElseTheDefaultAndIsAtLeastOneSecond) {
    auto cache = makeCache(300);
    const Date saved = now();
    struct Case {
        std::optional<double> ttl;
        double lifetime;
    };
    // An unset lifetime takes the default of 300; 0, -40 and NaN end as 1; 45.5 stays, which shows
    // that the 60 s floor does not reach a document's own value.
    for (const Case& c : std::vector<Case>{{std::nullopt, 300}, {0, 1}, {-40, 1}, {std::nan(""), 1}, {45.5, 45.5}}) {
        // A lifetime that is not a number cannot be written, but memory serves it all the same.
        EXPECT_EQ(cache->save(versionedDocument("v", c.ttl), key()).has_value(), !std::isnan(c.ttl.value_or(0)));
        // Each pass saves under the same key, so this must return the newest entry and not the one
        // from the pass before.
        const auto result = cache->load(key(), saved);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->expiresAt, saved.addingTimeInterval(c.lifetime)) << c.lifetime;
    }
}

TEST_F(QORStrategyCacheTest, ARestartFindsTheFileThenServesItFromMemory) {
    ASSERT_TRUE(makeCache()->save(versionedDocument("v1", 600), key()).has_value());
    // Leaves 590 of the 600 seconds, so the restarted cache finds the file still fresh.
    clock_->advance(10);

    auto restarted = makeCache();
    const auto first = restarted->load(key(), now());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->source, QORStrategySource::diskCache);
    EXPECT_FALSE(first->isExpired);
    EXPECT_EQ(first->strategy, versionedDocument("v1", 600));
    // The first load put the entry into memory, so the same lookup now reports the other source.
    const auto second = restarted->load(key(), now());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->source, QORStrategySource::memoryCache);

    // An expired file is still found, as stale.
    auto again = makeCache();
    // The clock already stands 10 s after the save, so this asks at 610 s, ten past the expiry.
    const auto stale = again->load(key(), now().addingTimeInterval(600));
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->source, QORStrategySource::staleDiskCache);
    EXPECT_TRUE(stale->isExpired);
    // The stale entry was put into memory by the load before, yet must not be served from there as
    // fresh.
    EXPECT_EQ(again->load(key(), now().addingTimeInterval(600))->source, QORStrategySource::staleDiskCache);
}

TEST_F(QORStrategyCacheTest, AServerStrategyReadsBackEqualFromItsFile) {
    for (const auto fixture : {fixtures::Fixture::multiPlacement, fixtures::Fixture::legacyFlat,
                               fixtures::Fixture::nestedFlatData, fixtures::Fixture::alternativeKeys}) {
        const QORStrategyData original = fixtureDocument(fixture);
        // The start of the body serves as the placement, so the key carries raw JSON text that
        // must survive being stored inside the file.
        const QORStrategyCacheKey k = key(fixtures::body(fixture).substr(0, 20));
        // Saving and loading use separate caches, so the saving cache's memory cannot answer and
        // the document must come through its file.
        ASSERT_TRUE(makeCache()->save(original, k).has_value());
        const auto read = makeCache()->load(k, now());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->source, QORStrategySource::diskCache);
        EXPECT_EQ(read->strategy, original) << fixtures::body(fixture);

        // And once more: reading does not grow the stored form.
        ASSERT_TRUE(makeCache()->save(read->strategy, k).has_value());
        EXPECT_EQ(makeCache()->load(k, now())->strategy, original);
    }
}

TEST_F(QORStrategyCacheTest, KeysThatShareAFileNeverReadEachOthersStrategy) {
    const QORStrategyCacheKey none = key(std::nullopt);
    const QORStrategyCacheKey underscore = key("_");
    auto cache = makeCache();
    ASSERT_TRUE(cache->save(versionedDocument("none", 600), none).has_value());
    // Overwrites the file of the first key, as both have the same file name.
    ASSERT_TRUE(cache->save(versionedDocument("underscore", 600), underscore).has_value());
    // Memory keeps both apart.
    EXPECT_EQ(cache->load(none, now())->strategy.version, std::optional<std::string>("none"));
    EXPECT_EQ(cache->load(underscore, now())->strategy.version, std::optional<std::string>("underscore"));

    // On disk the last writer holds the file, and only it reads it.
    auto restarted = makeCache();
    // The file decodes, but the key recorded in it is the other one, so this is a miss.
    EXPECT_FALSE(restarted->load(none, now()).has_value());
    // Another key's file must survive the miss: deleting it would cost its owner the entry.
    EXPECT_TRUE(fs::exists(restarted->strategyCacheFileURL(none)));
    const auto found = restarted->load(underscore, now());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->strategy.version, std::optional<std::string>("underscore"));

    // A "|" inside a part makes two different keys one file name as well.
    QORStrategyCacheKey a = key();
    a.appId = "a|b";
    a.appBundle = "c";
    QORStrategyCacheKey b = key();
    b.appId = "a";
    b.appBundle = "b|c";
    // Both join to "a|b|c|" followed by the same remaining parts, so the digests match although
    // the keys differ.
    ASSERT_EQ(QORStrategyCache::fileName(a), QORStrategyCache::fileName(b));
    ASSERT_TRUE(makeCache()->save(versionedDocument("a", 600), a).has_value());
    EXPECT_FALSE(makeCache()->load(b, now()).has_value());
    // Also shows that the failed lookup for the other key left the file in place.
    EXPECT_EQ(makeCache()->load(a, now())->strategy.version, std::optional<std::string>("a"));
}

TEST_F(QORStrategyCacheTest, ADamagedFileIsDeletedWithOneWarning) {
    // The texts fail at different stages: "{}" parses but lacks the members, "not json" does not
    // parse, and the third has a text where a date belongs.
    for (const char* text : {"{}", "not json", R"({"strategy":{"placements":[]},"cachedAt":"x","expiresAt":0})", ""}) {
        // A new capture on each pass, so the count below covers that pass alone.
        testkit::LogCapture logs;
        // Built before the file is planted, because its constructor creates the directory.
        auto cache = makeCache();
        const fs::path file = cache->strategyCacheFileURL(key());
        writeText(file, text);
        EXPECT_FALSE(cache->load(key(), now()).has_value()) << text;
        EXPECT_FALSE(fs::exists(file)) << text;
        const auto lines = logs.lines();
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_NE(lines[0].find("WARNING"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("strategyCacheCorrupted"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("strategy cache corrupted file=" + file.filename().string()), std::string::npos)
            << lines[0];
    }
}

TEST_F(QORStrategyCacheTest, AMissingFileIsAQuietMiss) {
    testkit::LogCapture logs;
    EXPECT_FALSE(makeCache()->load(key(), now()).has_value());
    // No file is an ordinary miss, unlike a damaged one, and must not be logged.
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(QORStrategyCacheTest, AFailedWriteStillServesTheEntryFromMemory) {
    QORStrategyCache cache(dir_, 1800, std::make_shared<FailingWrites>());
    const auto saved = cache.save(versionedDocument("v1"), key());
    ASSERT_FALSE(saved.has_value());
    // The kind shows that encoding and directory creation went through and the write itself
    // failed.
    EXPECT_EQ(saved.error().kind, QORStrategyCacheError::Kind::file);
    EXPECT_NE(saved.error().localizedDescription().find("no space"), std::string::npos);
    const auto result = cache.load(key(), now());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->source, QORStrategySource::memoryCache);
    EXPECT_EQ(result->strategy.version, std::optional<std::string>("v1"));
}

TEST_F(QORStrategyCacheTest, InvalidateClearsMemoryAndTheFile) {
    auto cache = makeCache();
    // Nothing has been saved yet: neither a missing memory entry nor a missing file is a failure.
    EXPECT_TRUE(cache->invalidate(key()).has_value());

    ASSERT_TRUE(cache->save(versionedDocument("v1"), key()).has_value());
    ASSERT_TRUE(fs::exists(cache->strategyCacheFileURL(key())));
    EXPECT_TRUE(cache->invalidate(key()).has_value());
    EXPECT_FALSE(fs::exists(cache->strategyCacheFileURL(key())));
    // A miss here proves both layers were cleared, since either one alone would still have
    // answered.
    EXPECT_FALSE(cache->load(key(), now()).has_value());

    // Without a file only memory is cleared.
    QORStrategyCache memoryOnly(dir_, 1800, std::make_shared<FailingWrites>());
    (void)memoryOnly.save(versionedDocument("v2"), key());
    EXPECT_TRUE(memoryOnly.invalidate(key()).has_value());
    EXPECT_FALSE(memoryOnly.load(key(), now()).has_value());
}

TEST_F(QORStrategyCacheTest, ClearExpiredTouchesOnlyTheCachesOwnFiles) {
    auto cache = makeCache();
    // At the sweep 120 s from now this entry is 60 s past its expiry, while the next one has 5880
    // s left.
    ASSERT_TRUE(cache->save(versionedDocument("short", 60), key("short")).has_value());
    ASSERT_TRUE(cache->save(versionedDocument("long", 6000), key("long")).has_value());
    // The name has the exact form of the cache's own files, so the unreadable content makes the
    // sweep delete it.
    const fs::path broken = dir_ / "0123456789abcdef0123456789abcdef.json";
    writeText(broken, "garbage");
    // Near misses of the cache's naming: an upper-case extension, upper-case digits, an extra
    // ending, and names that are no digest at all.
    const std::vector<fs::path> foreign = {dir_ / "notes.txt", dir_ / "0123456789abcdef0123456789abcdef.JSON",
                                           dir_ / "settings.json", dir_ / "0123456789ABCDEF0123456789ABCDEF.json",
                                           dir_ / "0123456789abcdef0123456789abcdef.json.bak"};
    for (const auto& path : foreign) writeText(path, "{}");

    const Date later = now().addingTimeInterval(120);
    ASSERT_TRUE(cache->clearExpired(later).has_value());
    EXPECT_FALSE(fs::exists(cache->strategyCacheFileURL(key("short"))));
    EXPECT_TRUE(fs::exists(cache->strategyCacheFileURL(key("long"))));
    EXPECT_FALSE(fs::exists(broken));
    for (const auto& path : foreign) EXPECT_TRUE(fs::exists(path)) << path;
    // The expired memory entry is gone too, the fresh one stays.
    EXPECT_FALSE(cache->load(key("short"), later).has_value());
    // The source proves the entry stayed in memory; its file alone would have reported diskCache.
    EXPECT_EQ(cache->load(key("long"), later)->source, QORStrategySource::memoryCache);
}

// A writer killed while saving leaves its temporary file; the next start sweeps it once it is old enough not to be
// a live writer's.
TEST_F(QORStrategyCacheTest, AKilledSavesTemporaryFileIsGoneAfterTheNextStart) {
    auto cache = makeCache();
    const auto files = platform::FileManager::defaultManager();
    // A large payload makes each write last longer, which gives the parent a better chance to see
    // the temporary file.
    const platform::Bytes payload(8u * 1024 * 1024, 'x');
    std::vector<fs::path> leftovers;
    // A kill can land just after a rename, when nothing is left behind, so the whole attempt is
    // repeated up to 20 times.
    for (int attempt = 0; attempt < 20 && leftovers.empty(); ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run the rest of the test or its
            // teardown; only the kill ends it.
            for (;;) (void)files->writeAtomically(cache->strategyCacheFileURL(key()), payload);
        }
        // Kill it while a temporary file is there, as a host killed mid-save would leave it.
        bool seen = false;
        // Bounded, so a temporary file that is never seen cannot hang the test.
        for (int look = 0; look < 5000 && !seen; ++look) {
            for (const auto& entry : fs::directory_iterator(dir_)) {
                seen = seen || platform::FileManager::isTemporaryFileName(entry.path().filename().string());
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // Until it is gone: a write it was in could still touch the file otherwise.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Looks again now that the child is gone: the file seen earlier may have been renamed
        // before the kill, and only what is still here is a leftover.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (platform::FileManager::isTemporaryFileName(entry.path().filename().string())) {
                leftovers.push_back(entry.path());
            }
        }
    }
    ASSERT_FALSE(leftovers.empty());

    // Young, it may be a live writer's: a start leaves it.
    (void)makeCache();
    // The files are seconds old, below the 60 s after which a start removes them.
    for (const auto& path : leftovers) EXPECT_TRUE(fs::exists(path)) << path;

    // File times come from the real clock and not the manual one, so the age has to be counted
    // back from the system's time.
    const double real = platform::SystemClock::shared()->now().timeIntervalSince1970();
    for (const auto& path : leftovers) {
        // Sets the file's age to 120 s, past the 60 s limit, without waiting.
        ASSERT_TRUE(files->setModificationDate(path, Date::fromSecondsSince1970(real - 120)));
    }
    (void)makeCache();
    for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
}

TEST_F(QORStrategyCacheTest, ClearExpiredFailsOnlyWhenTheDirectoryCannotBeListed) {
    auto cache = makeCache();
    // Removed after construction, which would have created it, so the listing is what fails.
    fs::remove_all(dir_);
    const auto result = cache->clearExpired(now());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, QORStrategyCacheError::Kind::directory);
}

TEST_F(QORStrategyCacheTest, SavingRecreatesAMissingDirectory) {
    auto cache = makeCache();
    fs::remove_all(dir_);
    // Works because a save creates the directory again before writing instead of relying on the
    // constructor.
    ASSERT_TRUE(cache->save(versionedDocument("v1"), key()).has_value());
    EXPECT_TRUE(fs::exists(cache->strategyCacheFileURL(key())));
}

TEST_F(QORStrategyCacheTest, TheFileHoldsTheStrategyItsTimesAndItsKey) {
    auto cache = makeCache();
    ASSERT_TRUE(cache->save(versionedDocument("v1", 90), key()).has_value());
    // Reads the file directly and not through load, so the stored form itself is checked.
    std::ifstream in(cache->strategyCacheFileURL(key()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto json = platform::JsonValue::parse(text.str());
    ASSERT_TRUE(json.has_value()) << text.str();
    EXPECT_EQ((*json)["cachedAt"].asDate(), now());
    EXPECT_EQ((*json)["expiresAt"].asDate(), now().addingTimeInterval(90));
    // The key lies beside the entry's members at the top level, where a load looks for it.
    EXPECT_EQ((*json)["key"], key().toJson());
    EXPECT_EQ((*json)["strategy"]["version"], platform::JsonValue("v1"));
    // The document is written on a single line, with no line breaks for layout.
    EXPECT_EQ(text.str().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace qor
