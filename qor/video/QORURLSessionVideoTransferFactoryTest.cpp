/*
 * Runs the transfer factory over real HTTP against local servers, first alone and then beneath the
 * video disk cache. Alone, a recording sink notes the file, status and error of each transfer, and
 * the tests wait for a completion before they look at them. With the cache, a test asks for a URL
 * and judges the outcome by the URL answered, the files left in the folder and the requests the
 * server counted. Since work passes through queues and network threads, waits have a 20-second
 * limit, and the cache's state queue is drained before its effects are checked.
 */
#include "qor/video/QORURLSessionVideoTransferFactory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/files/FileManager.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/media/ArrivingMedia.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/video/QORVideoDiskCache.h"
#include "testing/EmbeddedAdService.h"
#include "testing/LoopbackServer.h"
#include "testing/ScriptedSocketServer.h"
#include "testing/TestClips.h"
#include "qor/video/testdata/VideoCacheFolder.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using testkit::EmbeddedMediaRoute;

// Writes down what the factory hands over; the file is read while the call lasts, as the cache must.
class RecordingTransferSink final : public QORVideoTransferSink {
public:
    // The default status 0 stands for a transfer that handed over no response, which no HTTP
    // status can be mistaken for.
    struct Finished {
        int status = 0;
        bool existedDuringCall = false;
        platform::Bytes content;
        fs::path location;
    };

    void transferDidFinishDownloading(std::int64_t id, const fs::path& location,
                                      const std::optional<platform::HttpResponse>& response) override {
        // Existence and content are taken here, inside the call, because the factory removes the
        // file as soon as the call returns.
        Finished f{.status = response ? response->statusCode : 0,
                   .existedDuringCall = platform::FileManager::defaultManager()->fileExists(location),
                   .content = platform::FileManager::defaultManager()->readFile(location).value_or(platform::Bytes{}),
                   .location = location};
        // Locked only after the file is read, so a slow read does not hold up a waiting test
        // thread.
        std::lock_guard lock(mutex_);
        finished_[id] = std::move(f);
    }
    void transferDidComplete(std::int64_t id, const std::optional<platform::URLError>& error) override {
        std::lock_guard lock(mutex_);
        // A null error is stored too: having an entry means the transfer ended, and the entry's
        // value says how.
        completed_[id] = error;
        changed_.notify_all();
    }

    // Waits in real time (the network is real) until `id` completed.
    std::optional<std::optional<platform::URLError>> waitForCompletion(std::int64_t id) {
        std::unique_lock lock(mutex_);
        // The predicate looks at the map first, so a completion that came before the wait returns
        // at once. The outer optional is empty on a timeout, the inner one on success.
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return completed_.contains(id); }))
            return std::nullopt;
        return completed_[id];
    }
    // Hands out a copy, so the test can read it without the lock. Empty when the transfer ended
    // without handing over a file.
    std::optional<Finished> finished(std::int64_t id) {
        std::lock_guard lock(mutex_);
        const auto it = finished_.find(id);
        return it == finished_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Entries stay for the sink's lifetime, so the same identifier can be asked about again.
    std::map<std::int64_t, Finished> finished_;
    std::map<std::int64_t, std::optional<platform::URLError>> completed_;
};

class VideoTransferFactoryTest : public ::testing::Test {
protected:
    // Creates the folder itself because no cache runs here to do so, and the factory downloads
    // straight into it.
    VideoTransferFactoryTest() {
        EXPECT_TRUE(service_.start());
        QORVideoDiskCacheConfiguration cache;
        cache.directoryURL = folder_.cache();
        (void)platform::FileManager::defaultManager()->createDirectory(folder_.cache());
        factory_ = std::make_shared<QORURLSessionVideoTransferFactory>(cache);
        // The factory keeps only a weak pointer; the fixture's sink_ member is what keeps the sink
        // alive during a test.
        factory_->setSink(sink_);
    }

