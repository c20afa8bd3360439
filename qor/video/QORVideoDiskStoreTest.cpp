/*
 * Drives the on-disk video cache against real files in a scratch folder, then looks at the names,
 * sidecars and data files left behind. A typical test writes a download into the cache folder,
 * commits it under a key derived from its URL, and asks for it back with an explicit time, so
 * expiry and eviction order follow from numbers in the test. The store holds the access times of
 * hits in memory and writes them out when it ends, so tests that depend on them destroy and
 * rebuild it first. Two later tests go beyond single answers: one counts file operations through a
 * file manager subclass, the other runs a store kept open and one reopened for every step through
 * the same steps and compares their folders.
 */
#include "qor/video/QORVideoDiskStore.h"

#include <gtest/gtest.h>

#include "qor/platform/runtime/Clock.h"
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qor/platform/crypto/Digest.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/http/HttpResponse.h"
#include "qor/platform/http/HttpResumeData.h"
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

// Tests pass this instant, or an offset from it, to the store calls that take a time, so a
// boundary such as "exactly 60 seconds later" can be hit without waiting.
const Date kNow = Date::fromSecondsSince1970(1'800'000'000);

class VideoDiskStoreTest : public ::testing::Test {
protected:
    // The limits are small enough to reach with files of about 100 bytes. A test that needs other
    // limits changes configuration_ and constructs the store again.
    VideoDiskStoreTest() {
        configuration_.directoryURL = folder_.cache();
        configuration_.maximumBytes = 1000;
        configuration_.timeToLive = 60;
        store_ = std::make_unique<Store>(configuration_, files_);
    }

    // Puts the file inside the cache folder itself, where a refused commit leaves it. The running
    // number keeps names distinct, so one test can hand over several downloads of the same size
    // without overwriting a file left from before.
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
    // Works from the size alone because the pattern for a given size is repeatable. That makes
    // sha(99) a well-formed digest that a 100-byte copy can't match, which is how the tests
    // produce a mismatch.
    static std::string sha(std::size_t size) {
        return platform::hexLower(platform::Digest::sha256(testkit::VideoCacheFolder::pattern(size)));
    }
    // Commits `size` bytes of `url` at `at` under its plain key.
    std::string commit(const std::string& url, std::size_t size, Date at = kNow, std::set<std::string> pins = {}) {
        const URL source = *URL::parse(url);
        const std::string key = cacheKey(source, std::nullopt);
        // Uses EXPECT, not ASSERT, because a helper that returns a value can't contain a fatal
        // assertion. On failure the key still comes back and the test goes on.
        EXPECT_TRUE(store_->commitDownload(key, source, download(size), response(200), std::nullopt, at, pins));
        return key;
    }
    // Lists whatever is in the folder, including sidecars, downloads and dot files, so a test can
    // show that nothing at all was left and not merely that the store forgot an entry.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        const auto items = files_->contentsOfDirectory(folder_.cache());
        for (const auto& item : items.value_or(std::vector<platform::DirectoryEntry>{})) out.push_back(item.name);
        return out;
    }

    // Declared before store_ on purpose: members are destroyed in reverse order, so the store
    // ends, and writes its pending access times, while its folder still exists.
    testkit::VideoCacheFolder folder_;
    std::shared_ptr<platform::FileManager> files_ = platform::FileManager::defaultManager();
    QORVideoDiskCacheConfiguration configuration_;
    std::unique_ptr<Store> store_;
    int downloads_ = 0;
};

TEST_F(VideoDiskStoreTest, LookupAnswersFreshStaleOrMissingAndRemovesWhatFailsACheck) {
    const URL url = *URL::parse("https://cdn.example/ad.mp4");
    const std::string key = commit(url.absoluteString(), 100);

    // Ten seconds into a 60-second life the copy is fresh, and this hit moves its access time to
    // kNow + 10.
    const auto fresh = store_->lookup(key, url, std::nullopt, kNow.addingTimeInterval(10));
    ASSERT_TRUE(std::holds_alternative<Store::Fresh>(fresh));
    EXPECT_EQ(std::get<Store::Fresh>(fresh).fileURL, folder_.cache() / (key + ".mp4"));
    // The access time reaches the sidecar by the time the store ends.
    store_.reset();
    // A new store is needed here only because the lines below go on using store_. The access time
    // is decoded from the sidecar bytes, not asked of the store, so it must really be on disk.
    store_ = std::make_unique<Store>(configuration_, files_);
    const auto reread = Store::Entry::decode(*files_->readFile(store_->sidecarPath(key)), key);
    EXPECT_EQ(reread->lastAccessAt, kNow.addingTimeInterval(10));

    // The copy was committed at kNow with 60 seconds to live, so this asks at the very instant of
    // expiry: that instant already counts as stale. A stale copy is kept, unlike one that fails a
    // check.
    EXPECT_TRUE(
        std::holds_alternative<Store::Stale>(store_->lookup(key, url, std::nullopt, kNow.addingTimeInterval(60))));

    // An expected digest other than the one the sidecar records, and another source URL, both drop the copy.
    EXPECT_TRUE(std::holds_alternative<Store::Missing>(store_->lookup(key, url, sha(99), kNow)));
    EXPECT_TRUE(names().empty());
    commit(url.absoluteString(), 100);
    // The key is still the one for `url`, so the entry is found. The mismatch shows up only
    // because the sidecar records its source URL and the lookup compares it with the URL passed
    // in.
    EXPECT_TRUE(std::holds_alternative<Store::Missing>(
        store_->lookup(key, *URL::parse("https://cdn.example/other.mp4"), std::nullopt, kNow)));
    EXPECT_TRUE(names().empty());
}

