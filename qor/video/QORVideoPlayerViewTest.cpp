#include "qor/video/QORVideoPlayerView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/video/testdata/ScriptedVideoTransferFactory.h"
#include "qor/video/testdata/VideoCacheFolder.h"
#include "testing/LogCapture.h"
#include "testing/LoopbackServer.h"
#include "testing/MainQueueWatch.h"
#include "testing/ScriptedSocketServer.h"
#include "testing/TestClips.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::URL;
using platform::media::MediaScript;
using platform::media::MediaScriptRegistry;
using Lines = std::vector<std::string>;

// A player view on the manual clock whose callbacks write down what they hear (progress only counted). Its loads
// go through a cache of its own over a temporary folder, whose downloads the test runs by hand.
class PlayerViewTest : public ::testing::Test {
protected:
    PlayerViewTest() {
        QORVideoDiskCacheConfiguration configuration;
        configuration.directoryURL = folder_.cache();
        cache_ = QORVideoDiskCache::make(configuration, {.transferFactory = factory_});
        view_->setVideoCache(cache_);
        QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
        MediaScriptRegistry::shared().reset();
        view_->onReadyToPlay = [this] { heard_.push_back("ready"); };
        view_->onPlayStarted = [this] { heard_.push_back("started"); };
        view_->onPlayPaused = [this] { heard_.push_back("paused"); };
        view_->onPlayCompleted = [this] { heard_.push_back("completed"); };
        view_->onFailed = [this](const QORError& e) {
            heard_.push_back("failed " + std::string(toString(e.code)) + " " + e.debugDescription);
        };
        view_->onPlaybackProgress = [this](double, double) { ++progress_; };
        view_->onVASTTrackingEvent = [this](QORVideoEvent e) { heard_.push_back("vast " + std::string(toString(e))); };
    }
    ~PlayerViewTest() override {
        view_.reset();
        cache_->stateQueue()->sync([] {});
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
    }

    URL scripted(const char* text, MediaScript script) {
        URL url = *URL::parse(text);
        MediaScriptRegistry::shared().setScript(url, std::move(script));
        return url;
    }
    static MediaScript fourSeconds() {
        MediaScript script;
        script.readyAfterSeconds = 0.1;
        script.durationSeconds = 4;
        script.firstFrameAfterSeconds = 0.05;
        return script;
    }
    // Lets the cache answer (unless it is held) and virtual time pass.
    void run(double seconds, bool letCacheAnswer = true) {
        const auto step = [&] {
            if (letCacheAnswer) cache_->stateQueue()->sync([] {});
            MainLoop::shared().drain();
        };
        step();
        for (std::int64_t left = std::llround(seconds * 1e9); left > 0; left -= 50'000'000) {
            clock_->advanceNanos(std::min<std::int64_t>(50'000'000, left));
            step();
        }
    }
    // As run(), but the clock stands while the player waits for media: the decoder reads what has arrived in real
    // time, later on a loaded machine, and the player's own time stands meanwhile as well.
    void runPlaying(double seconds) {
        const auto waiting = [&] {
            const auto player = view_->player();
            return player && player->timeControlStatus() ==
                                 platform::media::Player::TimeControlStatus::waitingToPlayAtSpecifiedRate;
        };
        for (std::int64_t left = std::llround(seconds * 1e9); left > 0; left -= 50'000'000) {
            MainLoop::shared().runUntil([&] { return !waiting(); }, 20);
            run(static_cast<double>(std::min<std::int64_t>(50'000'000, left)) / 1e9);
        }
    }
    // Stores `size` bytes for `remote` in the cache; answers the stored file's URL.
    URL storeInCache(const URL& remote, std::size_t size = 100) {
        auto request = cache_->requestVideo(remote, std::nullopt, [](const URL&) {});
        cache_->stateQueue()->sync([] {});
        auto task = factory_->last();
        factory_->finish(*task, 200, testkit::VideoCacheFolder::pattern(size));
        factory_->complete(*task);
        request.reset();
        cache_->stateQueue()->sync([] {});
        MainLoop::shared().drain();
        return URL::fileURL((folder_.cache() / (video_cache::cacheKey(remote, std::nullopt) + ".mp4")).string());
    }
    // Holds the cache's state queue until the answer is set.
    std::promise<void> holdCache() {
        std::promise<void> gate;
        cache_->stateQueue()->async([future = gate.get_future().share()] { future.wait(); });
        return gate;
    }
    // The view's loads go through a cache that downloads over HTTP.
    void useRealTransfers(std::int64_t maximumBytes = QORVideoDiskCacheConfiguration{}.maximumBytes) {
        QORVideoDiskCacheConfiguration configuration;
        configuration.directoryURL = folder_.cache();
        configuration.maximumBytes = maximumBytes;
        cache_ = QORVideoDiskCache::make(configuration);
        view_->setVideoCache(cache_);
    }
    // Real time passes until the cache's downloads are over.
    bool waitForDownloads() {
        return MainLoop::shared().runUntil(
            [&] {
                return cache_->transfersInFlight() == 0 && platform::media::PlayerItem::arrivingOpensInFlight() == 0;
            },
            20);
    }
    Lines firstFrameMetrics() {
        Lines out;
        for (auto& m : log_.messages()) {
            if (m.starts_with("metric stage=video_first_frame")) out.push_back(m.substr(0, m.find(" durationMs")));
        }
        return out;
    }

