/*
 * Exercises the cache against real files in a temporary directory while a manual clock decides
 * what time it is. Tests write through the cache, then look at the files directly, or place file
 * contents themselves and read them through the cache. Advancing the clock between steps gives
 * files distinct dates, on which expiry and trimming order depend. The last two tests cover
 * several threads on two instances and the process-wide registry.
 */
#include "qor/storage/ACache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <set>
#include <thread>
#include <sstream>

#include "qor/platform/crypto/Digest.h"
#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/Hex.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using platform::Bytes;
using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

// In seconds; as the cache counts it, this is 1,700,000,000,000 ms.
constexpr double kStart = 1'700'000'000.0;

// Binary mode keeps the bytes as stored, so envelopes can be compared exactly. A file that cannot
// be opened reads as empty text.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Goes around the cache, so no envelope is built, no date is set from the manual clock and nothing
// is trimmed.
void writeText(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Gives each test its own root directory and a clock starting at kStart. dir_ is only a path at
// first; constructing a cache creates it.
class ACacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the
        // string holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "qor-acache-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ / "ads";
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a failed clean-up cannot disturb the
        // test's result.
        fs::remove_all(root_, ec);
    }

    // Builds instances outside the registry, so one test can open the same directory several times
    // with different limits.
    std::shared_ptr<ACache> makeCache(std::int64_t maxSize = ACache::defaultMaxSize,
                                      std::int64_t maxCount = ACache::defaultMaxCount) {
        return std::make_shared<ACache>(dir_, maxSize, maxCount, platform::FileManager::defaultManager());
    }
    fs::path fileOf(std::string_view key) const { return dir_ / ACache::fileName(key); }
    bool hasFile(std::string_view key) const { return fs::exists(fileOf(key)); }

    // Must be declared before scopedClock_, which is initialised from it; members are initialised
    // in the order of their declaration.
    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(kStart));
    platform::ScopedClock scopedClock_{clock_};
    fs::path root_;
    fs::path dir_;
};

