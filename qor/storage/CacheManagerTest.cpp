/*
 * Runs CacheManager against real files in a new temporary directory for each test, with a mock
 * standing in for the listener. The fixture redirects the caches directory and installs its own
 * ACache, so a test can act through the static interface and then check the result on `cache_` or
 * on disk. The current cache is shared by the whole process, so SetUp() has to install a new one
 * each time. Video sources must lie under root_/caches or `dir_` to be copied.
 */
#include "qor/storage/CacheManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qor/diagnostics/QORAdErrorManager.h"
#include "qor/platform/files/CachesDirectory.h"
#include "qor/platform/files/FileManager.h"
#include "qor/storage/ACache.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using platform::Bytes;
using platform::JsonObject;
using ::testing::Eq;
using ::testing::Field;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// rather than throws.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Replaces earlier content; the stream closes on return, so the text is on disk before the next
// step reads it.
void writeFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class MockListener : public CacheLoaderListener {
public:
    MOCK_METHOD(void, onResourceReady, (std::int64_t first, std::int64_t second), (override));
    MOCK_METHOD(void, onLoadFailed, (const QORAdErrorInfo& errorInfo), (override));
};

// Points the manager at a fresh cache in a temporary directory; the default cache it makes on first use also
// lands there, never in the real caches directory.
class CacheManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the X's in place, so it needs a writable buffer, and `pattern` then
        // holds the real directory name.
        std::string pattern = (fs::temp_directory_path() / "qor-cachemanager-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Must precede configure(), which first makes the default cache and would otherwise do so
        // in the real caches directory.
        caches_.emplace(root_ / "caches");
        dir_ = root_ / "ads";
        cache_ = std::make_shared<ACache>(dir_, ACache::defaultMaxSize, ACache::defaultMaxCount,
                                          platform::FileManager::defaultManager());
        CacheManager::configure(cache_);
    }
    // The manager still holds this test's cache afterwards, until the next SetUp() replaces it.
    // The error_code overload keeps a failed cleanup from throwing.
    void TearDown() override {
        caches_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path root_;
    fs::path dir_;
    // Optional so that the redirect can start once `root_` is known and end before the directory
    // is removed.
    std::optional<platform::ScopedCachesDirectory> caches_;
    std::shared_ptr<ACache> cache_;
};

TEST_F(CacheManagerTest, ResourcesLiveUnderTheirPrefixSoTheKeyedOperationsMissThem) {
    const Bytes image{1, 2, 3};
    CacheManager::saveResourceData("img", image);
    EXPECT_TRUE(cache_->contains("resource:img"));
    EXPECT_FALSE(CacheManager::contains("img"));
    // Acts on the bare key, so the resource must survive it; the two loads below prove that.
    CacheManager::deleteCache("img");
    EXPECT_EQ(CacheManager::loadImageData("img", nullptr), image);
    EXPECT_EQ(CacheManager::downloadImage("img"), image);

    MockListener listener;
    EXPECT_CALL(listener, onResourceReady(0, 0)).Times(1);
    // Needed to make a stray failure report fail the test: gmock only warns about a call to a
    // method that has no expectation.
    EXPECT_CALL(listener, onLoadFailed).Times(0);
    EXPECT_EQ(CacheManager::loadImageData("img", &listener), image);
}

TEST_F(CacheManagerTest, AMissingImageTellsTheListenerOnce) {
    EXPECT_EQ(CacheManager::downloadImage("never"), std::nullopt);

    MockListener listener;
    EXPECT_CALL(listener, onResourceReady).Times(0);
    EXPECT_CALL(listener, onLoadFailed(testing::AllOf(Field(&QORAdErrorInfo::code, Eq(-999)),
                                                      Field(&QORAdErrorInfo::message, Eq("imageLoadFail")))))
        .Times(1);
    EXPECT_EQ(CacheManager::loadImageData("never", &listener), std::nullopt);
}

TEST_F(CacheManagerTest, SavesJsonUnderTheKeyAsGiven) {
    const JsonObject value{{"b", 1}, {"a", "x"}};
    CacheManager::saveAsJson("conf", value, 0);
    EXPECT_EQ(CacheManager::loadAsJson("conf"), value);
    EXPECT_TRUE(CacheManager::contains("conf"));
    EXPECT_EQ(CacheManager::getFileCacheDir("conf"), (dir_ / ACache::fileName("conf")).string());
    // Pins the file format: the object is stored as text inside a wrapper object, hence the
    // escaped quotes. Its members come out sorted, "a" before "b" although given the other way
    // round, and with a lifetime of 0 no expiry is written.
    EXPECT_EQ(readFile(CacheManager::getFileCacheDir("conf")),
              R"({"type":"string","stringValue":"{\"a\":\"x\",\"b\":1}"})");

    CacheManager::deleteCache("conf");
    EXPECT_FALSE(CacheManager::contains("conf"));
    EXPECT_EQ(CacheManager::loadAsJson("conf"), std::nullopt);
}