TEST_F(VideoDiskStoreTest, ValidityComparesSizeAndTheDigestThatIsKnown) {
    const std::string key = commit("https://cdn.example/v", 100);
    // The entry is changed in memory only. Until the last step the file stays the same 100 bytes
    // and the sidecar is never rewritten, so each check below sets an edited entry against an
    // unchanged file.
    auto entry = *Store::Entry::decode(*files_->readFile(store_->sidecarPath(key)), key);
    EXPECT_EQ(entry.fileName, key + ".video");
    EXPECT_EQ(entry.sha256, sha(100)) << "recorded though nobody announced it";
    EXPECT_TRUE(store_->isValid(entry, std::nullopt));
    EXPECT_TRUE(store_->isValid(entry, sha(100)));
    EXPECT_FALSE(store_->isValid(entry, sha(99)));
    // The recorded digest is checked against the file even when the caller expects none.
    entry.sha256 = sha(99);
    EXPECT_FALSE(store_->isValid(entry, std::nullopt));
    // With no digest on either side, size alone decides: 99 recorded against 100 on disk fails.
    entry.sha256.reset();
    entry.contentLength = 99;
    EXPECT_FALSE(store_->isValid(entry, std::nullopt));
    // A recorded length of 0 means the length is unknown, so the 100-byte file passes.
    entry.contentLength = 0;
    EXPECT_TRUE(store_->isValid(entry, std::nullopt));
    // An empty file is never valid, even here, where the recorded length of 0 equals its size and
    // no digest is left to contradict it.
    ASSERT_TRUE(files_->writeAtomically(folder_.cache() / entry.fileName, Bytes{}));
    EXPECT_FALSE(store_->isValid(entry, std::nullopt));
}

TEST_F(VideoDiskStoreTest, CommitChecksLengthAndDigestFromTheResponse) {
    const std::string digest100 =
        platform::base64Encode(platform::Digest::sha256(testkit::VideoCacheFolder::pattern(100)));
    // A SHA-256 digest has 32 bytes, so this value decodes as proper base64 yet can't be one.
    const std::string digest31 = platform::base64Encode(Bytes(31, 7));
    // `expected` is the digest the caller knew before downloading. It also goes into the cache
    // key, so cases with and without it are stored under different keys.
    struct Case {
        const char* name;
        HttpResponse response;
        std::optional<std::string> expected;
        bool committed;
    };
    // The file is 100 bytes in all cases. A Content-Range total is looked at first: 99 refuses the
    // file, while "*" or "abc" after the slash gives no length and Content-Length isn't consulted,
    // so the 5 there does no harm. Without a slash Content-Length takes over, and the same 5
    // refuses the file. In "expected differs from advertised" the file does match the expected
    // digest, but the commit is still refused because the server announced another one.
    const std::vector<Case> cases{
        {"range total matches", response(206, {{"Content-Range", "bytes 0-99/100"}}), {}, true},
        {"range total differs", response(206, {{"Content-Range", "bytes 0-98/99"}}), {}, false},
        {"range total unknown", response(206, {{"Content-Range", "bytes 0-99/*"}}), {}, true},
        {"range total no number skips Content-Length",
         response(206, {{"Content-Range", "bytes 0-99/abc"}, {"Content-Length", "5"}}),
         {},
         true},
        {"range without slash falls to Content-Length",
         response(206, {{"Content-Range", "bytes 0-99"}, {"Content-Length", "5"}}),
         {},
         false},
        {"Content-Length differs", response(200, {{"Content-Length", "+101"}}), {}, false},
        {"Content-Length zero is no length", response(200, {{"Content-Length", "0"}}), {}, true},
        {"Content-Length list of equal numbers", response(200, {{"Content-Length", "100, 100"}}), {}, true},
        // A length that cannot be read may be any length: the file may be a fraction of the video.
        {"Content-Length overflowing", response(200, {{"Content-Length", "99999999999999999999"}}), {}, false},
        {"Content-Length not a number", response(200, {{"Content-Length", "100abc"}}), {}, false},
        {"Content-Length list of different numbers", response(200, {{"Content-Length", "100, 5"}}), {}, false},
        {"Digest upper-case name", response(200, {{"Digest", "md5=x, SHA-256=" + digest100}}), {}, true},
        {"Digest of 31 bytes ignored", response(200, {{"Digest", "sha-256=" + digest31}}), {}, true},
        {"Digest wrong", response(200, {{"Digest", "sha-256=" + platform::base64Encode(Bytes(32, 1))}}), {}, false},
        {"X-Content-SHA256 wins",
         response(200, {{"X-Content-SHA256", " " + sha(100) + " "}, {"Digest", "sha-256=" + digest31}}),
         {},
         true},
        {"expected differs from advertised", response(200, {{"X-Content-SHA256", sha(99)}}), sha(100), false},
        {"expected matches the file", response(200), sha(100), true},
        {"expected does not match the file", response(200), sha(99), false},
    };
    const URL url = *URL::parse("https://cdn.example/a.webm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = cacheKey(url, c.expected);
        EXPECT_EQ(store_->commitDownload(key, url, download(100), c.response, c.expected, kNow, {}), c.committed);
        if (c.committed) {
            const auto entry = Store::Entry::decode(*files_->readFile(store_->sidecarPath(key)), key);
            ASSERT_TRUE(entry);
            // Announced, expected or neither, the copy's own digest is recorded.
            EXPECT_EQ(entry->sha256, sha(100));
            // The length recorded is the file's real size, also where the headers gave none or one
            // that couldn't be used.
            EXPECT_EQ(entry->contentLength, 100);
            // Most cases share one key. Removing the entry lets the next case start without it,
            // and leaves only downloads for the name check below to find.
            store_->remove(key);
        }
        // Nothing of a refused commit stays behind except the download, which the caller owns.
        for (const auto& name : names()) EXPECT_TRUE(name.starts_with("download-")) << name;
    }
}