    testkit::VideoCacheFolder folder_;
    std::shared_ptr<testkit::ScriptedVideoTransferFactory> factory_ =
        std::make_shared<testkit::ScriptedVideoTransferFactory>(folder_.root());
    std::shared_ptr<QORVideoDiskCache> cache_;
    testkit::LogCapture log_;
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    std::shared_ptr<QORVideoPlayerView> view_ = std::make_shared<QORVideoPlayerView>();
    Lines heard_;
    int progress_ = 0;
};

TEST_F(PlayerViewTest, ARealClipTracksItsQuartilesOnTheClockAndMediaThatDoesNotDecodeFails) {
    const platform::Bytes clip = testkit::testClipBytes("clip-8s.mp4");
    testkit::LoopbackServer server;
    std::mutex mutex;
    std::map<std::string, int> gets;
    server.routePrefix("GET", "/", [&](const testkit::LoopbackServer::Request& request) {
        {
            std::lock_guard lock(mutex);
            ++gets[request.path];
        }
        std::string body(clip.begin(), clip.end());
        if (request.path == "/truncated.mp4") body.resize(body.size() / 2);
        if (request.path == "/text.mp4") body = "this is not a video\n";
        if (request.path == "/slow-text.mp4") {
            // Still coming when its head has failed to decode.
            return testkit::LoopbackServer::Response{.body = std::string(256 * 1024, 'x'),
                                                     .contentType = "video/mp4",
                                                     .paceBytes = 4096,
                                                     .paceSeconds = 0.005};
        }
        return testkit::LoopbackServer::Response{.body = body, .contentType = "video/mp4"};
    });
    ASSERT_TRUE(server.start());
    useRealTransfers();

    view_->load(*URL::parse(server.baseUrl() + "/clip.mp4"), true);
    view_->play();
    ASSERT_TRUE(waitForDownloads());
    // Played as it arrived, the clip opens in real time.
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return std::find(heard_.begin(), heard_.end(), "started") != heard_.end(); }, 20));
    std::vector<std::pair<std::string, double>> quartiles;
    const double start = clock_->uptimeSeconds();
    view_->onVASTTrackingEvent = [&](QORVideoEvent e) {
        if (e != QORVideoEvent::mute) quartiles.emplace_back(toString(e), clock_->uptimeSeconds() - start);
    };
    runPlaying(9);
    EXPECT_EQ(quartiles, (std::vector<std::pair<std::string, double>>{
                             {"firstQuartile", 2}, {"midpoint", 4}, {"thirdQuartile", 6}}));
    EXPECT_EQ(heard_.back(), "completed");
    // The cache's download is what the player played.
    EXPECT_EQ(gets["/clip.mp4"], 1);

    for (const char* path : {"/truncated.mp4", "/text.mp4", "/slow-text.mp4"}) {
        SCOPED_TRACE(path);
        heard_.clear();
        quartiles.clear();
        auto view = std::make_shared<QORVideoPlayerView>();
        view->setVideoCache(cache_);
        view->onPlayStarted = [this] { heard_.push_back("started"); };
        view->onFailed = [this](const QORError& e) { heard_.push_back("failed " + e.debugDescription); };
        view->onVASTTrackingEvent = [&](QORVideoEvent e) { heard_.push_back("vast " + std::string(toString(e))); };
        view->load(*URL::parse(server.baseUrl() + path), true);
        view->play();
        ASSERT_TRUE(waitForDownloads());
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !heard_.empty(); }, 20));
        run(9);
        // The error tracking and the failure; no start, quartile or completion.
        EXPECT_EQ(heard_, (Lines{"vast error", "failed Cannot Decode"}));
        // The bytes played as they arrived are not kept, whole or in part.
        cache_->stateQueue()->sync([] {});
        const std::string key = video_cache::cacheKey(*URL::parse(server.baseUrl() + path), std::nullopt);
        for (const auto& item : platform::FileManager::defaultManager()
                                    ->contentsOfDirectory(folder_.cache())
                                    .value_or(std::vector<platform::DirectoryEntry>{})) {
            EXPECT_FALSE(item.name.starts_with(key)) << item.name;
        }
        // Shown again, it fails the same way without being fetched again.
        heard_.clear();
        view->load(*URL::parse(server.baseUrl() + path), true);
        view->play();
        run(1);
        EXPECT_EQ(heard_, (Lines{"vast error", "failed Cannot Decode"}));
        EXPECT_EQ(gets[path], 1);
    }
}