    platform::HttpRequest get(const std::string& url, platform::HttpHeaders headers = {}) {
        platform::HttpRequest request;
        request.url = url;
        request.headers = std::move(headers);
        return request;
    }
    // Runs one task to its end and answers what the sink heard of it.
    RecordingTransferSink::Finished run(const std::shared_ptr<QORVideoTransferTask>& task) {
        // Does nothing for a task already started, so run() can also be used just to wait for one.
        task->resume();
        const auto completion = sink_->waitForCompletion(task->taskIdentifier());
        EXPECT_TRUE(completion);
        // The message is built only when the check fails, which takes a completion with an error
        // in it, so both dereferences have something to read.
        EXPECT_FALSE(completion && *completion) << (*completion)->localizedDescription();
        // When no file was handed over this gives status 0, and the caller's status check then
        // fails.
        return sink_->finished(task->taskIdentifier()).value_or(RecordingTransferSink::Finished{});
    }

    testkit::VideoCacheFolder folder_;
    testkit::EmbeddedAdService service_;
    std::shared_ptr<RecordingTransferSink> sink_ = std::make_shared<RecordingTransferSink>();
    // Declared last and so released first, while the sink, the server and the folder still exist.
    std::shared_ptr<QORURLSessionVideoTransferFactory> factory_;
};

// Covers three kinds of answer: 200 with a body, 304 without one, and an error status. Each must
// show a file during the call and none after it.
TEST_F(VideoTransferFactoryTest, EveryAnswerIsHandedOverAsAFileThatLastsOnlyForTheCall) {
    const std::string url = service_.mediaUrl("a.mp4", 5000);
    const auto ok = run(factory_->makeDownloadTask(get(url)));
    EXPECT_EQ(ok.status, 200);
    EXPECT_TRUE(ok.existedDuringCall);
    EXPECT_EQ(ok.content, EmbeddedMediaRoute::bytes("/media/a.mp4", 5000));
    EXPECT_EQ(ok.location.parent_path(), folder_.cache());
    // Holds without a further wait because the file is removed before the completion that run()
    // waits for.
    EXPECT_FALSE(fs::exists(ok.location));

    // Sending the media's own ETag in If-None-Match makes the server answer 304 without a body, so
    // the file seen must be the empty one the factory writes.
    const auto notModified =
        run(factory_->makeDownloadTask(get(url, {{"If-None-Match", EmbeddedMediaRoute::eTag("/media/a.mp4", 5000)}})));
    EXPECT_EQ(notModified.status, 304);
    EXPECT_TRUE(notModified.existedDuringCall);
    EXPECT_TRUE(notModified.content.empty());
    EXPECT_FALSE(fs::exists(notModified.location));

    service_.media().setStatus("/media/gone.mp4", 404);
    const auto missing = run(factory_->makeDownloadTask(get(service_.mediaUrl("gone.mp4"))));
    // An HTTP error status is still a finished transfer, not a URLError: run() expects a
    // completion without error here too.
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.existedDuringCall);
    EXPECT_FALSE(fs::exists(missing.location));
    // Nothing is left in the cache directory.
    EXPECT_TRUE(platform::FileManager::defaultManager()->contentsOfDirectory(folder_.cache())->empty());
}