TEST_F(ACacheTest, NamesFilesByTheLowerCaseMd5OfTheKeyAndWritesACompactEnvelope) {
    // These are the well-known MD5 values of the empty text and of "abc".
    EXPECT_EQ(ACache::fileName(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(ACache::fileName("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_NE(ACache::fileName("Key"), ACache::fileName("key"));

    auto cache = makeCache();
    cache->put("greeting", "hello \"you\"", 60);
    // 60 seconds after kStart is 1,700,000,060,000 ms. The blob below has no lifetime, and its
    // envelope has no expiry member at all rather than a null one.
    EXPECT_EQ(readText(fileOf("greeting")),
              R"({"type":"string","expiresAt":1700000060000,"stringValue":"hello \"you\""})");
    cache->put("blob", Bytes{0x00, 0xff, 0x10});
    // The three bytes 00 FF 10 make exactly four base64 characters, so no padding appears.
    EXPECT_EQ(readText(fileOf("blob")), R"({"type":"binary","dataBase64":"AP8Q"})");
}

TEST_F(ACacheTest, AnEntryIsLiveUpToItsExpiryMillisecondAndTheNextReadDeletesIt) {
    auto cache = makeCache();
    // Expires at 1,700,000,010,000 ms, ten seconds after kStart.
    cache->put("k", "v", 10);
    ASSERT_EQ(ACache::nowMillis(), 1'700'000'000'000);

    clock_->advance(10.0);  // now equals expiresAt
    EXPECT_EQ(cache->getAsString("k"), "v");
    EXPECT_TRUE(cache->contains("k"));
    EXPECT_TRUE(hasFile("k"));

    clock_->advance(0.001);     // one millisecond past
    EXPECT_TRUE(hasFile("k"));  // nothing sweeps: only a read deletes
    EXPECT_EQ(cache->getAsString("k"), std::nullopt);
    EXPECT_FALSE(hasFile("k"));
    // These two checks come after the read that deleted the file, so they also show that a missing
    // file is reported as no entry.
    EXPECT_FALSE(cache->contains("k"));
    EXPECT_EQ(cache->file("k"), std::nullopt);
}

TEST_F(ACacheTest, ALifetimeOfZeroOrLessNeverExpiresAndAHugeOneSaturates) {
    auto cache = makeCache();
    cache->put("zero", "a", 0);
    cache->put("negative", "b", -5);
    cache->put("forever", "c");
    // Multiplying this lifetime by 1000 already overflows, so the expiry becomes INT64_MAX instead
    // of wrapping to a time in the past.
    cache->put("huge", "d", INT64_MAX);
    for (const char* key : {"zero", "negative", "forever"}) {
        EXPECT_EQ(readText(fileOf(key)).find("expiresAt"), std::string::npos) << key;
    }
    EXPECT_NE(readText(fileOf("huge")).find("\"expiresAt\":9223372036854775807"), std::string::npos);
    // A hundred years of 365 days, far beyond kStart but still before the saturated expiry.
    clock_->advance(100.0 * 365 * 86400);
    EXPECT_EQ(cache->getAsString("zero"), "a");
    EXPECT_EQ(cache->getAsString("negative"), "b");
    EXPECT_EQ(cache->getAsString("forever"), "c");
    EXPECT_EQ(cache->getAsString("huge"), "d");
}

TEST_F(ACacheTest, ASizeTrimRemovesTheLeastRecentlyTouchedFile) {
    // Measures what one entry takes on disk. The envelope does not contain the key and each value
    // is one character, so the four entries below have equal sizes; the probe's file is removed to
    // start empty.
    auto probe = makeCache();
    probe->put("a", "1");
    const auto entrySize = static_cast<std::int64_t>(fs::file_size(fileOf("a")));
    fs::remove(fileOf("a"));

    auto cache = makeCache(3 * entrySize, ACache::defaultMaxCount);
    cache->put("a", "1");
    clock_->advance(1);
    cache->put("b", "2");
    clock_->advance(1);
    cache->put("c", "3");
    clock_->advance(1);
    EXPECT_EQ(cache->getAsString("a"), "1");  // touching "a" makes "b" the oldest
    clock_->advance(1);
    // The dates are now b +1, c +2, a +3 and d +4 seconds. Four files exceed the room for three,
    // so exactly one has to go, and that is "b".
    cache->put("d", "4");

    EXPECT_TRUE(hasFile("a"));
    EXPECT_FALSE(hasFile("b"));
    EXPECT_TRUE(hasFile("c"));
    EXPECT_TRUE(hasFile("d"));
    EXPECT_EQ(cache->cacheSize(), 3 * entrySize);
}

TEST_F(ACacheTest, ACountTrimKeepsTheNewestFiles) {
    auto cache = makeCache(ACache::defaultMaxSize, 2);
    cache->put("a", "1");
    clock_->advance(1);
    cache->put("b", "2");
    clock_->advance(1);
    // This write makes three files where two are allowed, and "a" has the earliest date.
    cache->put("c", "3");
    EXPECT_FALSE(hasFile("a"));
    EXPECT_TRUE(hasFile("b"));
    EXPECT_TRUE(hasFile("c"));
    EXPECT_EQ(cache->cacheCount(), 2);
}

TEST_F(ACacheTest, TrimmingNeverTouchesSubfoldersOrFilesTheCacheDoesNotOwn) {
    auto cache = makeCache();
    // The nested file is named like a cache entry, which shows that trimming does not descend into
    // subfolders; notes.txt sits beside the entries but has a foreign name.
    fs::create_directories(dir_ / "keep" / "inner");
    writeText(dir_ / "keep" / "inner" / ACache::fileName("x"), "host data");
    writeText(dir_ / "notes.txt", "host notes");
    // Oldest of all, so an ownerless trim would take them first.
    ASSERT_TRUE(platform::FileManager::defaultManager()->setModificationDate(dir_ / "keep", platform::Date{1000.0}));

    // Each round sets one limit to zero and leaves the other at its default, so the size pass and
    // the count pass are tested separately.
    for (auto [maxSize, maxCount] : {std::pair<std::int64_t, std::int64_t>{0, ACache::defaultMaxCount},
                                     std::pair<std::int64_t, std::int64_t>{ACache::defaultMaxSize, 0}}) {
        auto limited = std::make_shared<ACache>(dir_, maxSize, maxCount, platform::FileManager::defaultManager());
        limited->put("entry", "value");
        EXPECT_FALSE(hasFile("entry")) << maxSize << " " << maxCount;  // the new entry itself is trimmed away
        EXPECT_TRUE(fs::is_directory(dir_ / "keep" / "inner"));
        EXPECT_EQ(readText(dir_ / "keep" / "inner" / ACache::fileName("x")), "host data");
        EXPECT_EQ(readText(dir_ / "notes.txt"), "host notes");
    }
    EXPECT_EQ(cache->cacheCount(), 2);  // the subfolder and the notes
}

// Reports no date for one item, as when the item cannot be examined.
class UndatedFileManager : public platform::FileManager {
public:
    explicit UndatedFileManager(std::string undated) : undated_(std::move(undated)) {}
    // Lists the real directory and clears the date of the one matching item; the other file
    // operations stay those of the base class.
    platform::FileResult<std::vector<platform::DirectoryEntry>> contentsOfDirectory(
        const fs::path& path) const override {
        auto items = FileManager::contentsOfDirectory(path);
        if (items) {
            for (auto& item : *items) {
                if (item.name == undated_) item.modificationDate.reset();
            }
        }
        return items;
    }

private:
    std::string undated_;
};

TEST_F(ACacheTest, AnItemWithoutAReadableDateIsTrimmedFirst) {
    // The listing shows file names, not keys, so the hashed name has to be given.
    auto files = std::make_shared<UndatedFileManager>(ACache::fileName("newest"));
    auto cache = std::make_shared<ACache>(dir_, ACache::defaultMaxSize, 2, files);
    cache->put("old", "1");
    clock_->advance(1);
    cache->put("newest", "2");
    clock_->advance(1);
    cache->put("third", "3");
    // By its real date "old" would be the first to go. It survives because the file without a date
    // sorts ahead of it.
    EXPECT_TRUE(hasFile("old"));
    EXPECT_FALSE(hasFile("newest"));
    EXPECT_TRUE(hasFile("third"));
}

struct EnvelopeCase {
    const char* name;
    const char* content;
    // None means that the envelope is refused, which differs from the empty text a string entry
    // without a value gives.
    std::optional<std::string> text;  // what getAsString reads
};

// Unknown members and any member order are accepted, but a known member of the wrong kind spoils
// the envelope even if its value is not needed. The expiry 1.5e15 is a whole number later than
// kStart, so that entry is live, whereas 1.5 is not whole and is refused.
TEST_F(ACacheTest, ReadsEnvelopesLenientlyAndRefusesBrokenOnesWithoutDeletingThem) {
    const EnvelopeCase cases[] = {
        {"string without value", R"({"type":"string"})", ""},
        {"null value", R"({"type":"string","stringValue":null,"expiresAt":null})", ""},
        {"any order, unknown keys", R"({"other":[1],"stringValue":"x","type":"string"})", "x"},
        {"binary", R"({"type":"binary","dataBase64":"aGk="})", "hi"},
        {"binary without data", R"({"type":"binary"})", std::nullopt},
        {"binary with blank in base64", R"({"type":"binary","dataBase64":"aG k="})", std::nullopt},
        {"binary without padding", R"({"type":"binary","dataBase64":"aGk"})", std::nullopt},
        {"unknown type", R"({"type":"text","stringValue":"x"})", std::nullopt},
        {"missing type", R"({"stringValue":"x"})", std::nullopt},
        {"null type", R"({"type":null,"stringValue":"x"})", std::nullopt},
        {"value of the wrong type", R"({"type":"string","stringValue":5})", std::nullopt},
        {"data of the wrong type", R"({"type":"string","stringValue":"x","dataBase64":1})", std::nullopt},
        {"expiry as text", R"({"type":"string","expiresAt":"9","stringValue":"x"})", std::nullopt},
        {"fractional expiry", R"({"type":"string","expiresAt":1.5e15,"stringValue":"x"})", "x"},
        {"non-whole expiry", R"({"type":"string","expiresAt":1.5,"stringValue":"x"})", std::nullopt},
        {"truncated", R"({"type":"string","stringValue":"x")", std::nullopt},
        {"top-level array", R"(["string","x"])", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    auto cache = makeCache();
    for (const auto& c : cases) {
        // Each case overwrites the same file, which is possible because no read in this test
        // removes it.
        writeText(fileOf("k"), c.content);
        EXPECT_EQ(cache->getAsString("k"), c.text) << c.name;
        EXPECT_EQ(cache->contains("k"), c.text.has_value()) << c.name;
        // A refused envelope stays on disk; had it been treated as expired, the file would be
        // gone.
        EXPECT_TRUE(hasFile("k")) << c.name;
    }
}

TEST_F(ACacheTest, ConvertsBetweenTextAndBytes) {
    auto cache = makeCache();
    cache->put("text", "héllo");
    EXPECT_EQ(cache->get("text"), platform::toBytes("héllo"));
    EXPECT_EQ(cache->getAsBinary(std::string("text")), platform::toBytes("héllo"));

    // C3 A9 is the UTF-8 form of "é", so these bytes can be read as text. FF and FE below occur in
    // no valid UTF-8, so that entry is readable only as bytes.
    cache->put("bytes", Bytes{0xc3, 0xa9});
    EXPECT_EQ(cache->getAsString("bytes"), "é");
    cache->put("invalid", Bytes{0xff, 0xfe});
    EXPECT_EQ(cache->getAsString("invalid"), std::nullopt);
    EXPECT_EQ(cache->get("invalid"), (Bytes{0xff, 0xfe}));
    EXPECT_TRUE(hasFile("invalid"));

    // Text that is not UTF-8 has no JSON form: the earlier entry stays rather than a repaired copy.
    cache->put("text", std::string("caf\xe9"));
    // The byte E9 opens a three-byte sequence that does not follow, so that text is ill-formed.
    EXPECT_EQ(cache->getAsString("text"), "héllo");
}

TEST_F(ACacheTest, StoresJsonWithSortedKeysAndFallsBackForValuesJsonCannotHold) {
    auto cache = makeCache();
    // Members are given out of order on both levels, so the expected text shows that sorting
    // reaches nested objects too.
    cache->putJSONObject("obj", JsonObject{{"b", JsonArray{1, "x/y"}}, {"a", JsonObject{{"d", true}, {"c", nullptr}}}});
    EXPECT_EQ(cache->getAsString("obj"), R"({"a":{"c":null,"d":true},"b":[1,"x/y"]})");
    EXPECT_EQ(cache->getAsJSONObject("obj"),
              (JsonObject{{"a", JsonObject{{"c", nullptr}, {"d", true}}}, {"b", JsonArray{1, "x/y"}}}));
    EXPECT_EQ(cache->getAsJSONArray("obj"), std::nullopt);

    cache->putJSONArray("arr", JsonArray{2.5, "t"});
    EXPECT_EQ(cache->getAsJSONArray("arr"), (JsonArray{2.5, "t"}));
    EXPECT_EQ(cache->getAsJSONObject("arr"), std::nullopt);

    cache->putJSONObject("nan", JsonObject{{"n", std::nan("")}});
    EXPECT_EQ(cache->getAsString("nan"), "{}");
    // The fallback reads back as an empty object, not as a missing entry, so a caller cannot tell
    // it from a stored empty object.
    EXPECT_EQ(cache->getAsJSONObject("nan"), JsonObject{});
    cache->putJSONArray("inf", JsonArray{HUGE_VAL});
    EXPECT_EQ(cache->getAsString("inf"), "[]");
    // The bad text sits inside an array within the object, yet the whole value falls back to "{}".
    cache->putJSONObject("ill-formed", JsonObject{{"t", JsonArray{std::string("\xff")}}});
    EXPECT_EQ(cache->getAsString("ill-formed"), "{}");

    cache->put("plain", "not json");
    EXPECT_EQ(cache->getAsJSONObject("plain"), std::nullopt);
}

TEST_F(ACacheTest, ReplacesRemovesAndClears) {
    auto cache = makeCache();
    cache->put("k", "first");
    cache->put("k", "second");
    EXPECT_EQ(cache->getAsString("k"), "second");
    // Both writes of the key went to the same file, so the second one replaced the first.
    EXPECT_EQ(cache->cacheCount(), 1);
    EXPECT_EQ(cache->file("k"), fileOf("k"));

    EXPECT_FALSE(cache->remove("missing"));
    EXPECT_TRUE(cache->remove("k"));
    EXPECT_FALSE(hasFile("k"));
    EXPECT_EQ(cache->file("k"), std::nullopt);

    cache->put("a", "1");
    cache->put("b", Bytes{1});
    // Trimming would leave this folder alone; clear takes it along with the entries.
    fs::create_directories(dir_ / "sub");
    cache->clear();
    EXPECT_TRUE(fs::is_directory(dir_));
    EXPECT_EQ(cache->cacheCount(), 0);
    EXPECT_EQ(cache->cacheSize(), 0);

    // A removed directory comes back with the next write.
    fs::remove_all(dir_);
    // A directory that cannot be listed counts as empty rather than as an error.
    EXPECT_EQ(cache->cacheCount(), 0);
    cache->put("again", "x");
    EXPECT_EQ(cache->getAsString("again"), "x");
}

TEST_F(ACacheTest, ReadersSeeAWholeEntryWhileOtherInstancesRewriteIt) {
    // Two instances on one directory have separate locks: only the atomic file replacement keeps reads whole.
    auto one = makeCache();
    auto two = makeCache();
    // Each value repeats one letter, so a read that mixed two writes would equal neither of them.
    const std::string a(4096, 'a');
    const std::string b(4096, 'b');
    one->put("shared", a);
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    // Threads 0 and 2 use one instance, 1 and 3 the other. The parity of i + t makes neighbouring
    // threads write different values in the same round.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto& cache = t % 2 == 0 ? *one : *two;
            for (int i = 0; i < 100; ++i) {
                cache.put("shared", (i + t) % 2 == 0 ? a : b);
                auto read = cache.getAsString("shared");
                // A missing entry counts as torn too, so replacing the file must not leave a
                // moment without one.
                if (!read || (*read != a && *read != b)) ++torn;
            }
        });
    }
    // The threads refer to local variables of this test, so they must have ended before the
    // results are read and the locals go away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(one->cacheCount(), 1);  // no temporary file left behind
}

TEST_F(ACacheTest, TheRegistryKeepsOneInstancePerDirectoryWithItsFirstLimits) {
    // Must come before the first request for the default directory, whose path is worked out at
    // each call.
    platform::ScopedCachesDirectory caches(root_ / "caches");
    EXPECT_EQ(ACache::defaultDirectoryURL(), root_ / "caches" / "ads");

    auto first = ACache::get(root_ / "one", 10, 20);
    // The trailing slash leads to the same registry key, and the limits of 99 are ignored because
    // the instance already exists.
    auto second = ACache::get(fs::path((root_ / "one").string() + "/"), 99, 99);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->maxSize(), 10);
    EXPECT_EQ(second->maxCount(), 20);
    EXPECT_TRUE(fs::is_directory(root_ / "one"));

    auto byDefault = ACache::get();
    EXPECT_EQ(byDefault, ACache::get(std::nullopt));
    EXPECT_EQ(byDefault->cacheDirectoryURL(), root_ / "caches" / "ads");
    EXPECT_EQ(byDefault->maxSize(), 50'000'000);
    EXPECT_EQ(byDefault->maxCount(), INT64_MAX);
    // A different directory gives a different instance, so the small limits above do not carry
    // over to the default cache.
    EXPECT_NE(byDefault, first);
}

}  // namespace
}  // namespace qor