TEST_F(PlayerViewTest, AVideoOverTheCapFailsItsFirstAndItsLaterShowsAlikeWithOneFetch) {
    const platform::Bytes clip = testkit::testClipBytes("clip-2s.mp4");
    testkit::LoopbackServer server;
    std::atomic<int> gets = 0;
    server.routePrefix("GET", "/", [&](const testkit::LoopbackServer::Request&) {
        ++gets;
        return testkit::LoopbackServer::Response{.body = std::string(clip.begin(), clip.end()),
                                                 .contentType = "video/mp4"};
    });
    ASSERT_TRUE(server.start());
    // The cap is the smaller of the cache size and what a player fetches: here the cache's.
    useRealTransfers(static_cast<std::int64_t>(clip.size()) - 1);
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show);
        heard_.clear();
        view_->load(*URL::parse(server.baseUrl() + "/big.mp4"), false);
        view_->play();
        ASSERT_TRUE(waitForDownloads());
        run(3);
        EXPECT_EQ(heard_, (Lines{"vast error", "failed unknown Cannot Open"}));
    }
    EXPECT_EQ(gets.load(), 1);
}

// A show of a video not stored plays from its one download as the bytes arrive: it is ready and started while half
// the clip has come and the rest is held back. The download cut there, mid-play, fails the show once, with nothing
// reported after the failure, and leaves no copy.
TEST_F(PlayerViewTest, AVideoPlaysAsItArrivesAndACutAtHalfFailsItsShowOnce) {
    const platform::Bytes clip = testkit::testClipBytes("clip-8s-faststart.mp4");
    const std::string body(clip.begin(), clip.end());
    testkit::ScriptedSocketServer raw;
    ASSERT_TRUE(raw.start());
    raw.script({"HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(clip.size()) +
                    "\r\nETag: \"v1\"\r\nAccept-Ranges: bytes\r\n\r\n" + body.substr(0, clip.size() / 2),
                true});
    useRealTransfers();
    view_->load(*URL::parse(raw.baseUrl() + "/half.mp4"), true);
    view_->play();
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return std::find(heard_.begin(), heard_.end(), "started") != heard_.end(); }, 20));
    EXPECT_EQ(cache_->transfersInFlight(), 1u) << "started before the download ended";
    // Past the first quartile, within the half that came.
    run(2.5);
    EXPECT_NE(std::find(heard_.begin(), heard_.end(), "vast firstQuartile"), heard_.end());
    raw.release();
    ASSERT_TRUE(waitForDownloads());
    ASSERT_TRUE(
        MainLoop::shared().runUntil([&] { return !heard_.empty() && heard_.back().starts_with("failed"); }, 20));
    run(9);
    const auto failure = std::find(heard_.begin(), heard_.end(), "vast error");
    ASSERT_NE(failure, heard_.end()) << ::testing::PrintToString(heard_);
    EXPECT_EQ(Lines(failure, heard_.end()), (Lines{"vast error", "failed unknown Cannot Open"}));
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "vast error"), 1);
    for (const auto& item : platform::FileManager::defaultManager()
                                ->contentsOfDirectory(folder_.cache())
                                .value_or(std::vector<platform::DirectoryEntry>{})) {
        EXPECT_FALSE(item.name.ends_with(".mp4")) << item.name;
    }
    EXPECT_EQ(raw.requests().size(), 1u);
}