TEST_F(VideoTransferFactoryTest, ACancelledDownloadResumesWithARangeIntoAnIdenticalFile) {
    // At 16384 bytes every 20 ms this body needs 25 steps, about half a second, so the pauses
    // below end while it is still on its way.
    constexpr std::size_t kSize = 400'000;
    const std::string url = service_.mediaUrl("long.mp4", kSize) + "&pace=16384&paceMs=20";
    auto first = factory_->makeDownloadTask(get(url));
    first->resume();
    // Let some of the body arrive.
    for (int i = 0; i < 200 && service_.media().count(200) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The 200 is counted by now; this pause lets body bytes follow it, so that there is something
    // to resume from.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::mutex mutex;
    std::condition_variable handed;
    // The outer optional says whether the callback has run, the inner one whether it brought
    // resume data.
    std::optional<std::optional<platform::Bytes>> resumeData;
    first->cancelByProducingResumeData([&](std::optional<platform::Bytes> data) {
        // The callback may come on another thread, so the result is stored under the mutex the
        // wait below uses.
        std::lock_guard lock(mutex);
        resumeData = std::move(data);
        handed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(handed.wait_for(lock, std::chrono::seconds(20), [&] { return resumeData.has_value(); }));
    }
    // Checked before the data is dereferenced for the second task.
    ASSERT_TRUE(*resumeData) << "no resume data";
    const auto cancelled = sink_->waitForCompletion(first->taskIdentifier());
    // The cancel answers its callback and also ends the transfer at the sink, so a cancelled task
    // is not left without a completion.
    ASSERT_TRUE(cancelled && *cancelled);
    EXPECT_EQ((*cancelled)->code, platform::URLError::Code::cancelled);

    // A new task with an identifier of its own, so the sink's record of the cancelled one is not
    // mixed up with this result.
    const auto resumed = run(factory_->makeDownloadTask(**resumeData));
    // Status 206 shows that only a range was fetched, while the content compared next is the whole
    // file: the earlier bytes were joined with the rest.
    EXPECT_EQ(resumed.status, 206);
    EXPECT_EQ(resumed.content, EmbeddedMediaRoute::bytes("/media/long.mp4", kSize));
    EXPECT_EQ(service_.media().count(206), 1u);
}

TEST_F(VideoTransferFactoryTest, AtMostTwoDownloadsRunAtOnceToOneHost) {
    std::vector<std::shared_ptr<QORVideoTransferTask>> tasks;
    for (int i = 0; i < 5; ++i) {
        // Each body comes in four steps of 10000 bytes, which stretches the downloads enough for
        // them to overlap if the session allowed it.
        tasks.push_back(factory_->makeDownloadTask(
            get(service_.mediaUrl("p" + std::to_string(i) + ".mp4", 40'000) + "&pace=10000&paceMs=20")));
        // All five are started before any is waited for; otherwise they would run one after
        // another and the limit would not be tested.
        tasks.back()->resume();
    }
    // The second resume() inside run() is ignored, which the count of exactly five answers below
    // confirms.
    for (const auto& task : tasks) EXPECT_EQ(run(task).status, 200);
    EXPECT_EQ(service_.media().count(200), 5u);
    // Counted by the server, so it measures real connections at work and not just the setting
    // checked on the next line.
    EXPECT_LE(service_.media().maxConcurrent(), 2u);
    EXPECT_EQ(factory_->session().configuration().maxConnectionsPerHost, 2);
}

// Passes the factory's calls on to the cache and tells the test when a transfer has ended.
class ForwardingTransferSink final : public QORVideoTransferSink {
public:
    explicit ForwardingTransferSink(std::shared_ptr<QORVideoDiskCache> cache) : cache_(std::move(cache)) {}
    void transferDidFinishDownloading(std::int64_t id, const fs::path& location,
                                      const std::optional<platform::HttpResponse>& response) override {
        cache_->transferDidFinishDownloading(id, location, response);
    }
    void transferDidComplete(std::int64_t id, const std::optional<platform::URLError>& error) override {
        // The cache hears the end before the test does, so a test woken by it knows the cache was
        // told; work the cache queued for it may still be pending.
        cache_->transferDidComplete(id, error);
        std::lock_guard lock(mutex_);
        errors_.push_back(error ? std::optional(error->code) : std::nullopt);
        changed_.notify_all();
    }
    // Waits in real time (the network is real) for the next transfer's end; its error code, if any.
    std::optional<std::optional<platform::URLError::Code>> waitForCompletion() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !errors_.empty(); })) return std::nullopt;
        const auto first = errors_.front();
        // Takes the oldest end off the list, so each call answers for one transfer, in the order
        // they ended.
        errors_.erase(errors_.begin());
        return first;
    }

private:
    std::shared_ptr<QORVideoDiskCache> cache_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<platform::URLError::Code>> errors_;
};

// A video whose length overflows every integer, then three bytes and a close: the three bytes are no video, and
// the next request still plays from the network.
TEST(VideoCacheOverHttpTest, AnAnswerWhoseLengthCannotBeReadIsNeverStored) {
    testkit::VideoCacheFolder folder;
    testkit::ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    QORVideoDiskCacheConfiguration configuration;
    configuration.directoryURL = folder.cache();
    auto factory = std::make_shared<QORURLSessionVideoTransferFactory>(configuration);
    const auto callbacks = platform::DispatchQueue::makeSerial("test.video.http.callbacks");
    // Reporting 2^40 free bytes keeps the real disk's free space from deciding whether the video
    // is stored.
    auto cache = QORVideoDiskCache::make(configuration, {.transferFactory = factory,
                                                         .callbackQueue = callbacks,
                                                         .availableCapacity = [] { return std::int64_t{1} << 40; }});
    auto sink = std::make_shared<ForwardingTransferSink>(cache);
    // Set after the cache is made, so that this sink is the one the factory ends up with.
    factory->setSink(sink);
    const auto url = *platform::URL::parse(raw.baseUrl() + "/ad.mp4");
    std::mutex mutex;
    std::vector<std::string> answers;
    // Returns the handle so that the request stays held while the test goes on.
    const auto ask = [&] {
        auto handle = cache->requestVideo(url, std::nullopt, [&](const platform::URL& answer) {
            std::lock_guard lock(mutex);
            answers.push_back(answer.absoluteString());
        });
        // The order matters: draining the state queue lets the request be handled and its answer
        // posted, and draining the callback queue then lets that answer arrive.
        cache->stateQueue()->sync([] {});
        callbacks->sync([] {});
        return handle;
    };

    // Twenty nines exceed the largest unsigned 64-bit number, 18446744073709551615, so the length
    // fits no integer type. The false lets the connection close after the three bytes.
    raw.script(
        {"HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nETag: \"v1\"\r\n"
         "Content-Length: 99999999999999999999\r\nConnection: close\r\n\r\nabc",
         false});
    const auto first = ask();
    const auto ended = sink->waitForCompletion();
    ASSERT_TRUE(ended);
    // The transfer must end as an error, not as a finished three-byte file.
    EXPECT_EQ(*ended, platform::URLError::Code::badServerResponse);
    // Lets the cache finish with the failed transfer, so that the second request meets its final
    // state.
    cache->stateQueue()->sync([] {});

    const auto second = ask();
    // The answers are written from the callback queue, so they are read under the same mutex.
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, (std::vector<std::string>{url.absoluteString(), url.absoluteString()}))
        << "a stored copy would be answered as a file URL";
    const auto items = platform::FileManager::defaultManager()->contentsOfDirectory(folder.cache());
    ASSERT_TRUE(items);
    // Other files may remain; only a name ending in ".mp4" would be a stored video.
    for (const auto& item : *items) {
        EXPECT_FALSE(item.name.ends_with(".mp4")) << item.name;
    }
}

// A cache over a temporary folder downloading over real HTTP; each ask waits (in real time) for its answer, which
// comes once the download has ended.
class VideoCacheOverHttp {
public:
    // Sets no sink of its own, unlike the test above: the cache itself receives what the factory
    // reports.
    VideoCacheOverHttp() {
        QORVideoDiskCacheConfiguration configuration;
        configuration.directoryURL = folder_.cache();
        factory_ = std::make_shared<QORURLSessionVideoTransferFactory>(configuration);
        cache_ = QORVideoDiskCache::make(configuration, {.transferFactory = factory_,
                                                         .callbackQueue = callbacks_,
                                                         .availableCapacity = [] { return std::int64_t{1} << 40; }});
    }
    ~VideoCacheOverHttp() {
        // Lets queued work finish while the folder still exists, since the members are destroyed
        // only after this body.
        cache_->stateQueue()->sync([] {});
    }

    // "failed <url>" for a failure, else the URL to play.
    std::string ask(const platform::URL& url) {
        std::mutex mutex;
        std::condition_variable heard;
        std::optional<std::string> answer;
        auto handle = cache_->requestVideo(url, std::nullopt, [&](const QORVideoCacheAnswer& a) {
            std::lock_guard lock(mutex);
            // The prefix makes a failure differ from a plain answer with the same URL, so
            // comparing with the URL alone also proves there was no failure.
            answer = (a.failure ? "failed " : "") + a.url.absoluteString();
            heard.notify_all();
        });
        std::unique_lock lock(mutex);
        if (!heard.wait_for(lock, std::chrono::seconds(20), [&] { return answer.has_value(); })) return "no answer";
        // Released before the handle is dropped and the queue drained, so that nothing running
        // there can wait on this mutex.
        lock.unlock();
        handle.reset();
        // Drained once the handle is gone, so the cache has dealt with this ask before the next
        // one starts.
        cache_->stateQueue()->sync([] {});
        return *answer;
    }
    // An asker that plays as the video arrives: its answer (waited for in real time) and the handle it holds
    // while it plays.
    struct Playing {
        std::shared_ptr<QORVideoCacheRequest> handle;
        std::optional<QORVideoCacheAnswer> answer;
    };
    Playing askToPlay(const platform::URL& url) {
        // Shared and captured by value, because the handle outlives this function and the callback
        // may still run after it returns; locals captured by reference would be gone by then.
        auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        auto answer = std::make_shared<std::optional<QORVideoCacheAnswer>>();
        Playing playing;
        playing.handle = cache_->requestVideo(
            url, std::nullopt,
            [state, answer](const QORVideoCacheAnswer& a) {
                std::lock_guard lock(state->first);
                *answer = a;
                state->second.notify_all();
            },
            QORVideoDiskCache::Delivery::asItArrives);
        std::unique_lock lock(state->first);
        // The result is not checked here: after a timeout the answer stays empty, and the tests
        // assert on that.
        state->second.wait_for(lock, std::chrono::seconds(20), [&] { return answer->has_value(); });
        playing.answer = *answer;
        return playing;
    }
    QORVideoDiskCache& cache() { return *cache_; }
    // A folder that cannot be listed gives no names, the same as an empty one.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        const auto items = platform::FileManager::defaultManager()->contentsOfDirectory(folder_.cache());
        for (const auto& item : items.value_or(std::vector<platform::DirectoryEntry>{})) out.push_back(item.name);
        return out;
    }
    static platform::Bytes contents(const std::string& fileURL) {
        const auto url = platform::URL::parse(fileURL);
        // The source's http URL gives empty bytes, so comparing the contents with the clip fails
        // unless a stored file was answered.
        if (!url || !url->isFileURL()) return {};
        return platform::FileManager::defaultManager()->readFile(url->path()).value_or(platform::Bytes{});
    }

private:
    testkit::VideoCacheFolder folder_;
    std::shared_ptr<platform::DispatchQueue> callbacks_ = platform::DispatchQueue::makeSerial("test.video.http.ask");
    std::shared_ptr<QORURLSessionVideoTransferFactory> factory_;
    std::shared_ptr<QORVideoDiskCache> cache_;
};

