/*
 * Drives a QORVideoDiskCache through scripted downloads in a temporary folder and checks which URL
 * or failure askers hear, which files remain and how many downloads were started. The fixture
 * gives the cache a scripted transfer factory, clock and free-space reading, so a test decides how
 * a download ends, how old a copy is and how much room is left. The cache works on its state queue
 * and answers on a separate callback queue, so tests call settle() before they assert. Answers
 * gather in delivered_ under mutex_, while handles_ keeps requests alive, because a released
 * handle drops its pin or subscription.
 */
#include "qor/video/QORVideoDiskCache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "qor/platform/crypto/Digest.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/media/ArrivingMedia.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Hex.h"
#include "qor/video/testdata/ScriptedVideoTransferFactory.h"
#include "qor/video/testdata/VideoCacheFolder.h"

namespace qor {
namespace {

using platform::Bytes;
using platform::Date;
using platform::URL;
using testkit::ScriptedVideoTransferFactory;
using testkit::VideoCacheFolder;
using Task = ScriptedVideoTransferFactory::Task;

const URL kVideo = *URL::parse("https://cdn.example/ad.mp4");

// A cache over a temporary folder with a scripted factory, its own callback queue, a settable clock and a
// settable free space.
class VideoDiskCacheTest : public ::testing::Test {
protected:
    // The members declared below are initialised before this body runs, so rebuild() can already
    // use folder_ and callbacks_.
    VideoDiskCacheTest() { rebuild(); }
    // Releasing the handles queues cancellations, and the callbacks capture this fixture. Draining
    // the queues here lets that work run while the members it uses still exist.
    ~VideoDiskCacheTest() override {
        handles_.clear();
        settle();
    }

    // Starts a new cache and factory over the same folder. Remembered failures and the task count
    // start afresh, while stored files, now_ and undelivered answers carry over. Limits are small
    // so tests can cross them: two 600-byte videos exceed 1000, and 61 seconds outlive a copy. The
    // failure lifetime keeps its default of 600 seconds.
    void rebuild() {
        QORVideoDiskCacheConfiguration configuration;
        configuration.directoryURL = folder_.cache();
        configuration.maximumBytes = 1000;
        configuration.timeToLive = 60;
        configuration.minimumFreeDiskBytes = 500;
        factory_ = std::make_shared<ScriptedVideoTransferFactory>(folder_.root());
        cache_ = QORVideoDiskCache::make(configuration, {.transferFactory = factory_,
                                                         .callbackQueue = callbacks_,
                                                         .now = [this] { return now_; },
                                                         .availableCapacity =
                                                             [this] {
                                                                 // Scripted readings are used up first, one for each
                                                                 // check, and then free_ answers. Two readings cover
                                                                 // one gate: the check before unpinned copies are
                                                                 // purged and the one after it.
                                                                 std::lock_guard lock(mutex_);
                                                                 if (!freeAnswers_.empty()) {
                                                                     auto next = freeAnswers_.front();
                                                                     freeAnswers_.erase(freeAnswers_.begin());
                                                                     return next;
                                                                 }
                                                                 return free_;
                                                             }});
    }