// The trickled clip plays whole from one GET and is stored; the next show plays the stored copy with no request.
TEST_F(PlayerViewTest, AVideoPlayedAsItArrivesIsStoredAndShownAgainWithoutARequest) {
    const platform::Bytes clip = testkit::testClipBytes("clip-8s-faststart.mp4");
    testkit::LoopbackServer server;
    std::atomic<int> gets = 0;
    server.routePrefix("GET", "/", [&](const testkit::LoopbackServer::Request&) {
        ++gets;
        // 4 KiB every 20 ms: the clip takes about a quarter second.
        return testkit::LoopbackServer::Response{.body = std::string(clip.begin(), clip.end()),
                                                 .contentType = "video/mp4",
                                                 .paceBytes = 4096,
                                                 .paceSeconds = 0.02};
    });
    ASSERT_TRUE(server.start());
    useRealTransfers();
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show);
        heard_.clear();
        view_->load(*URL::parse(server.baseUrl() + "/trickled.mp4"), true);
        view_->play();
        ASSERT_TRUE(MainLoop::shared().runUntil(
            [&] { return std::find(heard_.begin(), heard_.end(), "started") != heard_.end(); }, 20));
        ASSERT_TRUE(waitForDownloads());
        runPlaying(9);
        EXPECT_EQ(heard_.back(), "completed") << ::testing::PrintToString(heard_);
        EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "vast thirdQuartile"), 1);
        EXPECT_EQ(gets.load(), 1);
    }
}