TEST_F(VideoDiskStoreTest, DataFilesAreNamedAfterASanitizedExtension) {
    // The extension is lower-cased and kept if it has at most 12 characters and only plain ones:
    // "abcdefghijkl" has 12 and stays, "abcdefghijklm" has 13 and becomes "video". A hyphen, or no
    // extension at all, gives "video" too.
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
    // A second, genuine entry whose data file a forged sidecar could claim. It must survive all
    // the rounds below.
    const std::string other = commit("https://cdn.example/other.mp4", 10);
    const std::string key = cacheKey(url, std::nullopt);
    // The names in turn climb out of the folder, point at another key's data file, begin with the
    // right name and then climb out, and give a plain name unrelated to the key. The third shows
    // that comparing only the start of the name wouldn't be enough.
    for (const std::string& name : {std::string("../x"), other + ".mp4", key + ".mp4/../../x", std::string("x")}) {
        SCOPED_TRACE(name);
        // Everything but the name is plausible: the right URL, a length of 10 like the files it
        // might reach, and an expiry still ahead. Only the name can make the store reject it.
        Store::Entry entry{.sourceURL = url.absoluteString(),
                           .fileName = name,
                           .contentLength = 10,
                           .createdAt = kNow,
                           .lastAccessAt = kNow,
                           .expiresAt = kNow.addingTimeInterval(60)};
        ASSERT_TRUE(files_->writeAtomically(store_->sidecarPath(key), entry.encode()));
        EXPECT_TRUE(std::holds_alternative<Store::Missing>(store_->lookup(key, url, std::nullopt, kNow)));
        EXPECT_FALSE(files_->fileExists(store_->sidecarPath(key)));
        // The lookup has just removed the sidecar, so it is written again to take the other way
        // in: listing all entries must reject and remove it as well. The single entry counted next
        // is `other`.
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
    // Runs once without an expected digest and once with the right one, since the caller's digest
    // changes both the key and the checks made.
    for (const auto& expected : {std::optional<std::string>(), std::optional<std::string>(sha(100))}) {
        SCOPED_TRACE(expected.value_or("no digest"));
        const std::string key = cacheKey(url, expected);
        ASSERT_TRUE(store_->commitDownload(key, url, download(100), response(200), expected, kNow, {}));
        const auto entry = Store::Entry::decode(*files_->readFile(store_->sidecarPath(key)), key);
        ASSERT_TRUE(entry);
        const fs::path data = folder_.cache() / entry->fileName;
        // The data file has to go first, because symlink fails if the name is already taken. The
        // sidecar stays, so the store still has an entry whose file is now a link.
        ASSERT_TRUE(files_->removeItem(data));
        ASSERT_EQ(::symlink(outside.c_str(), data.c_str()), 0);

        EXPECT_FALSE(store_->isValid(*entry, expected));
        EXPECT_FALSE(video_cache::sha256Hex(*files_, data));
        // The entry's recorded 100 bytes aren't counted while its file is a link. No other entry
        // exists at this point, so the total is 0.
        EXPECT_EQ(store_->totalBytes(), 0);
        EXPECT_TRUE(std::holds_alternative<Store::Missing>(store_->lookup(key, url, expected, kNow)));
        // symlink_status describes the link itself. A check that follows links would report on the
        // target, which is still there, and say nothing about whether the link was removed.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(data))) << "the link goes with its entry";
        EXPECT_EQ(files_->readFile(outside), testkit::VideoCacheFolder::pattern(100)) << "its target stays";
    }
    // A download handed over as a link is not taken in either.
    const fs::path link = folder_.cache() / "download-link";
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    const std::string key = cacheKey(url, std::nullopt);
    // The target has 100 good bytes and the response announces nothing that could conflict, so
    // being a link is the only ground for refusal.
    EXPECT_FALSE(store_->commitDownload(key, url, link, response(200), std::nullopt, kNow, {}));
    EXPECT_FALSE(files_->fileExists(store_->sidecarPath(key)));
    EXPECT_TRUE(files_->fileExists(outside));
}

// Three copies of 100 bytes fill the 300-byte limit exactly, so any room asked for has to be paid
// for by eviction.
TEST_F(VideoDiskStoreTest, EvictionTakesExpiredThenLeastRecentlyUsedAndNeverPinned) {
    configuration_.maximumBytes = 300;
    store_ = std::make_unique<Store>(configuration_, files_);
    const std::string oldest = commit("https://cdn.example/1", 100, kNow);
    // Committed at kNow - 100 with 60 seconds to live, this copy expired at kNow - 40. The other
    // two are still fresh at kNow + 20, when room is first asked for.
    const std::string expired = commit("https://cdn.example/2", 100, kNow.addingTimeInterval(-100));
    const std::string newest = commit("https://cdn.example/3", 100, kNow.addingTimeInterval(10));
    // The expired copy goes first even though a fresh one has been used less recently.
    EXPECT_TRUE(store_->makeRoom(100, {}, kNow.addingTimeInterval(20)));
    EXPECT_EQ(store_->allEntries().size(), 2u);
    EXPECT_FALSE(files_->fileExists(store_->sidecarPath(expired)));

    // Two copies, 200 bytes, are left and 200 more are wanted, so 100 must go. `oldest` was used
    // least recently but is pinned, so `newest` is taken instead.
    EXPECT_TRUE(store_->makeRoom(200, {oldest}, kNow.addingTimeInterval(20)));
    EXPECT_TRUE(files_->fileExists(store_->sidecarPath(oldest)));
    EXPECT_FALSE(files_->fileExists(store_->sidecarPath(newest)));

    // More than the limit, or room only by evicting pinned copies: refused, nothing deleted.
    EXPECT_FALSE(store_->makeRoom(301, {}, kNow));
    // A negative size is refused outright; it must not be read as a request that always fits.
    EXPECT_FALSE(store_->makeRoom(-1, {}, kNow));
    // The pinned copy holds 100 bytes, and 100 + 250 is more than 300, so no eviction could help.
    // The store has to work this out before it deletes anything.
    EXPECT_FALSE(store_->makeRoom(250, {oldest}, kNow));
    EXPECT_TRUE(files_->fileExists(store_->sidecarPath(oldest)));
}

TEST_F(VideoDiskStoreTest, OldPartialFilesArePrunedAndResumeFilesOutliveRemove) {
    const fs::path young = folder_.cache() / ".k.A.partial";
    const fs::path old = folder_.cache() / ".k.B.partial";
    ASSERT_TRUE(files_->writeAtomically(young, Bytes{1}));
    ASSERT_TRUE(files_->writeAtomically(old, Bytes{1}));
    // The limit for partial files is one hour and is inclusive: a file exactly 3600 seconds old
    // stays, one of 3601 goes.
    ASSERT_TRUE(files_->setModificationDate(young, kNow.addingTimeInterval(-3600)));
    ASSERT_TRUE(files_->setModificationDate(old, kNow.addingTimeInterval(-3601)));
    store_->pruneStalePartials(kNow);
    EXPECT_TRUE(files_->fileExists(young));
    EXPECT_FALSE(files_->fileExists(old));

    const std::string key = commit("https://cdn.example/r.mp4", 10);
    store_->saveResumeData(Bytes{1, 2, 3}, key);
    // Removing an entry deletes its sidecar and data but not the resume data saved under the same
    // key, so an interrupted download can still be continued.
    store_->remove(key);
    EXPECT_EQ(store_->loadResumeData(key), (Bytes{1, 2, 3}));
    // Loading consumes the resume data: its file is gone afterwards, so a second load finds
    // nothing until new data is saved.
    EXPECT_FALSE(files_->fileExists(store_->resumePath(key)));
    store_->saveResumeData(Bytes{4}, key);
    // The set names the pinned keys whose entries are kept. Pinning protects the entry only;
    // resume data goes even for a pinned key.
    store_->removeAll({key});
    EXPECT_FALSE(store_->loadResumeData(key));
}

// A sidecar write killed halfway leaves its temporary file; the store's first use after it removes the one that
// is old enough not to be a live writer's.
TEST_F(VideoDiskStoreTest, ASidecarWritesLeftoverIsSweptAtTheFirstUse) {
    // Ages here are set against the system clock, not kNow. `young` keeps the modification time it
    // got when written a moment ago, while `old` is set back by 120 seconds.
    const double real = platform::SystemClock::shared()->now().timeIntervalSince1970();
    const fs::path old = folder_.cache() / ".k.metadata.json.0123456789abcdef.tmp";
    const fs::path young = folder_.cache() / ".k.metadata.json.fedcba9876543210.tmp";
    for (const auto& path : {old, young}) ASSERT_TRUE(files_->writeAtomically(path, Bytes{1}));
    ASSERT_TRUE(files_->setModificationDate(old, Date::fromSecondsSince1970(real - 120)));
    // No entry has this key; the lookup serves only as the store's first use. The store was
    // constructed before the leftovers were written, so the sweep can't be part of construction.
    EXPECT_TRUE(std::holds_alternative<Store::Missing>(
        store_->lookup("absent", *URL::parse("https://cdn.example/a.mp4"), std::nullopt, kNow)));
    EXPECT_FALSE(files_->fileExists(old));
    EXPECT_TRUE(files_->fileExists(young));
}

TEST_F(VideoDiskStoreTest, ResumeDataUpToTenMebibytesIsKept) {
    // The limit is inclusive: exactly the maximum is kept, and one byte more is not stored at all.
    store_->saveResumeData(Bytes(Store::kMaximumResumeDataBytes, 1), "a");
    store_->saveResumeData(Bytes(Store::kMaximumResumeDataBytes + 1, 1), "b");
    store_->saveResumeData(Bytes{}, "c");
    EXPECT_EQ(store_->loadResumeData("a").value_or(Bytes{}).size(), Store::kMaximumResumeDataBytes);
    EXPECT_FALSE(store_->loadResumeData("b"));
    // Written past the store, to see what loading does with an empty file: it yields nothing and
    // deletes the file, so later loads don't meet it again.
    ASSERT_TRUE(files_->writeAtomically(store_->resumePath("d"), Bytes{}));
    EXPECT_FALSE(store_->loadResumeData("d"));
    EXPECT_FALSE(files_->fileExists(store_->resumePath("d")));
}

TEST_F(VideoDiskStoreTest, DroppedResumeDataTakesItsPartialBodyAlongAndNothingElse) {
    // Builds resume data that differs only in the partial file it names, which is what decides
    // whether a file is deleted along with it.
    const auto resumeNaming = [](const std::string& name) {
        platform::HttpResumeData data;
        data.url = "https://cdn.example/a.mp4";
        data.partialFileName = name;
        data.offset = 4;
        data.entityTag = "\"v1\"";
        return data.encode();
    };
    // Three names have the form of a partial body. "K.mp4" doesn't, and stands for a cached file
    // that resume data must not be able to delete.
    const std::vector<std::string> named = {".transfer-A.0123456789abcdef.partial",
                                            ".transfer-B.0123456789abcdef.partial",
                                            ".transfer-C.0123456789abcdef.partial", "K.mp4"};
    // Four bytes each, matching the offset of 4 recorded in the resume data.
    for (const auto& name : named) ASSERT_TRUE(files_->writeAtomically(folder_.cache() / name, Bytes(4, 1)));
    store_->saveResumeData(resumeNaming(named[0]), "a");
    store_->saveResumeData(resumeNaming(named[1]), "b");
    store_->saveResumeData(resumeNaming(named[2]), "c");
    store_->saveResumeData(resumeNaming(named[3]), "d");
    store_->saveResumeData(resumeNaming("../" + named[0]), "e");

    // Dropping "a" deletes its body, named[0]. Loading "b" removes the resume data but leaves
    // named[1] to the caller. removeAll then drops "c" with named[2]; "d" goes without touching
    // K.mp4, because that isn't a partial's name. That leaves named[1] and named[3].
    store_->removeResumeData("a");
    // Loaded, the data hands its body to the download that continues it.
    EXPECT_TRUE(store_->loadResumeData("b"));
    store_->removeAll({});
    auto left = names();
    // Sorted so the comparison doesn't hang on listing order; the dot of ".transfer-B" comes
    // before "K".
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{named[1], named[3]}));
}