// Writes past `bytes` into any file fail with EFBIG while it lives, as a full disk fails them.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so it reaches the thread that writes the download.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. It is ignored before the limit drops, so that an
        // oversized write returns an error instead.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit changes. The hard limit stays, which is what lets the destructor
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Undone in reverse order: the limit goes back up before the signal gets its old handler.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the saved limit at its own end, while the first one is still meant to
    // hold.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

TEST(VideoCacheOverHttpTest, ADownloadThisDiskCannotWritePlaysFromTheSourceAndTheNextShowTriesTheCacheAgain) {
    testkit::EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    VideoCacheOverHttp cache;
    // The clip is 262144 bytes and the limit set below is 32768, so writing fails after about an
    // eighth of it.
    const auto url = *platform::URL::parse(service.mediaUrl("full.mp4", 256 * 1024));
    {
        // Lives only for this block, so the second ask can write the whole file again.
        const FileSizeLimit full(32 * 1024);
        EXPECT_EQ(cache.ask(url), url.absoluteString()) << "the source is played, no failure";
    }
    EXPECT_EQ(cache.names(), std::vector<std::string>{}) << "the partial file is gone";
    // Asked right after the failure: it must not be remembered in a way that keeps the video out
    // of the cache.
    const std::string next = cache.ask(url);
    EXPECT_EQ(VideoCacheOverHttp::contents(next), EmbeddedMediaRoute::bytes("/media/full.mp4", 256 * 1024)) << next;
    // One GET for the failed attempt and one for the stored copy.
    EXPECT_EQ(service.media().count(200), 2u);
}