// Clips of 20 and 40 MiB (the test clip, its file grown by a trailing free box) played as they arrive: the show is
// started, its first frame decoded, while the server holds the body at a quarter of the file, so the first frame
// is counted in bytes, not in the link's time. The whole file comes from one GET, is stored, and the next show
// plays the stored copy with no request.
TEST_F(PlayerViewTest, ALargeClipStartsFromAQuarterOfItsBytesAndIsStoredFromOneGet) {
    const platform::Bytes clip = testkit::testClipBytes("clip-8s-faststart.mp4");
    for (const std::size_t size : {std::size_t{20} << 20, std::size_t{40} << 20}) {
        SCOPED_TRACE(size);
        std::string body(clip.begin(), clip.end());
        const std::size_t padding = size - body.size();
        for (int shift : {24, 16, 8, 0}) body += static_cast<char>((padding >> shift) & 0xFF);
        body += "free";
        body.resize(size, '\0');
        const std::size_t quarter = size / 4;
        struct Gate {
            std::mutex mutex;
            std::condition_variable changed;
            bool open = false;
            std::size_t held = 0;
            void let() {
                std::lock_guard lock(mutex);
                open = true;
                changed.notify_all();
            }
        };
        auto gate = std::make_shared<Gate>();
        testkit::LoopbackServer server;
        std::atomic<int> gets = 0;
        server.routePrefix("GET", "/", [&](const testkit::LoopbackServer::Request&) {
            ++gets;
            return testkit::LoopbackServer::Response{.body = body,
                                                     .contentType = "video/mp4",
                                                     .paceBytes = 256 * 1024,
                                                     .paceSeconds = 0.01,
                                                     .beforePiece = [gate, quarter](std::size_t sent) {
                                                         std::unique_lock lock(gate->mutex);
                                                         if (sent < quarter) return;
                                                         gate->held = std::max(gate->held, sent);
                                                         gate->changed.wait(lock, [&] { return gate->open; });
                                                     }};
        });
        ASSERT_TRUE(server.start());
        // Let go before the server stops, whatever the test found.
        const std::unique_ptr<Gate, void (*)(Gate*)> letGo(gate.get(), [](Gate* g) { g->let(); });
        useRealTransfers();
        heard_.clear();
        view_->load(*URL::parse(server.baseUrl() + "/large.mp4"), true);
        view_->play();
        ASSERT_TRUE(MainLoop::shared().runUntil(
            [&] { return std::find(heard_.begin(), heard_.end(), "started") != heard_.end(); }, 20))
            << ::testing::PrintToString(heard_);
        {
            std::lock_guard lock(gate->mutex);
            EXPECT_LE(gate->held, quarter) << "the server sent no more than a quarter before the start";
        }
        ASSERT_TRUE(view_->player() && view_->player()->currentItem());
        const auto decoder = view_->player()->currentItem()->decoder();
        ASSERT_NE(decoder, nullptr);
        EXPECT_NE(decoder->frameAt(0), nullptr);
        gate->let();
        ASSERT_TRUE(waitForDownloads());
        runPlaying(9);
        ASSERT_FALSE(heard_.empty());
        EXPECT_EQ(heard_.back(), "completed") << ::testing::PrintToString(heard_);
        EXPECT_EQ(gets.load(), 1);
        const auto stored =
            folder_.cache() /
            (video_cache::cacheKey(*URL::parse(server.baseUrl() + "/large.mp4"), std::nullopt) + ".mp4");
        EXPECT_EQ(std::filesystem::file_size(stored), size);

        heard_.clear();
        view_->load(*URL::parse(server.baseUrl() + "/large.mp4"), true);
        view_->play();
        run(9);
        ASSERT_FALSE(heard_.empty());
        EXPECT_EQ(heard_.back(), "completed") << ::testing::PrintToString(heard_);
        EXPECT_TRUE(view_->player()->currentItem()->url().isFileURL());
        EXPECT_EQ(gets.load(), 1) << "the stored copy plays without a request";
        view_->reset();
    }
}