// Counts the calls that reach the disk, by kind.
class CountingFileManager final : public platform::FileManager {
public:
    using Counts = std::map<std::string, int>;
    // Returns the counts and resets them to none, so each call reports only the work done since
    // the one before.
    Counts take() const { return std::exchange(counts_, {}); }

    bool fileExists(const fs::path& path) const override { return count("exists", FileManager::fileExists(path)); }
    platform::FileResult<platform::FileAttributes> attributes(const fs::path& path,
                                                              platform::LinkOption links) const override {
        return count("attributes", FileManager::attributes(path, links));
    }
    platform::FileResult<Bytes> readFile(const fs::path& path) const override {
        return count("read", FileManager::readFile(path));
    }
    // Counted as "read" together with readFile: a whole-file read and a chunked one, such as
    // hashing a copy, weigh the same here.
    platform::FileResult<void> readInChunks(const fs::path& path, std::size_t chunkBytes,
                                            const std::function<void(std::span<const std::uint8_t>)>& consume,
                                            platform::LinkOption links) const override {
        return count("read", FileManager::readInChunks(path, chunkBytes, consume, links));
    }
    platform::FileResult<void> writeAtomically(const fs::path& path,
                                               std::span<const std::uint8_t> data) const override {
        return count("synced write", FileManager::writeAtomically(path, data));
    }
    platform::FileResult<std::vector<platform::DirectoryEntry>> contentsOfDirectory(
        const fs::path& path) const override {
        return count("listing", FileManager::contentsOfDirectory(path));
    }
    platform::FileResult<void> removeItem(const fs::path& path, platform::RemoveOption option) const override {
        return count("remove", FileManager::removeItem(path, option));
    }
    platform::FileResult<void> moveItem(const fs::path& from, const fs::path& to) const override {
        return count("move", FileManager::moveItem(from, to));
    }
    // Shares the kind "move" with moveItem, so the counts don't depend on which of the two puts a
    // file in place.
    platform::FileResult<void> replaceItem(const fs::path& target, const fs::path& replacement) const override {
        return count("move", FileManager::replaceItem(target, replacement));
    }

private:
    // The real operation has already run by the time this is called, since its result is the
    // argument. Failed calls are therefore counted like successful ones, and the result is passed
    // on unchanged.
    template <typename T>
    T count(const char* kind, T result) const {
        ++counts_[kind];
        return result;
    }
    // Mutable because the overridden methods are const. A kind that never occurred has no key in
    // the map, so comparing with an exact map also proves that nothing else was done.
    mutable Counts counts_;
};

