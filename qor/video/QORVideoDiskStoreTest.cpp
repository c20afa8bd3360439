#include "qor/video/QORVideoDiskStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qor/platform/crypto/Digest.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/http/HttpResponse.h"
#include "qor/platform/text/Base64.h"
#include "qor/platform/text/Hex.h"
#include "qor/platform/url/URL.h"
#include "qor/video/testdata/VideoCacheFolder.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using platform::Bytes;
using platform::Date;
using platform::HttpResponse;
using platform::URL;
using Store = QORVideoDiskStore;
using video_cache::cacheKey;

const Date kNow = Date::fromSecondsSince1970(1'800'000'000);

class VideoDiskStoreTest : public ::testing::Test {
protected:
    VideoDiskStoreTest() {
        configuration_.directoryURL = folder_.cache();
        configuration_.maximumBytes = 1000;
        configuration_.timeToLive = 60;
        store_ = std::make_unique<Store>(configuration_, files_);
    }

    fs::path download(std::size_t size) {
        const fs::path path = folder_.cache() / ("download-" + std::to_string(++downloads_));
        EXPECT_TRUE(files_->writeAtomically(path, testkit::VideoCacheFolder::pattern(size)));
        return path;
    }
    static HttpResponse response(int status, std::vector<std::pair<std::string, std::string>> headers = {}) {
        HttpResponse r;
        r.statusCode = status;
        for (auto& [name, value] : headers) r.headers.set(name, value);
        return r;
    }
    static std::string sha(std::size_t size) {
        return platform::hexLower(platform::Digest::sha256(testkit::VideoCacheFolder::pattern(size)));
    }
    // Commits `size` bytes of `url` at `at` under its plain key.
    std::string commit(const std::string& url, std::size_t size, Date at = kNow, std::set<std::string> pins = {}) {
        const URL source = *URL::parse(url);
        const std::string key = cacheKey(source, std::nullopt);
        EXPECT_TRUE(store_->commitDownload(key, source, download(size), response(200), std::nullopt, at, pins));
        return key;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        const auto items = files_->contentsOfDirectory(folder_.cache());
        for (const auto& item : items.value_or(std::vector<platform::DirectoryEntry>{})) out.push_back(item.name);
        return out;
    }

    testkit::VideoCacheFolder folder_;
    std::shared_ptr<platform::FileManager> files_ = platform::FileManager::defaultManager();
    QORVideoDiskCacheConfiguration configuration_;
    std::unique_ptr<Store> store_;
    int downloads_ = 0;
};

TEST_F(VideoDiskStoreTest, LookupAnswersFreshStaleOrMissingAndRemovesWhatFailsACheck) {
    const URL url = *URL::parse("https://cdn.example/ad.mp4");
    const std::string key = commit(url.absoluteString(), 100);

    const auto fresh = store_->lookup(key, url, std::nullopt, kNow.addingTimeInterval(10));
    ASSERT_TRUE(std::holds_alternative<Store::Fresh>(fresh));
    EXPECT_EQ(std::get<Store::Fresh>(fresh).fileURL, folder_.cache() / (key + ".mp4"));
    const auto reread = Store::Entry::decode(*files_->readFile(store_->sidecarPath(key)), key);
    EXPECT_EQ(reread->lastAccessAt, kNow.addingTimeInterval(10));

    EXPECT_TRUE(std::holds_alternative<Store::Stale>(store_->lookup(key, url, std::nullopt, kNow.addingTimeInterval(60))));

    // An expected digest that the sidecar does not record, and another source URL, both drop the copy.
    EXPECT_TRUE(std::holds_alternative<Store::Missing>(store_->lookup(key, url, sha(100), kNow)));
    EXPECT_TRUE(names().empty());
    commit(url.absoluteString(), 100);
    EXPECT_TRUE(std::holds_alternative<Store::Missing>(
        store_->lookup(key, *URL::parse("https://cdn.example/other.mp4"), std::nullopt, kNow)));
    EXPECT_TRUE(names().empty());
}

TEST_F(VideoDiskStoreTest, ValidityComparesSizeAndTheDigestThatIsKnown) {
    const std::string key = commit("https://cdn.example/v", 100);
    auto entry = *Store::Entry::decode(*files_->readFile(store_->sidecarPath(key)), key);
    EXPECT_EQ(entry.fileName, key + ".video");
    EXPECT_FALSE(entry.sha256);
    EXPECT_TRUE(store_->isValid(entry, std::nullopt));
    EXPECT_TRUE(store_->isValid(entry, sha(100)));
    EXPECT_FALSE(store_->isValid(entry, sha(99)));
    entry.sha256 = sha(99);
    EXPECT_FALSE(store_->isValid(entry, std::nullopt));
    entry.sha256.reset();
    entry.contentLength = 99;
    EXPECT_FALSE(store_->isValid(entry, std::nullopt));
    entry.contentLength = 0;
    EXPECT_TRUE(store_->isValid(entry, std::nullopt));
    ASSERT_TRUE(files_->writeAtomically(folder_.cache() / entry.fileName, Bytes{}));
    EXPECT_FALSE(store_->isValid(entry, std::nullopt));
}

TEST_F(VideoDiskStoreTest, CommitChecksLengthAndDigestFromTheResponse) {
    const std::string digest100 = platform::base64Encode(platform::Digest::sha256(testkit::VideoCacheFolder::pattern(100)));
    const std::string digest31 = platform::base64Encode(Bytes(31, 7));
    struct Case {
        const char* name;
        HttpResponse response;
        std::optional<std::string> expected;
        bool committed;
        std::optional<std::string> recordedSHA;
    };
    const std::vector<Case> cases{
        {"range total matches", response(206, {{"Content-Range", "bytes 0-99/100"}}), {}, true, {}},
        {"range total differs", response(206, {{"Content-Range", "bytes 0-98/99"}}), {}, false, {}},
        {"range total unknown", response(206, {{"Content-Range", "bytes 0-99/*"}}), {}, true, {}},
        {"range total no number skips Content-Length",
         response(206, {{"Content-Range", "bytes 0-99/abc"}, {"Content-Length", "5"}}), {}, true, {}},
        {"range without slash falls to Content-Length",
         response(206, {{"Content-Range", "bytes 0-99"}, {"Content-Length", "5"}}), {}, false, {}},
        {"Content-Length differs", response(200, {{"Content-Length", "+101"}}), {}, false, {}},
        {"Content-Length zero is no length", response(200, {{"Content-Length", "0"}}), {}, true, {}},
        {"Content-Length list of equal numbers", response(200, {{"Content-Length", "100, 100"}}), {}, true, {}},
        // A length that cannot be read may be any length: the file may be a fraction of the video.
        {"Content-Length overflowing", response(200, {{"Content-Length", "99999999999999999999"}}), {}, false, {}},
        {"Content-Length not a number", response(200, {{"Content-Length", "100abc"}}), {}, false, {}},
        {"Content-Length list of different numbers", response(200, {{"Content-Length", "100, 5"}}), {}, false, {}},
        {"Digest upper-case name", response(200, {{"Digest", "md5=x, SHA-256=" + digest100}}), {}, true, sha(100)},
        {"Digest of 31 bytes ignored", response(200, {{"Digest", "sha-256=" + digest31}}), {}, true, {}},
        {"Digest wrong", response(200, {{"Digest", "sha-256=" + platform::base64Encode(Bytes(32, 1))}}), {}, false, {}},
        {"X-Content-SHA256 wins",
         response(200, {{"X-Content-SHA256", " " + sha(100) + " "}, {"Digest", "sha-256=" + digest31}}), {}, true,
         sha(100)},
        {"expected differs from advertised", response(200, {{"X-Content-SHA256", sha(99)}}), sha(100), false, {}},
        {"expected matches the file", response(200), sha(100), true, sha(100)},
        {"expected does not match the file", response(200), sha(99), false, {}},
    };
    const URL url = *URL::parse("https://cdn.example/a.webm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = cacheKey(url, c.expected);
        EXPECT_EQ(store_->commitDownload(key, url, download(100), c.response, c.expected, kNow, {}), c.committed);
        if (c.committed) {
            const auto entry = Store::Entry::decode(*files_->readFile(store_->sidecarPath(key)), key);
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->sha256, c.recordedSHA);
            EXPECT_EQ(entry->contentLength, 100);
            store_->remove(key);
        }
        // Nothing of a refused commit stays behind except the download, which the caller owns.
        for (const auto& name : names()) EXPECT_TRUE(name.starts_with("download-")) << name;
    }
}