// A show whose server holds the body at a third of the clip: drawn on the main thread at every step, the view's
// layer never holds that thread, the player's time stops at what has come, and no quartile past it is reported
// however long the hold lasts. Let go, the show plays on to its end, each quartile once.
TEST_F(PlayerViewTest, AShowHeldMidwayWaitsAtWhatHasComeWithoutHoldingTheMainThread) {
    const platform::Bytes clip = testkit::testClipBytes("clip-8s-faststart.mp4");
    const std::size_t third = clip.size() / 3;
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        void let() {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    testkit::LoopbackServer server;
    server.routePrefix("GET", "/", [&](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.body = std::string(clip.begin(), clip.end()),
                                                 .contentType = "video/mp4",
                                                 .paceBytes = 16 * 1024,
                                                 .paceSeconds = 0.001,
                                                 .beforePiece = [gate, third](std::size_t sent) {
                                                     std::unique_lock lock(gate->mutex);
                                                     if (sent < third) return;
                                                     gate->changed.wait(lock, [&] { return gate->open; });
                                                 }};
    });
    ASSERT_TRUE(server.start());
    const std::unique_ptr<Gate, void (*)(Gate*)> letGo(gate.get(), [](Gate* g) { g->let(); });
    useRealTransfers();
    view_->load(*URL::parse(server.baseUrl() + "/held.mp4"), true);
    view_->play();
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return std::find(heard_.begin(), heard_.end(), "started") != heard_.end(); }, 20));
    const auto quartilesHeard = [&] {
        return std::count_if(heard_.begin(), heard_.end(), [](const std::string& line) {
            return line == "vast firstQuartile" || line == "vast midpoint" || line == "vast thirdQuartile";
        });
    };
    // Steps of the manual clock, the layer drawn on the main thread at each.
    const auto play = [&](double seconds) {
        const testkit::MainQueueWatch watch;
        for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
            run(0.1);
            (void)view_->playerLayer().presentedContents();
            if (watch.longestDelaySeconds() >= 5) break;
        }
        const long ran = watch.jobsRun();
        MainLoop::shared().runUntil([&] { return watch.jobsRun() > ran; }, 20);
        return watch.longestDelaySeconds();
    };
    EXPECT_LT(play(8), 5.0) << "a drawing held the main thread";
    const double stopped = view_->player()->currentTime();
    EXPECT_LT(stopped, 4.0) << "a third of the bytes hold less than half the clip";
    EXPECT_LE(quartilesHeard(), stopped >= 2 ? 1 : 0) << ::testing::PrintToString(heard_);
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "vast midpoint"), 0);
    EXPECT_LT(play(3), 5.0);
    EXPECT_EQ(view_->player()->currentTime(), stopped);

    gate->let();
    ASSERT_TRUE(waitForDownloads());
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return view_->player()->timeControlStatus() == platform::media::Player::TimeControlStatus::playing; },
        20));
    play(9);
    ASSERT_FALSE(heard_.empty());
    EXPECT_EQ(heard_.back(), "completed") << ::testing::PrintToString(heard_);
    EXPECT_EQ(quartilesHeard(), 3);
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "vast error"), 0);
}

TEST_F(PlayerViewTest, AMutedRunReportsStartMuteQuartilesAndTheEnd) {
    view_->load(scripted("https://v.example.com/a.mp4", fourSeconds()), true);
    view_->play();  // before the player exists
    run(5);
    // The end pauses the player before its notification arrives.
    EXPECT_EQ(heard_, (Lines{"paused", "ready", "started", "vast mute", "vast firstQuartile", "vast midpoint",
                             "vast thirdQuartile", "paused", "completed"}));
    EXPECT_EQ(progress_, 16);  // every quarter second short of the end, and the final report
    EXPECT_EQ(firstFrameMetrics(), Lines{"metric stage=video_first_frame outcome=success"});

    // A replay starts again without repeating a quartile or the metric.
    heard_.clear();
    view_->seekToStart();
    view_->play();
    run(5);
    EXPECT_EQ(heard_, (Lines{"started", "vast mute", "paused", "completed"}));
    EXPECT_EQ(firstFrameMetrics().size(), 1u);
}

TEST_F(PlayerViewTest, OwnerPausesAreVASTPausesAndResumesOnceEach) {
    view_->load(scripted("https://v.example.com/b.mp4", fourSeconds()), false);
    view_->play();
    run(1.5);
    heard_.clear();
    view_->pause();
    view_->pause();
    view_->setMuted(false);  // unchanged: nothing
    view_->play();
    run(0.2);
    view_->setMuted(true);
    view_->setMuted(false);
    EXPECT_EQ(heard_, (Lines{"vast pause", "paused", "vast resume", "vast mute", "vast unmute"}));
}