TEST_F(VideoDiskStoreTest, AHitACommitAndItsEvictionDoTheSameFileWorkAtTenAndAHundredEntries) {
    // One pair for each cache size: the work of a hit, then the work of a commit that evicts.
    std::vector<std::pair<CountingFileManager::Counts, CountingFileManager::Counts>> work;
    for (const std::size_t count : {10u, 100u}) {
        SCOPED_TRACE(count);
        testkit::VideoCacheFolder folder;
        configuration_.directoryURL = folder.cache();
        // Room for exactly `count` copies of 10 bytes, so the cache is full after the loop and the
        // next commit has to evict one.
        configuration_.maximumBytes = static_cast<std::int64_t>(count) * 10;
        // Long enough that nothing expires by kNow + 202; the eviction below then picks by last
        // use alone.
        configuration_.timeToLive = 1000;
        store_ = std::make_unique<Store>(configuration_, files_);
        for (std::size_t i = 0; i < count; ++i) {
            commit("https://cdn.example/" + std::to_string(i) + ".mp4", 10, kNow.addingTimeInterval(double(i)));
        }
        // The cache is filled through the plain file manager, and only then does a counting store
        // open the same folder, so filling it doesn't show up in the counts.
        const auto counting = std::make_shared<CountingFileManager>();
        store_ = std::make_unique<Store>(configuration_, counting);
        ASSERT_TRUE(store_->makeRoom(0, {}, kNow.addingTimeInterval(200)));  // the first use reads the folder
        (void)counting->take();

        const URL hit = *URL::parse("https://cdn.example/3.mp4");
        ASSERT_TRUE(std::holds_alternative<Store::Fresh>(
            store_->lookup(cacheKey(hit, std::nullopt), hit, std::nullopt, kNow.addingTimeInterval(201))));
        const auto hitWork = counting->take();
        EXPECT_EQ(hitWork, (CountingFileManager::Counts{{"attributes", 1}, {"read", 1}}))
            << "no listing, no synced write; one read checks the recorded digest";

        // Full: the commit evicts the least recently used copy.
        const URL fresh = *URL::parse("https://cdn.example/new.mp4");
        const fs::path file = folder.cache() / "download";
        ASSERT_TRUE(files_->writeAtomically(file, testkit::VideoCacheFolder::pattern(10)));
        ASSERT_TRUE(store_->commitDownload(cacheKey(fresh, std::nullopt), fresh, file, response(200), std::nullopt,
                                           kNow.addingTimeInterval(202), {}));
        const auto commitWork = counting->take();
        // A kind that is missing from the map counts as 0 here. The commit must learn what to
        // evict from memory, because a listing would grow with the number of entries.
        EXPECT_EQ(commitWork.count("listing"), 0u);
        EXPECT_EQ(commitWork.at("synced write"), 1);
        // Video 0 was stored first and never used again, so it is the one to go. The check goes
        // through files_, which keeps it out of the counts.
        EXPECT_FALSE(
            files_->fileExists(store_->sidecarPath(cacheKey(*URL::parse("https://cdn.example/0.mp4"), std::nullopt))));
        work.emplace_back(hitWork, commitWork);
        // `folder` ends with this iteration, while store_ belongs to the fixture. The store has to
        // end first, because it still has the hit's access time to write into that folder.
        store_.reset();
    }
    // The same operations at 10 and at 100 entries: the cost of a hit or of a commit doesn't grow
    // with the cache.
    EXPECT_EQ(work[0], work[1]);
}