TEST_F(VideoDiskStoreTest, DataFilesAreNamedAfterASanitizedExtension) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://cdn.example/ad.MP4", "mp4"},
        {"https://cdn.example/ad.abcdefghijklm", "video"},
        {"https://cdn.example/ad.abcdefghijkl", "abcdefghijkl"},
        {"https://cdn.example/ad.m-4", "video"},
        {"https://cdn.example/ad", "video"},
    };
    for (const auto& [url, extension] : cases) {
        SCOPED_TRACE(url);
        const std::string key = commit(url, 10);
        EXPECT_TRUE(files_->fileExists(folder_.cache() / (key + "." + extension)));
    }
}

TEST_F(VideoDiskStoreTest, ASidecarNamingAnyFileButItsKeysOwnIsRemovedAndTheFileLeftAlone) {
    const fs::path outside = folder_.root() / "x";
    ASSERT_TRUE(files_->writeAtomically(outside, testkit::VideoCacheFolder::pattern(10)));
    const URL url = *URL::parse("https://cdn.example/ad.mp4");
    const std::string other = commit("https://cdn.example/other.mp4", 10);
    const std::string key = cacheKey(url, std::nullopt);
    for (const std::string& name : {std::string("../x"), other + ".mp4", key + ".mp4/../../x", std::string("x")}) {
        SCOPED_TRACE(name);
        Store::Entry entry{.sourceURL = url.absoluteString(), .fileName = name, .contentLength = 10,
                           .createdAt = kNow, .lastAccessAt = kNow, .expiresAt = kNow.addingTimeInterval(60)};
        ASSERT_TRUE(files_->writeAtomically(store_->sidecarPath(key), entry.encode()));
        EXPECT_TRUE(std::holds_alternative<Store::Missing>(store_->lookup(key, url, std::nullopt, kNow)));
        EXPECT_FALSE(files_->fileExists(store_->sidecarPath(key)));
        ASSERT_TRUE(files_->writeAtomically(store_->sidecarPath(key), entry.encode()));
        EXPECT_EQ(store_->allEntries().size(), 1u);
        EXPECT_FALSE(files_->fileExists(store_->sidecarPath(key)));
        EXPECT_TRUE(files_->fileExists(outside));
        EXPECT_TRUE(files_->fileExists(folder_.cache() / (other + ".mp4")));
    }
}