TEST_F(PlayerViewTest, NoFirstFrameWithinFifteenSecondsOfPlayFailsTheLoadOnce) {
    MediaScript script = fourSeconds();
    script.durationSeconds = 100;
    script.firstFrameAfterSeconds.reset();
    view_->load(scripted("https://v.example.com/c.mp4", script), false);
    view_->play();
    run(10);
    // Pausing and playing again restarts the count.
    view_->pause();
    view_->play();
    run(14.9);
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "vast error"), 0);
    run(0.2);
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "failed requestTimeout video first frame timeout"), 1);
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "vast error"), 1);
    EXPECT_EQ(view_->player(), nullptr);
    EXPECT_EQ(firstFrameMetrics(), Lines{"metric stage=video_first_frame outcome=failure"});
    view_->play();
    run(20);
    EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "vast error"), 1);
}

// A failed load is over: its player is stopped and released, and nothing it had under way (readiness, the first
// frame, position ticks, a decode error of its own) nor an owner that goes on asking for the video is heard after
// the one failure.
TEST_F(PlayerViewTest, AFailedLoadIsHeardOnceAndNothingOfItAfterwards) {
    struct Case {
        const char* name;
        MediaScript script;
        // The clock's step: the main loop's pace, or one step over a process stopped for 16 s.
        double step;
    };
    MediaScript slowFirstFrame = fourSeconds();
    slowFirstFrame.readyAfterSeconds = 14.8;
    slowFirstFrame.firstFrameAfterSeconds = 0.3;
    MediaScript readyAfterTheLimit = fourSeconds();
    readyAfterTheLimit.readyAfterSeconds = 15.1;
    const std::vector<Case> cases{
        {"ready at 14.8 s, its first frame due after the limit", slowFirstFrame, 0.05},
        {"ready after the limit", readyAfterTheLimit, 0.05},
        {"ready after the limit in a process stopped for 16 s", readyAfterTheLimit, 16},
        {"a decode error after the limit", MediaScript::failing("Cannot Decode", 15.2), 0.05},
        {"a decode error due with the limit in a stopped process", MediaScript::failing("Cannot Decode", 15), 16},
    };
    view_->onPlaybackProgress = [this](double, double) { heard_.push_back("progress"); };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard_.clear();
        view_->load(scripted(("https://v.example.com/failed-" + std::to_string(++n) + ".mp4").c_str(), c.script), true);
        view_->play();
        run(0);
        const std::weak_ptr<platform::media::Player> player = view_->player();
        ASSERT_FALSE(player.expired());
        for (long step = std::lround(16 / c.step); step > 0; --step) {
            clock_->advance(c.step);
            MainLoop::shared().drain();
        }
        // An owner that still wants the video.
        view_->play();
        view_->setMuted(false);
        view_->seekToStart();
        view_->play();
        run(10);
        const auto failures = std::count_if(heard_.begin(), heard_.end(),
                                            [](const std::string& line) { return line.starts_with("failed"); });
        EXPECT_EQ(failures, 1) << ::testing::PrintToString(heard_);
        EXPECT_EQ(std::count(heard_.begin(), heard_.end(), "vast error"), 1);
        ASSERT_FALSE(heard_.empty());
        EXPECT_TRUE(heard_.back().starts_with("failed")) << ::testing::PrintToString(heard_);
        EXPECT_EQ(view_->player(), nullptr);
        EXPECT_TRUE(player.expired());
    }
}

TEST_F(PlayerViewTest, AFailingItemFailsWithItsDescriptionAndANewLoadForgetsTheOld) {
    view_->load(scripted("https://v.example.com/broken.mp4", MediaScript::failing("The media is damaged")), false);
    run(0.5);
    EXPECT_EQ(heard_, (Lines{"paused", "vast error", "failed unknown The media is damaged"}));

    // A load ended at once by another hears nothing of the first.
    heard_.clear();
    view_->load(scripted("https://v.example.com/a.mp4", fourSeconds()), false);
    view_->reset();
    run(1);
    EXPECT_EQ(heard_, Lines{});
    EXPECT_EQ(view_->player(), nullptr);
    EXPECT_EQ(firstFrameMetrics(), (Lines{"metric stage=video_first_frame outcome=failure",
                                          "metric stage=video_first_frame outcome=cancelled"}));
}