TEST_F(VideoDiskStoreTest, AFileDeletedBehindTheIndexIsAMissAndLeavesTheIndex) {
    configuration_.maximumBytes = 300;
    store_ = std::make_unique<Store>(configuration_, files_);
    const std::string a = commit("https://cdn.example/a.mp4", 100, kNow);
    const URL url = *URL::parse("https://cdn.example/b.mp4");
    const std::string b = commit(url.absoluteString(), 100, kNow.addingTimeInterval(1));
    const std::string c = commit("https://cdn.example/c.mp4", 100, kNow.addingTimeInterval(2));
    // Only the data file goes. The sidecar stays, and the store has no way of knowing until the
    // lookup below tries to use the file.
    ASSERT_TRUE(files_->removeItem(folder_.cache() / (b + ".mp4")));

    EXPECT_TRUE(
        std::holds_alternative<Store::Missing>(store_->lookup(b, url, std::nullopt, kNow.addingTimeInterval(3))));
    EXPECT_FALSE(files_->fileExists(store_->sidecarPath(b)));
    // b's bytes left with it: a hundred more fit without evicting a.
    EXPECT_TRUE(store_->makeRoom(100, {}, kNow.addingTimeInterval(3)));
    EXPECT_TRUE(files_->fileExists(store_->sidecarPath(a)));
    EXPECT_TRUE(files_->fileExists(store_->sidecarPath(c)));
}

TEST_F(VideoDiskStoreTest, AccessTimesOfHitsKeepTheirOrderAcrossANormalReopen) {
    configuration_.maximumBytes = 300;
    store_ = std::make_unique<Store>(configuration_, files_);
    const std::vector<std::string> urls{"https://cdn.example/a.mp4", "https://cdn.example/b.mp4",
                                        "https://cdn.example/c.mp4"};
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        // Stored at 0, 1 and 2 seconds. With the hits at 3 and 4 that follow, the order of last
        // use becomes c (2), a (3), b (4).
        keys.push_back(commit(urls[i], 100, kNow.addingTimeInterval(double(i))));
    }
    // a and b are used after c was stored: c is now the least recently used.
    for (std::size_t i : {0u, 1u}) {
        ASSERT_TRUE(std::holds_alternative<Store::Fresh>(
            store_->lookup(keys[i], *URL::parse(urls[i]), std::nullopt, kNow.addingTimeInterval(double(3 + i)))));
    }
    // Ending the store is what writes the two hits to the sidecars. Had they been lost, the
    // reopened store would go by the commit times and evict a, not c.
    store_.reset();
    store_ = std::make_unique<Store>(configuration_, files_);
    // 300 of 300 bytes are in use, so exactly one copy must go.
    EXPECT_TRUE(store_->makeRoom(100, {}, kNow.addingTimeInterval(5)));
    EXPECT_TRUE(files_->fileExists(store_->sidecarPath(keys[0])));
    EXPECT_TRUE(files_->fileExists(store_->sidecarPath(keys[1])));
    EXPECT_FALSE(files_->fileExists(store_->sidecarPath(keys[2])));
}