    // Lets queued state and callback work run out.
    void settle() {
        // Work on one queue can post to the other, such as an answer going from the state queue to
        // the callback queue, so a single pass could miss the follow-up. This waits on the
        // callback queue too and would hang while that queue is blocked.
        for (int i = 0; i < 3; ++i) {
            if (cache_) cache_->stateQueue()->sync([] {});
            callbacks_->sync([] {});
        }
    }
    // Asks for a URL and keeps the handle; the answers gather in delivered(), a failure as "failed <url>".
    std::shared_ptr<QORVideoCacheRequest> ask(const URL& url = kVideo, std::optional<std::string> sha = std::nullopt) {
        // The parameter type picks the overload: taking a QORVideoCacheAnswer shows the failure,
        // whereas the URL overload would report only the source.
        auto handle = cache_->requestVideo(url, sha, [this](const QORVideoCacheAnswer& answer) {
            std::lock_guard lock(mutex_);
            delivered_.push_back((answer.failure ? "failed " : "") + answer.url.absoluteString());
        });
        // The fixture shares the handle, so dropping the returned pointer alone cancels nothing. A
        // test has to call cancel() or clear handles_ as well.
        handles_.push_back(handle);
        settle();
        return handle;
    }
    // Empties the list as it reads it, so each call returns only the answers since the previous
    // one. Tests also call it just to discard earlier answers.
    std::vector<std::string> delivered() {
        std::lock_guard lock(mutex_);
        return std::exchange(delivered_, {});
    }
    // Downloads `size` bytes for the last task and completes it.
    void download(std::size_t size, int status = 200, platform::HttpHeaders headers = {}) {
        auto task = factory_->last();
        // A fatal assertion leaves only this helper, not the calling test. The task is the newest
        // one started, so with several downloads open the older ones stay untouched.
        ASSERT_TRUE(task);
        factory_->finish(*task, status, VideoCacheFolder::pattern(size), std::move(headers));
        factory_->complete(*task);
        settle();
    }
    bool isCachedFile(const std::string& answer) const {
        const auto url = URL::parse(answer);
        // The trailing slash keeps a sibling folder whose name merely begins with the cache
        // folder's name from matching.
        return url && url->isFileURL() && url->path().starts_with(folder_.cache().string() + "/");
    }
    // Counts directory entries, not videos: one stored copy accounts for two, so 2u below means
    // one video and 0u means none.
    std::size_t files() const {
        return platform::FileManager::defaultManager()->contentsOfDirectory(folder_.cache())->size();
    }
    void cancelAll() {
        // Cancels explicitly because a test may hold its own pointer to a handle, and then
        // clearing the vector would not release the request.
        for (auto& h : handles_) h->cancel();
        handles_.clear();
        settle();
    }