TEST_F(PlayerViewTest, ALoadResetBeforeTheCacheAnswersHearsNothing) {
    auto gate = holdCache();
    view_->load(scripted("https://v.example.com/a.mp4", fourSeconds()), false);
    view_->play();
    view_->reset();
    gate.set_value();
    run(1);
    EXPECT_EQ(heard_, Lines{});
    EXPECT_EQ(view_->player(), nullptr);
    EXPECT_TRUE(factory_->tasks().empty());
}

TEST_F(PlayerViewTest, TheLimitRunsFromTheLoadWhileTheCacheIsStillAnswering) {
    // Never played: an owner that waits for the media before it plays hears the failure all the same.
    auto gate = holdCache();
    view_->load(*URL::parse("https://v.example.com/slow.mp4"), false);
    run(14.9, false);
    EXPECT_EQ(heard_, Lines{});
    view_->play();
    view_->pause();
    run(0.2, false);
    EXPECT_EQ(heard_, (Lines{"vast error", "failed requestTimeout video first frame timeout"}));
    // The load no longer wants the video: the cache never starts its download.
    gate.set_value();
    run(20);
    EXPECT_EQ(heard_.size(), 2u);
    EXPECT_TRUE(factory_->tasks().empty());
}

TEST_F(PlayerViewTest, ACachedFileThatDoesNotDecodeFailsTheLoadAndIsNotFetchedAgain) {
    const URL remote = *URL::parse("https://v.example.com/cached.mp4");
    const URL local = storeInCache(remote);
    ASSERT_TRUE(std::filesystem::exists(local.path()));
    MediaScriptRegistry::shared().setScript(local, MediaScript::failing("The file is damaged"));
    view_->load(remote, false);
    view_->play();
    run(1);
    // Nothing of the load after its failure, not even its player's pause.
    EXPECT_EQ(heard_, (Lines{"paused", "vast error", "failed unknown The file is damaged"}));
    EXPECT_FALSE(std::filesystem::exists(local.path()));
    EXPECT_EQ(firstFrameMetrics(), Lines{"metric stage=video_first_frame outcome=failure"});

    // The next show of the video fails the same way from the cache's memory, with no download.
    heard_.clear();
    view_->load(remote, false);
    view_->play();
    run(1);
    EXPECT_EQ(heard_, (Lines{"vast error", "failed unknown The file is damaged"}));
    EXPECT_EQ(factory_->tasks().size(), 1u);
}

TEST(QORVASTQuartileTrackerTest, EachQuartileComesOnceInOrderAndOnlyForAKnownDuration) {
    QORVASTQuartileTracker tracker;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(tracker.newQuartiles(5, nan).empty());
    EXPECT_TRUE(tracker.newQuartiles(5, std::numeric_limits<double>::infinity()).empty());
    EXPECT_TRUE(tracker.newQuartiles(-1, 10).empty());
    EXPECT_TRUE(tracker.newQuartiles(2.4, 10).empty());
    EXPECT_EQ(tracker.newQuartiles(2.5, 10), std::vector<QORVideoEvent>{QORVideoEvent::firstQuartile});
    EXPECT_EQ(tracker.newQuartiles(8, 10),
              (std::vector<QORVideoEvent>{QORVideoEvent::midpoint, QORVideoEvent::thirdQuartile}));
    EXPECT_TRUE(tracker.newQuartiles(10, 10).empty());
    QORVASTQuartileTracker jump;
    EXPECT_EQ(jump.newQuartiles(20, 10),
              (std::vector<QORVideoEvent>{QORVideoEvent::firstQuartile, QORVideoEvent::midpoint,
                                          QORVideoEvent::thirdQuartile}));
}

}  // namespace
}  // namespace qor