TEST_F(VideoDiskStoreTest, AnEntryThatIsALinkIsNeverFollowed) {
    // The same bytes outside the folder: through the link, size and digest would both match.
    const fs::path outside = folder_.root() / "outside.mp4";
    ASSERT_TRUE(files_->writeAtomically(outside, testkit::VideoCacheFolder::pattern(100)));
    const URL url = *URL::parse("https://cdn.example/ad.mp4");
    for (const auto& expected : {std::optional<std::string>(), std::optional<std::string>(sha(100))}) {
        SCOPED_TRACE(expected.value_or("no digest"));
        const std::string key = cacheKey(url, expected);
        ASSERT_TRUE(store_->commitDownload(key, url, download(100), response(200), expected, kNow, {}));
        const auto entry = Store::Entry::decode(*files_->readFile(store_->sidecarPath(key)), key);
        ASSERT_TRUE(entry);
        const fs::path data = folder_.cache() / entry->fileName;
        ASSERT_TRUE(files_->removeItem(data));
        ASSERT_EQ(::symlink(outside.c_str(), data.c_str()), 0);

        EXPECT_FALSE(store_->isValid(*entry, expected));
        EXPECT_FALSE(video_cache::sha256Hex(*files_, data));
        EXPECT_EQ(store_->totalBytes(), 0);
        EXPECT_TRUE(std::holds_alternative<Store::Missing>(store_->lookup(key, url, expected, kNow)));
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(data))) << "the link goes with its entry";
        EXPECT_EQ(files_->readFile(outside), testkit::VideoCacheFolder::pattern(100)) << "its target stays";
    }
    // A download handed over as a link is not taken in either.
    const fs::path link = folder_.cache() / "download-link";
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    const std::string key = cacheKey(url, std::nullopt);
    EXPECT_FALSE(store_->commitDownload(key, url, link, response(200), std::nullopt, kNow, {}));
    EXPECT_FALSE(files_->fileExists(store_->sidecarPath(key)));
    EXPECT_TRUE(files_->fileExists(outside));
}