TEST_F(CacheManagerTest, CopiesLocalVideosOnceAndNeverFetchesRemoteOnes) {
    const fs::path downloads = root_ / "caches" / "downloads";
    fs::create_directories(downloads);
    // The space in the name lets the URL case below show that %20 is decoded.
    const fs::path source = downloads / "clip one.mp4";
    writeFile(source, "frames");

    const auto copied = CacheManager::downloadVideo(source.string());
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(*copied, (dir_ / ACache::fileName(source.string())).string());
    EXPECT_EQ(readFile(*copied), "frames");

    writeFile(source, "changed");  // an existing copy is returned as it is
    EXPECT_EQ(CacheManager::downloadVideo(source.string()), copied);
    EXPECT_EQ(readFile(*copied), "frames");

    // A different source text for the same file, so the first copy is not reused and the new one
    // picks up "changed".
    const std::string url = "file://" + (downloads / "clip%20one.mp4").string();
    const auto viaUrl = CacheManager::downloadVideo(url);
    ASSERT_TRUE(viaUrl.has_value());
    EXPECT_EQ(*viaUrl, (dir_ / ACache::fileName(url)).string());
    EXPECT_EQ(readFile(*viaUrl), "changed");

    // Each source fails in its own way: a remote scheme, a relative path, an unusable file URL,
    // and an absolute path with no file behind it.
    EXPECT_EQ(CacheManager::downloadVideo("https://cdn.example/clip.mp4"), std::nullopt);
    EXPECT_EQ(CacheManager::downloadVideo("clip.mp4"), std::nullopt);
    EXPECT_EQ(CacheManager::downloadVideo("file://bad path"), std::nullopt);
    EXPECT_EQ(CacheManager::downloadVideo((root_ / "missing.mp4").string()), std::nullopt);
    // Copies are plain files, not entries: reading one through the cache gives nothing.
    EXPECT_FALSE(cache_->contains(source.string()));
}

// Source texts may come from ad data: only files inside the SDK's own folders (the caches directory and the current
// cache's folder) are copied.
TEST_F(CacheManagerTest, CopiesNoFileFromOutsideTheSdksOwnFolders) {
    fs::create_directories(root_ / "caches");
    const fs::path outside = root_ / "secret.txt";
    writeFile(outside, "host data");
    // The link's own path lies in an allowed folder; only resolving it shows that the target does
    // not.
    fs::create_symlink(outside, root_ / "caches" / "link.mp4");
    // The counterpart that must succeed: `dir_` is not under root_/caches, so this shows that the
    // cache's own folder is accepted too.
    const fs::path inCache = dir_ / "kept.mp4";
    writeFile(inCache, "kept");

    // Covers a plain path, its URL form, an escape through "..", one through a link, a directory
    // instead of a file, and a system file.
    for (const std::string& source :
         {outside.string(), "file://" + outside.string(), (root_ / "caches" / ".." / "secret.txt").string(),
          (root_ / "caches" / "link.mp4").string(), (root_ / "caches").string(), std::string("/etc/hostname")}) {
        EXPECT_EQ(CacheManager::downloadVideo(source), std::nullopt) << source;
    }
    EXPECT_TRUE(CacheManager::downloadVideo(inCache.string()).has_value());
}

TEST_F(CacheManagerTest, LoadVideoPathReportsToTheListener) {
    fs::create_directories(root_ / "caches");
    const fs::path source = root_ / "caches" / "v.mp4";
    writeFile(source, "v");
    // Each outcome gets its own mock, so a report from one lookup cannot satisfy the expectation
    // of the other.
    MockListener ready;
    EXPECT_CALL(ready, onResourceReady(0, 0)).Times(1);
    EXPECT_TRUE(CacheManager::loadVideoPath(source.string(), &ready).has_value());

    MockListener failed;
    EXPECT_CALL(failed, onLoadFailed(testing::AllOf(Field(&QORAdErrorInfo::code, Eq(-999)),
                                                    Field(&QORAdErrorInfo::message, Eq("videoLoadFail")))))
        .Times(1);
    EXPECT_EQ(CacheManager::loadVideoPath((root_ / "gone.mp4").string(), &failed), std::nullopt);
}

TEST_F(CacheManagerTest, InitSelectsTheRegisteredCacheOfADirectory) {
    CacheManager::init(root_ / "other");
    EXPECT_EQ(CacheManager::currentCache(), ACache::get(root_ / "other"));
    // Checking both caches shows that the write went to the newly selected one and not to the
    // fixture's.
    CacheManager::saveResourceData("r", Bytes{9});
    EXPECT_FALSE(cache_->contains("resource:r"));
    EXPECT_TRUE(ACache::get(root_ / "other")->contains("resource:r"));

    // Without a directory the choice goes back to the default, which lies under the redirected
    // caches directory.
    CacheManager::init();
    EXPECT_EQ(CacheManager::currentCache()->cacheDirectoryURL(), root_ / "caches" / "ads");

    // Makes the fixture's cache current again, so clear() acts on it and not on the default one.
    CacheManager::configure(cache_);
    CacheManager::clear();
    EXPECT_EQ(cache_->cacheCount(), 0);
}

}  // namespace
}  // namespace qor