TEST(VideoCacheOverHttpTest, ACopySpoiltOnDiskIsFetchedOnceFromTheSourceAndReplaced) {
    testkit::EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    VideoCacheOverHttp cache;
    const auto url = *platform::URL::parse(service.mediaUrl("spoilt.mp4", 50'000));
    const auto body = EmbeddedMediaRoute::bytes("/media/spoilt.mp4", 50'000);
    const std::string stored = cache.ask(url);
    // Also makes sure the answer is a file URL, as the block below opens its path for writing.
    ASSERT_EQ(VideoCacheOverHttp::contents(stored), body) << stored;
    {
        // Same size, other bytes.
        std::fstream file(platform::URL::parse(stored)->path(), std::ios::in | std::ios::out | std::ios::binary);
        // Six bytes are replaced inside the 50000-byte file and its length stays the same, so a
        // comparison of sizes alone could not notice the damage.
        file.seekp(20'000);
        file.write("spoilt", 6);
    }
    const std::string played = cache.ask(url);
    EXPECT_EQ(VideoCacheOverHttp::contents(played), body) << played;
    // The first GET stored the copy and the second replaced it; asking for the spoilt copy cost no
    // more than one request.
    EXPECT_EQ(service.media().count(200), 2u) << "one GET for the show";
    // The same URL again, with the count unchanged below, shows that the replacement was accepted
    // as a good copy.
    EXPECT_EQ(cache.ask(url), played) << "the replaced copy is a hit";
    EXPECT_EQ(service.media().count(200), 2u);
}

TEST(VideoCacheOverHttpTest, ABodyCutAtHalfResumesFromTheCutAtTheNextAsk) {
    testkit::ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    VideoCacheOverHttp cache;
    const auto url = *platform::URL::parse(raw.baseUrl() + "/cut.mp4");
    const platform::Bytes pattern = testkit::VideoCacheFolder::pattern(20'000);
    const std::string body(pattern.begin(), pattern.end());
    // Promises 20000 bytes, sends 10000 and closes. The ETag and Accept-Ranges give the client
    // what it needs to ask for the rest later.
    raw.script(
        {"HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 20000\r\nETag: \"v1\"\r\n"
         "Accept-Ranges: bytes\r\n\r\n" +
             body.substr(0, 10'000),
         false});
    // Answers the second request with bytes 10000 to 19999, exactly the missing half, under the
    // same ETag.
    raw.script(
        {"HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Range: bytes 10000-19999/20000\r\n"
         "Content-Length: 10000\r\nETag: \"v1\"\r\n\r\n" +
             body.substr(10'000),
         false});
    // No "failed" prefix: a broken download does not fail the show.
    EXPECT_EQ(cache.ask(url), url.absoluteString()) << "the cut show plays the source";
    // Asked again at once: nothing waits for a failure lifetime.
    const std::string resumed = cache.ask(url);
    // The whole pattern, though each answer carried only half of it, so the two halves were joined
    // at the right place.
    EXPECT_EQ(VideoCacheOverHttp::contents(resumed), pattern) << resumed;
    const auto requests = raw.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The line end in the expected text pins the range as open-ended: from the first missing byte
    // to the end.
    EXPECT_THAT(requests[1], ::testing::HasSubstr("Range: bytes=10000-\r\n"));
    // If-Range has the server send just the rest only while the ETag still matches, so halves of
    // two different videos are not joined.
    EXPECT_THAT(requests[1], ::testing::HasSubstr("If-Range: \"v1\""));
}

// A player asking for a video not stored hears, as soon as its one download has written bytes, those bytes to
// play as they arrive: its first frame shows from the first half of the clip. A cut at half then fails what
// waits for the rest, and no copy is committed.
TEST(VideoCacheOverHttpTest, AMissPlaysAsItArrivesAndACutAtHalfFailsItWithoutACopy) {
    testkit::ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    VideoCacheOverHttp cache;
    const auto url = *platform::URL::parse(raw.baseUrl() + "/arriving.mp4");
    const platform::Bytes clip = testkit::testClipBytes("clip-8s-faststart.mp4");
    const std::string body(clip.begin(), clip.end());
    // Half of the clip is sent under the full length, and the true holds the connection open, so
    // the download stays unfinished until release() is called.
    raw.script({"HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(clip.size()) +
                    "\r\nETag: \"v1\"\r\nAccept-Ranges: bytes\r\n\r\n" + body.substr(0, clip.size() / 2),
                true});
    auto playing = cache.askToPlay(url);
    ASSERT_TRUE(playing.answer);
    // The answer came although the download cannot have ended, so it was given on the first bytes
    // and not on completion.
    ASSERT_TRUE(playing.answer->arriving) << "answered " << playing.answer->url.absoluteString();
    // The URL is still the source's; the bytes on disk are reached through the arriving object.
    EXPECT_EQ(playing.answer->url, url);
    EXPECT_FALSE(playing.answer->failure);
    const auto arriving = playing.answer->arriving;

    auto decoder = platform::media::VideoDecoder::openArriving(arriving);
    ASSERT_TRUE(decoder.has_value()) << decoder.error().localizedDescription;
    EXPECT_NE((*decoder)->frameAt(0), nullptr);
    // Both checks describe the held connection: still arriving, and no more bytes than the half
    // that was sent.
    EXPECT_EQ(arriving->progress().state, platform::media::ArrivingMedia::State::arriving);
    EXPECT_LE(arriving->progress().bytes, static_cast<std::int64_t>(clip.size() / 2));
    // A second player meanwhile shares the download and the bytes it has.
    auto second = cache.askToPlay(url);
    ASSERT_TRUE(second.answer);
    // The same object, not an equal one, so both players read from one download; the single
    // request counted at the end confirms it.
    EXPECT_EQ(second.answer->arriving, arriving);

    raw.release();
    // 7.5 seconds lies in the part of the clip that was not sent. The frame comes back null once
    // the transfer fails, so the player is not left waiting.
    EXPECT_EQ((*decoder)->frameAt(7.5), nullptr) << "the rest never came";
    EXPECT_EQ(arriving->progress().state, platform::media::ArrivingMedia::State::failed);
    // Lets the cache finish with the failed transfer before its folder is listed.
    cache.cache().stateQueue()->sync([] {});
    for (const auto& name : cache.names()) EXPECT_FALSE(name.ends_with(".mp4")) << name;
    EXPECT_EQ(raw.requests().size(), 1u);
}

// A clip trickled whole: played as it arrives from one GET, committed, and the next show plays the stored copy
// without a request. An asker that waits for the stored copy meanwhile shares the same download.
TEST(VideoCacheOverHttpTest, AMissPlayedAsItArrivesIsStoredForTheNextShowFromOneGet) {
    testkit::EmbeddedAdService service;
    ASSERT_TRUE(service.start());
    VideoCacheOverHttp cache;
    const auto url =
        *platform::URL::parse(service.baseUrl() + "/media/trickled.mp4?clip=clip-8s-faststart.mp4&pace=4096&paceMs=20");
    const platform::Bytes clip = testkit::testClipBytes("clip-8s-faststart.mp4");
    // The playing handle is kept through the test, so the first asker is still there when the
    // second one waits for the copy.
    auto playing = cache.askToPlay(url);
    ASSERT_TRUE(playing.answer);
    ASSERT_FALSE(playing.answer->failure);
    // This asker is answered only when the download has ended, so from here on the copy is in
    // place.
    const std::string stored = cache.ask(url);
    EXPECT_EQ(VideoCacheOverHttp::contents(stored), clip) << stored;
    // Whichever came first, the bytes or the copy, they play whole.
    auto decoder = playing.answer->arriving ? platform::media::VideoDecoder::openArriving(playing.answer->arriving)
                                            : platform::media::VideoDecoder::open(playing.answer->url);
    ASSERT_TRUE(decoder.has_value()) << decoder.error().localizedDescription;
    // The same late moment that failed in the cut download above now gives a frame, because the
    // rest did arrive.
    EXPECT_NE((*decoder)->frameAt(7.5), nullptr);
    // Two askers, one wanting the bytes as they come and one the finished file, cost a single GET.
    EXPECT_EQ(service.media().count(200), 1u);
    auto next = cache.askToPlay(url);
    ASSERT_TRUE(next.answer);
    EXPECT_TRUE(next.answer->url.isFileURL()) << next.answer->url.absoluteString();
    // A stored copy is complete, so even an asker that accepts arriving bytes gets a plain file
    // URL.
    EXPECT_FALSE(next.answer->arriving);
    EXPECT_EQ(service.media().count(200), 1u) << "the stored copy plays without a request";
}

TEST(VideoTransferBackgroundIdentifierTest, ADownloadIsCappedAtWhatAPlayerWouldFetchAndAtTheCacheSize) {
    // A video the player would refuse must not be stored either, or its first show and later ones differ.
    QORVideoDiskCacheConfiguration cache;
    // The default cache size is not below the player's limit, so the smaller of the two is the
    // player's.
    EXPECT_EQ(QORURLSessionVideoTransferFactory::makeBackgroundConfiguration(cache).maxResponseBytes,
              platform::media::VideoDecoder::maxRemoteBytes);
    // Now the cache is the smaller one and its size becomes the cap.
    cache.maximumBytes = 4096;
    EXPECT_EQ(QORURLSessionVideoTransferFactory::makeBackgroundConfiguration(cache).maxResponseBytes, 4096u);
}

// The cache's download keeps to the limits a player's own fetch keeps to: a server that drips its video, or never
// answers, ends the download at the limit, not after the minutes the body would take.
TEST(VideoCacheOverHttpTest, ADownloadThatDripsOrNeverStartsEndsAtThePlayersLimits) {
    const platform::media::VideoDecoder::RemoteLimits saved = platform::media::VideoDecoder::defaultRemoteLimits();
    // Set before the configuration is made, since that is when the limits are read.
    platform::media::VideoDecoder::setDefaultRemoteLimits(
        {.firstByteSeconds = 1, .idleSeconds = 1, .idleProgressBytes = 1024});
    testkit::VideoCacheFolder folder;
    QORVideoDiskCacheConfiguration cache;
    cache.directoryURL = folder.cache();
    (void)platform::FileManager::defaultManager()->createDirectory(folder.cache());
    const auto configuration = QORURLSessionVideoTransferFactory::makeBackgroundConfiguration(cache);
    // Restored at once, as the configuration holds copies; other tests then see the usual defaults
    // even if this one stops early.
    platform::media::VideoDecoder::setDefaultRemoteLimits(saved);
    EXPECT_EQ(configuration.firstByteTimeoutSeconds, 1);
    EXPECT_EQ(configuration.timeoutSeconds, 1);
    EXPECT_EQ(configuration.minimumProgressBytes, 1024u);
    const auto factory = std::make_shared<QORURLSessionVideoTransferFactory>(configuration);
    const auto sink = std::make_shared<RecordingTransferSink>();
    factory->setSink(sink);

    testkit::LoopbackServer dripping;
    // One byte every 0.5 s makes 200 bytes last 100 s. About two bytes arrive per second against
    // the 1024 that count as progress, so the idle limit has to end it.
    dripping.route("GET", "/drip.mp4", [](const auto&) {
        return testkit::LoopbackServer::Response{
            .body = std::string(200, 'v'), .contentType = "video/mp4", .paceBytes = 1, .paceSeconds = 0.5};
    });
    ASSERT_TRUE(dripping.start());
    testkit::ScriptedSocketServer silent;
    ASSERT_TRUE(silent.start());
    // Nothing is sent and the connection stays open, so only the wait for the first byte can end
    // this one.
    silent.script({.bytes = "", .hold = true});
    for (const std::string& url : {dripping.baseUrl() + "/drip.mp4", silent.baseUrl() + "/silent.mp4"}) {
        SCOPED_TRACE(url);
        platform::HttpRequest request;
        request.url = url;
        const auto task = factory->makeDownloadTask(request);
        // A steady clock, so a change of the system time cannot distort the measured duration.
        const auto start = std::chrono::steady_clock::now();
        task->resume();
        const auto completion = sink->waitForCompletion(task->taskIdentifier());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(completion) << "the drip takes 100 s, the silent server answers never";
        ASSERT_TRUE(*completion);
        EXPECT_EQ((*completion)->code, platform::URLError::Code::timedOut);
        // Well above the one-second limits to allow for a slow machine, yet far below the 100 s
        // the drip would take.
        EXPECT_LT(seconds, 15.0);
    }
    // Lets go of the connection still held open before the server is stopped.
    silent.release();
    silent.stop();
    dripping.stop();
}

TEST(VideoTransferBackgroundIdentifierTest, UnsafeCharactersBecomeDashes) {
    // The cases cover a name that is kept whole, an underscore and a space, a two-byte UTF-8
    // letter that gives one dash and not two, and a missing bundle identifier.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {"com.example.app", "com.example.app.com.lantrel.ads.video-cache.v1"},
        {"com.example_app my", "com.example-app-my.com.lantrel.ads.video-cache.v1"},
        {"com.ex\xC3\xA4mple", "com.ex-mple.com.lantrel.ads.video-cache.v1"},
        {std::nullopt, "unknown-host.com.lantrel.ads.video-cache.v1"},
    };
    for (const auto& [bundle, identifier] : cases) {
        EXPECT_EQ(QORURLSessionVideoTransferFactory::backgroundIdentifier(bundle), identifier);
    }
}

}  // namespace
}  // namespace qor