TEST_F(VideoDiskStoreTest, EvictionTakesExpiredThenLeastRecentlyUsedAndNeverPinned) {
    configuration_.maximumBytes = 300;
    store_ = std::make_unique<Store>(configuration_, files_);
    const std::string oldest = commit("https://cdn.example/1", 100, kNow);
    const std::string expired = commit("https://cdn.example/2", 100, kNow.addingTimeInterval(-100));
    const std::string newest = commit("https://cdn.example/3", 100, kNow.addingTimeInterval(10));
    // The expired copy goes first even though a fresh one has been used less recently.
    EXPECT_TRUE(store_->makeRoom(100, {}, kNow.addingTimeInterval(20)));
    EXPECT_EQ(store_->allEntries().size(), 2u);
    EXPECT_FALSE(files_->fileExists(store_->sidecarPath(expired)));

    EXPECT_TRUE(store_->makeRoom(200, {oldest}, kNow.addingTimeInterval(20)));
    EXPECT_TRUE(files_->fileExists(store_->sidecarPath(oldest)));
    EXPECT_FALSE(files_->fileExists(store_->sidecarPath(newest)));

    // More than the limit, or room only by evicting pinned copies: refused, nothing deleted.
    EXPECT_FALSE(store_->makeRoom(301, {}, kNow));
    EXPECT_FALSE(store_->makeRoom(-1, {}, kNow));
    EXPECT_FALSE(store_->makeRoom(250, {oldest}, kNow));
    EXPECT_TRUE(files_->fileExists(store_->sidecarPath(oldest)));
}

TEST_F(VideoDiskStoreTest, OldPartialFilesArePrunedAndResumeFilesOutliveRemove) {
    const fs::path young = folder_.cache() / ".k.A.partial";
    const fs::path old = folder_.cache() / ".k.B.partial";
    ASSERT_TRUE(files_->writeAtomically(young, Bytes{1}));
    ASSERT_TRUE(files_->writeAtomically(old, Bytes{1}));
    ASSERT_TRUE(files_->setModificationDate(young, kNow.addingTimeInterval(-3600)));
    ASSERT_TRUE(files_->setModificationDate(old, kNow.addingTimeInterval(-3601)));
    store_->pruneStalePartials(kNow);
    EXPECT_TRUE(files_->fileExists(young));
    EXPECT_FALSE(files_->fileExists(old));

    const std::string key = commit("https://cdn.example/r.mp4", 10);
    store_->saveResumeData(Bytes{1, 2, 3}, key);
    store_->remove(key);
    EXPECT_EQ(store_->loadResumeData(key), (Bytes{1, 2, 3}));
    EXPECT_FALSE(files_->fileExists(store_->resumePath(key)));
    store_->saveResumeData(Bytes{4}, key);
    store_->removeAll({key});
    EXPECT_FALSE(store_->loadResumeData(key));
}

TEST_F(VideoDiskStoreTest, ResumeDataUpToTenMebibytesIsKept) {
    store_->saveResumeData(Bytes(Store::kMaximumResumeDataBytes, 1), "a");
    store_->saveResumeData(Bytes(Store::kMaximumResumeDataBytes + 1, 1), "b");
    store_->saveResumeData(Bytes{}, "c");
    EXPECT_EQ(store_->loadResumeData("a").value_or(Bytes{}).size(), Store::kMaximumResumeDataBytes);
    EXPECT_FALSE(store_->loadResumeData("b"));
    ASSERT_TRUE(files_->writeAtomically(store_->resumePath("d"), Bytes{}));
    EXPECT_FALSE(store_->loadResumeData("d"));
    EXPECT_FALSE(files_->fileExists(store_->resumePath("d")));
}

TEST(VideoCacheKeyTest, DigestsAreNormalisedAndPartOfTheKey) {
    const URL url = *URL::parse("https://cdn.example/ad.mp4");
    const std::string lower(64, 'a');
    EXPECT_EQ(video_cache::normalizedSHA256(" \n" + std::string(64, 'A') + "\t"), lower);
    EXPECT_FALSE(video_cache::normalizedSHA256(std::string(63, 'a')));
    EXPECT_FALSE(video_cache::normalizedSHA256(std::string(63, 'a') + "g"));
    EXPECT_FALSE(video_cache::normalizedSHA256(std::nullopt));
    EXPECT_NE(cacheKey(url, std::nullopt), cacheKey(url, lower));
    EXPECT_EQ(cacheKey(url, std::nullopt), platform::hexLower(platform::Digest::sha256(url.absoluteString() + "|")));
}

}  // namespace
}  // namespace qor