    VideoCacheFolder folder_;
    std::shared_ptr<platform::DispatchQueue> callbacks_ = platform::DispatchQueue::makeSerial("test.video.callbacks");
    std::shared_ptr<ScriptedVideoTransferFactory> factory_;
    std::shared_ptr<QORVideoDiskCache> cache_;
    Date now_ = Date::fromSecondsSince1970(1'800'000'000);
    // Guards delivered_, free_ and freeAnswers_, which the queues and the test thread share. now_
    // is read without it, so change the clock only after the queues have settled.
    std::mutex mutex_;
    // Left empty, this means the free space is unknown.
    std::optional<std::int64_t> free_;
    std::vector<std::optional<std::int64_t>> freeAnswers_;
    std::vector<std::string> delivered_;
    std::vector<std::shared_ptr<QORVideoCacheRequest>> handles_;
};

TEST_F(VideoDiskCacheTest, AMissIsDownloadedOnceAndEveryoneWaitingForItHearsTheStoredFile) {
    ask();
    ask();
    EXPECT_EQ(delivered(), std::vector<std::string>{});
    // Two askers of one URL share a single download, and neither has heard anything while it runs.
    ASSERT_EQ(factory_->tasks().size(), 1u);
    const auto& request = *factory_->last()->request;
    EXPECT_EQ(request.url, kVideo.absoluteString());
    EXPECT_EQ(request.headers.get("Accept"), "video/*");
    EXPECT_FALSE(request.headers.contains("If-None-Match"));
    EXPECT_TRUE(factory_->last()->resumed);

    download(100, 200, {{"ETag", "\"v1\""}});
    ask();
    const auto answers = delivered();
    // The two waiters and the later asker make three answers. The last one is a hit, which is why
    // the task count below stays at one.
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& answer : answers) EXPECT_TRUE(isCachedFile(answer)) << answer;
    EXPECT_EQ(factory_->tasks().size(), 1u);
    // The waiters hold pins like a hit's: the copy stays while they play it.
    EXPECT_EQ(files(), 2u);
}

// An asker that plays as the video arrives hears the download's bytes at its first progress wherever the body is
// then: still growing in its partial file, or already moved to its complete file when it came whole before its
// progress was told. The end of the download completes them.
TEST_F(VideoDiskCacheTest, AnAskerThatPlaysAsItArrivesHearsTheBytesWhereverTheBodyIs) {
    using platform::media::ArrivingMedia;
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved" : "growing");
        // Each pass needs its own URL, since the first pass leaves a stored copy that would turn
        // the second into a hit with no download.
        const URL url = *URL::parse(std::string("https://cdn.example/") + (moved ? "moved" : "growing") + ".mp4");
        auto arriving = std::make_shared<std::shared_ptr<ArrivingMedia>>();
        // ask() uses the default delivery, which waits for the stored copy, so this test makes the
        // request itself to ask for asItArrives.
        handles_.push_back(cache_->requestVideo(
            url, std::nullopt,
            [this, arriving](const QORVideoCacheAnswer& answer) {
                std::lock_guard lock(mutex_);
                *arriving = answer.arriving;
            },
            QORVideoDiskCache::Delivery::asItArrives));
        settle();
        const auto task = factory_->last();
        ASSERT_TRUE(task);
        const auto partial = folder_.root() / "body.partial";
        const auto complete = folder_.root() / "body";
        const auto bytes = VideoCacheFolder::pattern(100);
        // Only one of the two paths exists in each pass, while the progress call below names both,
        // so the cache has to find the body at whichever path holds it.
        ASSERT_TRUE(platform::FileManager::defaultManager()->writeAtomically(moved ? complete : partial, bytes));
        cache_->transferDidWriteData(task->identifier, partial, complete, 100, 100);
        settle();
        const auto media = [&] {
            std::lock_guard lock(mutex_);
            return *arriving;
        }();
        ASSERT_TRUE(media);
        EXPECT_EQ(media->progress().bytes, 100);
        platform::Bytes read(100);
        EXPECT_EQ(media->read(0, read.data(), read.size()), 100u);
        EXPECT_EQ(read, bytes);
        (void)platform::FileManager::defaultManager()->removeItem(moved ? complete : partial);
        download(100);
        // The same media object handed out at the first progress learns of the end; no second
        // answer is needed.
        EXPECT_EQ(media->progress().state, ArrivingMedia::State::complete);
    }
}

TEST_F(VideoDiskCacheTest, OnlyWhatTheSourceAnsweredIsRememberedAsAFailureForItsLifetime) {
    using Code = platform::URLError::Code;
    struct Case {
        const char* name;
        std::optional<Code> error;  // else the download ends with `status`
        int status;
        bool remembered;
    };
    const std::string source = kVideo.absoluteString();
    // The source's own answers come again the same; the network's and this disk's failures need not, so their
    // askers play the source and the next ask downloads again. "no room": fetched but not kept.
    const std::vector<Case> cases = {{"404", std::nullopt, 404, true},
                                     {"body over the cap", Code::dataLengthExceedsMaximum, 0, true},
                                     {"malformed answer", Code::badServerResponse, 0, true},
                                     {"connection cut", Code::networkConnectionLost, 0, false},
                                     {"time-out", Code::timedOut, 0, false},
                                     {"host unreachable", Code::cannotConnectToHost, 0, false},
                                     {"disk full", Code::cannotWriteToFile, 0, false},
                                     {"file not creatable", Code::cannotCreateFile, 0, false},
                                     {"file not movable", Code::cannotMoveFile, 0, false},
                                     {"no room", std::nullopt, 200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache forgets the previous case's failure and a new factory restarts the count, so
        // the totals below belong to this case alone.
        rebuild();
        ask();
        ask();
        if (c.error) {
            factory_->complete(*factory_->last(), platform::URLError::make(*c.error));
            settle();
        } else if (c.status == 200) {
            {
                std::lock_guard lock(mutex_);
                // Both readings are below the 500-byte floor, so purging does not help and the
                // finished 100 bytes are not kept.
                freeAnswers_ = {10, 10};
            }
            download(100);
        } else {
            download(0, c.status);
        }
        const std::string answer = c.remembered ? "failed " + source : source;
        EXPECT_EQ(delivered(), (std::vector<std::string>{answer, answer}));
        // A remembered failure is answered at once; anything else is fetched again.
        ask();
        // A remembered failure is heard at once and starts nothing, leaving one task. Otherwise a
        // second download is now pending, so nothing has been delivered yet.
        EXPECT_EQ(delivered(), c.remembered ? std::vector<std::string>{answer} : std::vector<std::string>{});
        EXPECT_EQ(factory_->tasks().size(), c.remembered ? 1u : 2u);
        cancelAll();
        // After the failure lifetime the video is fetched again.
        now_ = now_.addingTimeInterval(601);
        ask();
        // 601 seconds is one past the default failure lifetime, so either kind of case starts one
        // more download: 1 becomes 2, and 2 becomes 3.
        EXPECT_EQ(factory_->tasks().size(), c.remembered ? 2u : 3u);
        cancelAll();
    }
}

TEST_F(VideoDiskCacheTest, ACopyThatDoesNotDecodeIsRememberedOnlyWhileItHoldsTheSourcesBytes) {
    for (const bool spoilt : {false, true}) {
        SCOPED_TRACE(spoilt ? "spoilt on disk" : "as downloaded");
        // Both passes use the same video at the same time, so without a new cache the failure
        // remembered in the first pass would answer the second.
        rebuild();
        ask();
        download(100);
        const auto played = URL::parse(delivered().at(0));
        ASSERT_TRUE(played && isCachedFile(played->absoluteString()));
        if (spoilt) {
            auto bytes = VideoCacheFolder::pattern(100);
            // Flipping one byte keeps the length at 100, so only comparing the digest can tell the
            // spoilt copy from the downloaded one.
            bytes[50] ^= 0xFF;
            ASSERT_TRUE(platform::FileManager::defaultManager()->writeAtomically(played->path(), bytes));
        }
        cache_->reportUndecodableVideo(kVideo, std::nullopt, "Cannot Decode");
        settle();
        // The asker's handle is still held here, so the removal also goes ahead in spite of its
        // pin.
        EXPECT_EQ(files(), 0u) << "the copy goes either way";
        ask();
        if (spoilt) {
            EXPECT_EQ(delivered(), std::vector<std::string>{});
            EXPECT_EQ(factory_->tasks().size(), 2u) << "downloaded again";
        } else {
            EXPECT_EQ(delivered(), std::vector<std::string>{"failed " + kVideo.absoluteString()});
            EXPECT_EQ(factory_->tasks().size(), 1u);
        }
        cancelAll();
    }
}

TEST_F(VideoDiskCacheTest, ACopyReplacedByALinkIsNotHandedToThePlayer) {
    ask();
    download(100);
    delivered();
    const auto items = platform::FileManager::defaultManager()->contentsOfDirectory(folder_.cache());
    ASSERT_TRUE(items);
    const auto data = std::ranges::find_if(*items, [](const auto& item) { return item.name.ends_with(".mp4"); });
    ASSERT_NE(data, items->end());
    const auto outside = folder_.root() / "outside.mp4";
    // The target holds the same bytes as the stored copy, so a check of size or digest through the
    // link would pass. What must be noticed is that the entry is a link.
    ASSERT_TRUE(platform::FileManager::defaultManager()->writeAtomically(outside, VideoCacheFolder::pattern(100)));
    // symlink() fails when the path already exists, so the stored file has to go first.
    ASSERT_TRUE(platform::FileManager::defaultManager()->removeItem(data->path));
    ASSERT_EQ(::symlink(outside.c_str(), data->path.c_str()), 0);

    ask();
    EXPECT_EQ(factory_->tasks().size(), 2u) << "fetched again";
    download(100);
    const auto answers = delivered();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(isCachedFile(answers[0])) << answers[0];
    // is_symlink looks at the entry itself without following it, so this shows that a regular file
    // has replaced the link.
    EXPECT_FALSE(std::filesystem::is_symlink(URL::parse(answers[0])->path()));
}

TEST_F(VideoDiskCacheTest, UncacheableRequestsComeBackUnchangedAndTouchNothing) {
    const std::string upper = " " + std::string(64, 'A') + "\n";
    ask(*URL::parse("file:///tmp/ad.mp4"));
    ask(*URL::parse("ftp://cdn.example/ad.mp4"));
    // This checksum is one character short; the next has the full 64 characters but ends in one
    // that is not a hex digit. Neither normalises, so the source comes back without a download.
    ask(kVideo, std::string(63, 'a'));
    ask(kVideo, std::string(63, 'a') + "x");
    EXPECT_EQ(delivered(), (std::vector<std::string>{"file:///tmp/ad.mp4", "ftp://cdn.example/ad.mp4",
                                                     kVideo.absoluteString(), kVideo.absoluteString()}));
    EXPECT_TRUE(factory_->tasks().empty());
    EXPECT_EQ(files(), 0u);

    // Upper case with blanks selects the lower-case key: one download serves both.
    ask(kVideo, upper);
    ask(kVideo, std::string(64, 'a'));
    EXPECT_EQ(factory_->tasks().size(), 1u);
}

TEST_F(VideoDiskCacheTest, CancellingEveryAskerKeepsResumeDataForTheNextRequest) {
    auto first = ask();
    auto second = ask();
    auto task = factory_->last();
    task->resumeDataOnCancel = Bytes{1, 2, 3};
    first->cancel();
    settle();
    // One subscriber remains, so the shared download must go on.
    EXPECT_FALSE(task->cancelled);
    second.reset();
    // handles_ shares ownership of the second request, so the reset above is not enough; the last
    // subscription goes only here.
    handles_.clear();
    settle();
    EXPECT_TRUE(task->cancelled);

    ask();
    ASSERT_EQ(factory_->tasks().size(), 2u);
    // The new task continues from what the cancelled one handed back.
    EXPECT_EQ(factory_->last()->resumeData, (Bytes{1, 2, 3}));

    // Late events of the abandoned first task change nothing.
    factory_->finish(*task, 200, VideoCacheFolder::pattern(100));
    factory_->complete(*task);
    settle();
    EXPECT_EQ(files(), 0u);

    // The resumed attempt fails: one fresh retry while someone waits, then the transfer ends.
    factory_->complete(*factory_->last(), platform::URLError::make(platform::URLError::Code::networkConnectionLost));
    settle();
    ASSERT_EQ(factory_->tasks().size(), 3u);
    // The retry starts from a request instead of resume data. Having used up that one retry, the
    // next cut ends the transfer, and the count stays at three.
    EXPECT_TRUE(factory_->last()->request);
    factory_->complete(*factory_->last(), platform::URLError::make(platform::URLError::Code::networkConnectionLost));
    settle();
    EXPECT_EQ(factory_->tasks().size(), 3u);
    // A cut is the network's: the asker plays the source.
    EXPECT_EQ(delivered(), std::vector<std::string>{kVideo.absoluteString()});
}

TEST_F(VideoDiskCacheTest, AReleasedHandleNeverHearsItsAnswer) {
    // Answers wait behind the gate, so each handle goes before its answer could run.
    std::promise<void> gate;
    callbacks_->async([future = gate.get_future().share()] { future.wait(); });
    for (const char* url : {"https://cdn.example/ad.mp4", "file:///tmp/ad.mp4"}) {
        // Taking a URL selects the Completion overload, so this also covers askers that do not
        // look at failures.
        auto handle = cache_->requestVideo(*URL::parse(url), std::nullopt, [this](const URL&) {
            std::lock_guard lock(mutex_);
            delivered_.push_back("heard");
        });
        // Waits for the state queue alone: settle() would also wait for the callback queue, which
        // is blocked behind the gate, and the test would hang.
        cache_->stateQueue()->sync([] {});
        handle.reset();
    }
    // Must come before settle(), which waits for the blocked queue.
    gate.set_value();
    settle();
    EXPECT_TRUE(delivered().empty());
    // The pin or subscription went with the handle: the one download was cancelled.
    ASSERT_EQ(factory_->tasks().size(), 1u);
    EXPECT_TRUE(factory_->last()->cancelled);
}

TEST_F(VideoDiskCacheTest, AnExpiredCopyIsRevalidatedAndRefreshedBy304OrRefetchedOnce) {
    ask();
    download(100, 200, {{"ETag", "\"v1\""}, {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}});
    cancelAll();
    // One second past the 60-second lifetime, so the next ask sends the stored validators instead
    // of using the copy directly.
    now_ = now_.addingTimeInterval(61);
    ask();
    ASSERT_EQ(factory_->tasks().size(), 2u);
    const auto conditional = *factory_->last()->request;
    EXPECT_EQ(conditional.headers.get("If-None-Match"), "\"v1\"");
    EXPECT_EQ(conditional.headers.get("If-Modified-Since"), "Mon, 01 Jan 2024 00:00:00 GMT");
    download(0, 304);
    EXPECT_EQ(factory_->tasks().size(), 2u);
    delivered();
    ask();
    // An immediate answer at the same clock time shows that the 304 renewed the copy's age;
    // otherwise this ask would have to revalidate again.
    ASSERT_EQ(delivered().size(), 1u);
    cancelAll();

    // 404 on revalidation: the copy goes and one download without validators follows, no more.
    now_ = now_.addingTimeInterval(61);
    ask();
    download(0, 404);
    // The four are the first download, the revalidation answered by 304, the one just answered by
    // 404, and the plain download that follows it.
    ASSERT_EQ(factory_->tasks().size(), 4u);
    EXPECT_FALSE(factory_->last()->request->headers.contains("If-None-Match"));
    download(0, 404);
    EXPECT_EQ(factory_->tasks().size(), 4u);
    EXPECT_EQ(files(), 0u);
}

TEST_F(VideoDiskCacheTest, APinnedCopySurvivesEvictionUntilItsLastHandleGoes) {
    ask(*URL::parse("https://cdn.example/a.mp4"));
    download(600);
    cancelAll();
    auto pinA = ask(*URL::parse("https://cdn.example/a.mp4"));
    auto pinB = ask(*URL::parse("https://cdn.example/a.mp4"));
    ask(*URL::parse("https://cdn.example/b.mp4"));
    // Committing b needs a's room, but a is pinned.
    download(600);
    // Both videos would take 1200 of the 1000 bytes allowed, and the pinned one cannot go, so b is
    // not kept. These two entries are still a's.
    EXPECT_EQ(files(), 2u);
    pinA->cancel();
    settle();
    ask(*URL::parse("https://cdn.example/b.mp4"));
    download(600);
    // Cancelling pinA left pinB's hold in place: pins are counted, so a stays and b is turned away
    // again.
    EXPECT_EQ(files(), 2u);
    pinB->cancel();
    handles_.clear();
    settle();
    ask(*URL::parse("https://cdn.example/b.mp4"));
    download(600);
    EXPECT_EQ(files(), 2u);
    delivered();
    ask(*URL::parse("https://cdn.example/b.mp4"));
    // The file count is two whether a or b is stored, so only an immediate local answer for b
    // proves that a was evicted.
    EXPECT_TRUE(isCachedFile(delivered().at(0)));
}

TEST_F(VideoDiskCacheTest, FreeSpaceGatesPurgeUnpinnedCopiesAndThenRefuse) {
    ask(*URL::parse("https://cdn.example/a.mp4"));
    download(100);
    cancelAll();
    ASSERT_EQ(files(), 2u);
    {
        std::lock_guard lock(mutex_);
        // The first reading is one byte under the floor and causes a purge; the second is still
        // short, so the download is refused.
        freeAnswers_ = {499, 499};
    }
    ask();
    EXPECT_EQ(files(), 0u);
    EXPECT_EQ(factory_->tasks().size(), 1u);
    {
        std::lock_guard lock(mutex_);
        // Here the purge appears to free enough: the second reading clears the floor and the
        // download starts.
        freeAnswers_ = {499, 10'000};
    }
    ask();
    EXPECT_EQ(factory_->tasks().size(), 2u);
    // The finished file needs its own size on top of the floor.
    {
        std::lock_guard lock(mutex_);
        // Keeping 100 bytes above the 500-byte floor takes 600, so 599 is one short even after the
        // purge.
        freeAnswers_ = {599, 599};
    }
    download(100);
    EXPECT_EQ(files(), 0u);
    // Unknown free space passes every gate.
    ask();
    download(100);
    EXPECT_EQ(files(), 2u);
}

TEST_F(VideoDiskCacheTest, AFailedWritePurgesUnpinnedCopiesAndResumeFiles) {
    ask(*URL::parse("https://cdn.example/a.mp4"));
    download(100);
    cancelAll();
    ask(*URL::parse("https://cdn.example/b.mp4"));
    download(100);
    cancelAll();
    auto keep = ask(*URL::parse("https://cdn.example/a.mp4"));
    ask();
    // The pinned video was a hit and started no task, so the newest task is the one for kVideo.
    factory_->complete(*factory_->last(), platform::URLError::make(platform::URLError::Code::cannotWriteToFile));
    settle();
    // a stays (pinned), b goes.
    EXPECT_EQ(files(), 2u);
}

TEST_F(VideoDiskCacheTest, RemovingAVideoDeletesItDespiteAPin) {
    ask();
    download(100);
    ask();
    // A checksum that does not normalise names no stored copy, so this call removes nothing.
    cache_->removeCachedVideo(kVideo, std::string(63, 'a'));
    settle();
    EXPECT_EQ(files(), 2u);
    cache_->removeCachedVideo(kVideo, std::nullopt);
    settle();
    // Two handles still pin the copy, yet an explicit removal deletes it.
    EXPECT_EQ(files(), 0u);
}

}  // namespace
}  // namespace qor