// The folder of the store below, removed after the store's own end at exit; plain bytes, so nothing ends it first.
char storeAtExitFolder[4096];
// An exit handler takes no arguments, hence the global buffer for the path. The error_code
// overload keeps a failed removal from throwing out of the handler, which would terminate the
// program.
void removeStoreAtExitFolder() {
    std::error_code ignored;
    fs::remove_all(storeAtExitFolder, ignored);
}

// The shared video cache is a function static made before any sidecar is written, so it ends after everything the
// first write makes; its store still writes the access times of its hits then. In a fresh program, which ends there.
TEST_F(VideoDiskStoreTest, AStoreEndingAtExitWritesItsAccessTimesAfterTheStaticsMadeAfterIt) {
    // In this style the child process runs the test binary again from the start, so no static made
    // by an earlier test exists in it yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit undoes registrations in reverse, so the handler is registered before the static store
    // is made: the store ends first and writes its sidecar, and then the folder is deleted.
    // std::exit doesn't destroy the fixture, so the folder needs this handler. The path must be
    // strictly shorter than the buffer, because copy adds no terminator and the zero after it
    // comes from the buffer's initial contents. Codes 2, 3 and 4 tell which step failed.
    EXPECT_EXIT(
        {
            const std::string folder = folder_.root().string();
            if (folder.size() >= sizeof storeAtExitFolder) std::_Exit(2);
            folder.copy(storeAtExitFolder, folder.size());
            std::atexit(removeStoreAtExitFolder);
            static const std::unique_ptr<Store> endsLast = std::move(store_);
            const URL source = *URL::parse("https://cdn.example/ad.mp4");
            const std::string key = cacheKey(source, std::nullopt);
            if (!endsLast->commitDownload(key, source, download(100), response(200), std::nullopt, kNow, {})) {
                // _Exit skips exit handlers and static destructors, so a failed step ends the
                // child at once with its own code.
                std::_Exit(3);
            }
            const auto hit = endsLast->lookup(key, source, std::nullopt, kNow.addingTimeInterval(1));
            if (!std::holds_alternative<Store::Fresh>(hit)) std::_Exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// One store kept open over a folder, and over a second folder a store opened anew for every step: after the same
// steps both give the same answers and leave the same files.
TEST_F(VideoDiskStoreTest, TheIndexAnswersAsAReopenedStoreAfterEverySequenceOfSteps) {
    enum class Op { commit, hit, hitWithDigest, refresh, remove, room, deleteFile, removeAll };
    // `video` selects both URL and key, and `at` is in seconds after kNow. `bytes` is the size of
    // a commit or the room asked for. Fields an operation doesn't use are zero or empty.
    struct Step {
        Op op;
        int video;
        double at;
        std::int64_t bytes;
        std::set<int> pins;
        std::string expected;
    };
    // maximumBytes 300, time to live 60.
    const std::vector<Step> steps{
        {Op::commit, 1, 0, 100, {}, "stored"},
        {Op::commit, 2, 1, 100, {}, "stored"},
        {Op::commit, 3, 2, 100, {}, "stored"},
        {Op::hit, 1, 3, 0, {}, "fresh"},
        {Op::commit, 4, 4, 100, {}, "stored"},  // evicts 2, the least recently used
        {Op::hit, 2, 5, 0, {}, "missing"},
        {Op::hit, 3, 6, 0, {}, "fresh"},
        {Op::commit, 5, 7, 200, {1}, "stored"},  // evicts 4, then 3; 1 is pinned
        {Op::hit, 1, 61, 0, {}, "stale"},
        {Op::refresh, 1, 62, 0, {}, "refreshed"},
        {Op::room, 0, 68, 100, {}, "room"},  // 5 has expired and goes first
        {Op::commit, 2, 69, 100, {}, "stored"},
        {Op::deleteFile, 2, 0, 0, {}, "-"},
        {Op::hit, 2, 70, 0, {}, "missing"},
        {Op::commit, 3, 71, 100, {}, "stored"},
        {Op::hitWithDigest, 3, 72, 0, {}, "missing"},
        {Op::commit, 4, 73, 100, {}, "stored"},
        {Op::hit, 4, 74, 0, {}, "fresh"},
        {Op::room, 0, 75, 200, {}, "room"},  // evicts 1
        {Op::remove, 4, 0, 0, {}, "-"},
        {Op::commit, 5, 76, 300, {}, "stored"},
        {Op::room, 0, 77, 301, {}, "no room"},
        {Op::removeAll, 0, 0, 0, {}, "-"},
        {Op::commit, 1, 78, 50, {}, "stored"},
        {Op::commit, 2, 79, 60, {}, "stored"},
        {Op::hit, 1, 80, 0, {}, "fresh"},
    };
    const auto url = [](int video) { return *URL::parse("https://cdn.example/" + std::to_string(video) + ".mp4"); };
    const auto key = [&](int video) { return cacheKey(url(video), std::nullopt); };

    testkit::VideoCacheFolder reopenedFolder;
    configuration_.maximumBytes = 300;
    // Same limits, different folder: any difference in the results can then come only from keeping
    // the store open or reopening it.
    QORVideoDiskCacheConfiguration reopenedConfiguration = configuration_;
    reopenedConfiguration.directoryURL = reopenedFolder.cache();
    store_ = std::make_unique<Store>(configuration_, files_);
    int downloads = 0;

    // Performs one step on whichever store it is given and sums up the answer in a word. The
    // folder comes from the store's own configuration, so the same code serves both.
    const auto run = [&](Store& store, const Step& step) -> std::string {
        const Date at = kNow.addingTimeInterval(step.at);
        const fs::path folder = store.configuration().directoryURL;
        std::set<std::string> pins;
        for (int video : step.pins) pins.insert(key(video));
        switch (step.op) {
            case Op::commit: {
                const fs::path file = folder / ("download-" + std::to_string(downloads));
                EXPECT_TRUE(files_->writeAtomically(file, testkit::VideoCacheFolder::pattern(std::size_t(step.bytes))));
                return store.commitDownload(key(step.video), url(step.video), file, response(200), std::nullopt, at,
                                            pins)
                           ? "stored"
                           : "refused";
            }
            case Op::hit:
            case Op::hitWithDigest: {
                // A valid digest that the stored copy doesn't have. The key remains the plain one,
                // so the entry is found and then dropped for the mismatch.
                const auto digest = step.op == Op::hit ? std::nullopt : std::optional<std::string>(sha(1));
                const auto answer = store.lookup(key(step.video), url(step.video), digest, at);
                return std::holds_alternative<Store::Fresh>(answer)   ? "fresh"
                       : std::holds_alternative<Store::Stale>(answer) ? "stale"
                                                                      : "missing";
            }
            case Op::refresh: {
                // A refresh starts from the stale entry a lookup returns, gives it new times and
                // writes it back without touching the data file.
                const auto answer = store.lookup(key(step.video), url(step.video), std::nullopt, at);
                if (!std::holds_alternative<Store::Stale>(answer)) return "not stale";
                auto entry = std::get<Store::Stale>(answer).entry;
                entry.createdAt = entry.lastAccessAt = at;
                // Must agree with the configured time to live, since the store takes the expiry
                // from the entry as written.
                entry.expiresAt = at.addingTimeInterval(60);
                return store.writeEntry(entry, key(step.video)) ? "refreshed" : "not written";
            }
            case Op::remove: store.remove(key(step.video)); return "-";
            case Op::room: return store.makeRoom(step.bytes, pins, at) ? "room" : "no room";
            case Op::deleteFile: EXPECT_TRUE(files_->removeItem(folder / (key(step.video) + ".mp4"))); return "-";
            case Op::removeAll: store.removeAll(pins); return "-";
        }
        return "?";
    };
    // The folder's names and its sidecars; the access times the kept store has not written yet left out.
    const auto state = [&](const fs::path& folder, bool withAccessTimes) {
        std::vector<std::string> out;
        for (const auto& item : files_->contentsOfDirectory(folder).value_or(std::vector<platform::DirectoryEntry>{})) {
            out.push_back(item.name);
            if (!item.name.ends_with(".metadata.json")) continue;
            // A key is a SHA-256 digest in hex, so the first 64 characters of a sidecar's name are
            // the key it belongs to.
            auto entry = Store::Entry::decode(*files_->readFile(item.path), item.name.substr(0, 64));
            if (!entry) continue;
            // A fixed date replaces the access time, because the kept store writes a hit only when
            // it ends while the reopened one has already done so. All other encoded fields are
            // still compared.
            if (!withAccessTimes) entry->lastAccessAt = Date();
            const auto bytes = entry->encode();
            out.emplace_back(bytes.begin(), bytes.end());
        }
        return out;
    };

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        // Advanced once per step and not once per run, so both folders receive a download of the
        // same name.
        ++downloads;
        const std::string kept = run(*store_, step);
        std::string reopened;
        {
            // The inner scope ends this store before the folders are compared, so whatever it had
            // pending is on disk by then.
            Store store(reopenedConfiguration, files_);
            reopened = run(store, step);
        }
        EXPECT_EQ(kept, step.expected);
        EXPECT_EQ(reopened, step.expected);
        EXPECT_EQ(state(folder_.cache(), false), state(reopenedFolder.cache(), false));
    }
    // With the kept store ended too, its access times are written, and the folders must now agree
    // on those as well.
    store_.reset();
    EXPECT_EQ(state(folder_.cache(), true), state(reopenedFolder.cache(), true));
}

TEST(VideoCacheKeyTest, DigestsAreNormalisedAndPartOfTheKey) {
    const URL url = *URL::parse("https://cdn.example/ad.mp4");
    const std::string lower(64, 'a');
    // Surrounding white space is trimmed and upper case lowered, so differently written forms of
    // one digest lead to the same key.
    EXPECT_EQ(video_cache::normalizedSHA256(" \n" + std::string(64, 'A') + "\t"), lower);
    EXPECT_FALSE(video_cache::normalizedSHA256(std::string(63, 'a')));
    // Right length, but "g" is no hex digit; the line before has only hex digits, but one too few.
    EXPECT_FALSE(video_cache::normalizedSHA256(std::string(63, 'a') + "g"));
    EXPECT_FALSE(video_cache::normalizedSHA256(std::nullopt));
    EXPECT_NE(cacheKey(url, std::nullopt), cacheKey(url, lower));
    // The separator is hashed even when no digest follows it. Changing this form would change the
    // keys, and copies already on disk would no longer be found.
    EXPECT_EQ(cacheKey(url, std::nullopt), platform::hexLower(platform::Digest::sha256(url.absoluteString() + "|")));
}

}  // namespace
}  // namespace qor
