// Video ads: one mark of the playback state machine, binding a video ad view (its player asking the video
// cache) and laying it out the first time, and the decoder: a local 720p clip's first frame after play, a snapshot
// frame of a playing layer a little after the last, and one at a position jumped to, each beside a bare GStreamer
// pipeline doing the same work (bare_ms); and an uncached clip served at a phone's rate, played as it arrives,
// beside a bare pipeline playing the same URL.
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "qor/platform/media/Player.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/media/PlayerLayer.h"
#include "qor/platform/media/VideoDecoder.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Uuid.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/video/QORVideoDisplayModelMapper.h"
#include "qor/video/QORVideoEventBridge.h"
#include "qor/video/QORVideoPlaybackStateMachine.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORVideoAdView.h"
#include "testing/EmbeddedAdService.h"
#include "testing/LoopbackServer.h"
#include "testing/RecordingAdReporter.h"
#include "testing/TestClips.h"

namespace {

using namespace qor;
namespace fs = std::filesystem;

// One playback's marks, per mark.
void BM_SdkPlaybackMark(benchmark::State& state) {
    const QORVideoPlaybackSession session{.sessionId = "s", .bidId = "b1"};
    constexpr int kMarks = 6;
    for (auto _ : state) {
        QORVideoPlaybackStateMachine machine(session);
        benchmark::DoNotOptimize(machine.markPrepared());
        benchmark::DoNotOptimize(machine.markReady());
        benchmark::DoNotOptimize(machine.markPlaying());
        benchmark::DoNotOptimize(machine.markPaused());
        benchmark::DoNotOptimize(machine.markPlaying());
        benchmark::DoNotOptimize(machine.markCompleted());
    }
    // Seconds per mark.
    state.counters["per_mark"] =
        benchmark::Counter(kMarks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SdkPlaybackMark);

// Binding a fresh view (its player asks the cache, which downloads the video once), then its first layout;
// recycling is not timed.
void BM_SdkVideoAdViewBindAndFirstLayout(benchmark::State& state) {
    platform::MainLoop::shared().adoptCurrentThread();
    testkit::EmbeddedAdService service;
    service.start();
    const fs::path root = fs::temp_directory_path() / ("qor-bench-video-" + platform::Uuid::random().lowerString());
    QORVideoDiskCacheConfiguration configuration;
    configuration.directoryURL = root / "cache";
    const auto cache = QORVideoDiskCache::make(configuration);
    const std::string url = service.mediaUrl("v/view.mp4", 65'536);
    const Bid bid = Bid::make({.id = "v1",
                               .impid = "imp-v",
                               .title = "Trail shoes",
                               .desc = "Light and quick",
                               .video = VideoAsset{.url = url}});
    const QORVideoAdData ad = *QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::nullopt);
    const auto bridge = std::make_shared<QORVideoEventBridge>(
        std::make_shared<testkit::RecordingVideoReporter>(), QORRequestContext::make(QORErrorModule::sdk, "bench"),
        std::weak_ptr<QORVideoAdViewDelegate>{}, QORAdType::video);
    for (auto _ : state) {
        auto view = std::make_shared<QORVideoAdView>(platform::ui::Rect{0, 0, 375, 300});
        view->playerView().setVideoCache(cache);
        view->bind(ad, bridge, std::nullopt, QORVideoAdView::initialExposureConfig);
        view->layoutIfNeeded();
        state.PauseTiming();
        view->prepareForReuse();
        view.reset();
        platform::MainLoop::shared().drain();
        state.ResumeTiming();
    }
    cache->stateQueue()->sync([] {});
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_SdkVideoAdViewBindAndFirstLayout)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- the decoder -------------------------------------------------------------------------------------------

using Wall = std::chrono::steady_clock;

double msSince(Wall::time_point start) {
    return std::chrono::duration<double, std::milli>(Wall::now() - start).count();
}

// The decoder's work done by hand: filesrc ! qtdemux ! avdec_h264 (slice threads) ! videoconvert ! appsink (RGBA),
// paused and moved by exact seeks, or playing without a clock and taken from frame by frame.
class BarePipeline {
public:
    explicit BarePipeline(const fs::path& file, bool playing = false) {
        gst_init(nullptr, nullptr);
        const std::string description =
            "filesrc location=\"" + file.string() +
            "\" ! qtdemux ! avdec_h264 thread-type=slice ! videoconvert ! appsink name=sink "
            "caps=video/x-raw,format=RGBA sync=false max-buffers=1";
        pipeline_ = gst_parse_launch(description.c_str(), nullptr);
        sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        gst_element_set_state(pipeline_, GST_STATE_PAUSED);
        gst_element_get_state(pipeline_, nullptr, nullptr, GST_CLOCK_TIME_NONE);
        if (playing) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~BarePipeline() {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(sink_);
        gst_object_unref(pipeline_);
    }
    BarePipeline(const BarePipeline&) = delete;
    BarePipeline& operator=(const BarePipeline&) = delete;

    // Paused: the frame at `nanos` after an exact seek, copied out as the decoder copies it; its first byte.
    std::uint8_t frameAt(gint64 nanos) {
        gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), nanos);
        gst_element_get_state(pipeline_, nullptr, nullptr, GST_CLOCK_TIME_NONE);
        return prerolled();
    }
    std::uint8_t prerolled() { return copied(gst_app_sink_pull_preroll(GST_APP_SINK(sink_))); }

    // Playing: frames taken until the one that ends after `nanos` (stream time), which is copied out.
    std::uint8_t forwardTo(gint64 nanos) {
        while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink_))) {
            const GstBuffer* buffer = gst_sample_get_buffer(sample);
            const auto start = static_cast<gint64>(
                gst_segment_to_stream_time(gst_sample_get_segment(sample), GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)));
            if (start + static_cast<gint64>(GST_BUFFER_DURATION(buffer)) > nanos) return copied(sample);
            gst_sample_unref(sample);
        }
        return 0;
    }
    // Playing: back to the start by an exact seek, the first frame taken.
    void rewind() {
        gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
        forwardTo(0);
    }

private:
    static std::uint8_t copied(GstSample* sample) {
        std::uint8_t first = 0;
        GstVideoInfo info;
        if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            GstVideoFrame frame;
            if (gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
                std::vector<std::uint8_t> copy(static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)) *
                                               GST_VIDEO_FRAME_HEIGHT(&frame));
                std::memcpy(copy.data(), GST_VIDEO_FRAME_PLANE_DATA(&frame, 0), copy.size());
                first = copy[0];
                gst_video_frame_unmap(&frame);
            }
        }
        if (sample) gst_sample_unref(sample);
        return first;
    }

    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
};

// Wall ms from play of a fresh player with a fresh item of a local 720p clip (the item loads on play's thread
// on the manual clock) until the layer has the decoded first frame to draw.
void BM_SdkVideoFirstFrameAfterPlay(benchmark::State& state) {
    platform::MainLoop::shared().adoptCurrentThread();
    auto clock = std::make_shared<platform::ManualClock>(platform::Clock::current()->now(),
                                                         platform::Clock::current()->uptimeNanos());
    platform::ScopedClock scoped(clock);
    const fs::path file = testkit::testClipPath("clip-720p.mp4");
    const auto url = *platform::URL::parse("file://" + file.string());
    double sdkMs = 0, bareMs = 0;
    for (auto _ : state) {
        auto layer = std::make_shared<platform::media::PlayerLayer>();
        const auto start = Wall::now();
        auto player = platform::media::Player::make(platform::media::PlayerItem::make(url));
        layer->setPlayer(player);
        player->play();
        platform::MainLoop::shared().runUntil([&] { return layer->isReadyForDisplay(); }, 10);
        auto frame = layer->presentedContents();
        sdkMs += msSince(start);
        if (!frame) state.SkipWithError("no first frame");
        benchmark::DoNotOptimize(frame);
        layer->setPlayer(nullptr);

        const auto bareStart = Wall::now();
        {
            BarePipeline bare(file);
            benchmark::DoNotOptimize(bare.prerolled());
            bareMs += msSince(bareStart);
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sdk_ms"] = sdkMs / n;
    state.counters["bare_ms"] = bareMs / n;
}
BENCHMARK(BM_SdkVideoFirstFrameAfterPlay)->UseRealTime()->Unit(benchmark::kMillisecond);

// The decoder's frame at `at`, then the bare pipeline's same work, each timed and added to its sum.
template <class BareWork>
void timeFrame(benchmark::State& state, platform::media::VideoDecoder& decoder, double at, BareWork&& bareWork,
               double& sdkMs, double& bareMs) {
    const auto start = Wall::now();
    auto frame = decoder.frameAt(at);
    sdkMs += msSince(start);
    if (!frame) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(frame);
    const auto bareStart = Wall::now();
    benchmark::DoNotOptimize(bareWork());
    bareMs += msSince(bareStart);
}

// One snapshot frame of a playing layer: the decoder of the 720p clip asked for the time one step (the argument,
// in ms) after the last, as a layer drawn while its player plays asks; beside it a bare pipeline playing without a
// clock takes the same frames (converting the ones it passes over, which the decoder does not). At the clip's end
// both go back to the start, untimed.
void BM_SdkVideoSnapshotFrame(benchmark::State& state) {
    const fs::path file = testkit::testClipPath("clip-720p.mp4");
    auto decoder = platform::media::VideoDecoder::openFile(file);
    if (!decoder) {
        state.SkipWithError("the clip does not open");
        return;
    }
    BarePipeline bare(file, true);
    const double step = static_cast<double>(state.range(0)) / 1000, end = (*decoder)->durationSeconds();
    double at = 0, sdkMs = 0, bareMs = 0;
    for (auto _ : state) {
        at += step;
        if (at >= end) {
            state.PauseTiming();
            at = 0;
            benchmark::DoNotOptimize((*decoder)->frameAt(at));
            bare.rewind();
            state.ResumeTiming();
            at = step;
        }
        timeFrame(
            state, **decoder, at, [&] { return bare.forwardTo(static_cast<gint64>(at * GST_SECOND)); }, sdkMs, bareMs);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sdk_ms"] = sdkMs / n;
    state.counters["bare_ms"] = bareMs / n;
}
// A frame (1/30 s), a few frames (0.1 s) and the farthest the decoder decodes on for (0.5 s).
BENCHMARK(BM_SdkVideoSnapshotFrame)->Arg(33)->Arg(100)->Arg(500)->UseRealTime()->Unit(benchmark::kMillisecond);

// One snapshot frame at a position jumped to: the decoder of the 720p clip moved back and forth across it, each
// time by an exact seek decoding from the key frame before the time, beside a bare pipeline seeking the same.
void BM_SdkVideoSnapshotFrameAfterSeek(benchmark::State& state) {
    const fs::path file = testkit::testClipPath("clip-720p.mp4");
    auto decoder = platform::media::VideoDecoder::openFile(file);
    if (!decoder) {
        state.SkipWithError("the clip does not open");
        return;
    }
    BarePipeline bare(file);
    // Each more than the decoder decodes on for from the one before, or behind it.
    const double positions[] = {0.3, 1.1, 0.7, 1.8, 0.1, 1.3};
    std::size_t next = 0;
    double sdkMs = 0, bareMs = 0;
    for (auto _ : state) {
        const double at = positions[next++ % std::size(positions)];
        timeFrame(
            state, **decoder, at, [&] { return bare.frameAt(static_cast<gint64>(at * GST_SECOND)); }, sdkMs, bareMs);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sdk_ms"] = sdkMs / n;
    state.counters["bare_ms"] = bareMs / n;
}
BENCHMARK(BM_SdkVideoSnapshotFrameAfterSeek)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- an uncached video, played as it arrives ---------------------------------------------------------------

// A 720p clip of about `mebibytes` MiB (noise, which does not compress, as MPEG-4 part 2, its index first), made
// into `folder`.
fs::path largeClip(int mebibytes, const fs::path& folder) {
    gst_init(nullptr, nullptr);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path file = folder / "large.mp4";
    constexpr int kBitsPerSecond = 16'000'000;
    // Noise frames come out near 270 KB each whatever the bitrate asked.
    const int frames = mebibytes * 1024 * 1024 / 270'000 + 1;
    const std::string description =
        "videotestsrc num-buffers=" + std::to_string(frames) +
        " pattern=snow ! video/x-raw,width=1280,height=720,framerate=25/1 ! avenc_mpeg4 bitrate=" +
        std::to_string(kBitsPerSecond) + " ! mp4mux faststart=true ! filesink location=\"" + file.string() + "\"";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline) return {};
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool done = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return done ? file : fs::path{};
}

// Wall ms from a player view's load and play of a clip of the argument's MiB, not in the cache, served over
// loopback at 2 MiB/s, until its layer has the first frame to draw; beside it (bare_ms) souphttpsrc ! qtdemux !
// decoder ! videoconvert ! appsink prerolling the same URL. first_frame_ratio is the SDK's over the bare
// pipeline's; gets_per_show counts the SDK's requests per show.
void BM_SdkVideoUncachedFirstFrame(benchmark::State& state) {
    platform::MainLoop::shared().adoptCurrentThread();
    const fs::path clipFolder =
        fs::temp_directory_path() / ("qor-bench-clip-" + platform::Uuid::random().lowerString());
    std::string body;
    {
        std::ifstream in(largeClip(static_cast<int>(state.range(0)), clipFolder), std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::error_code ignored;
        fs::remove_all(clipFolder, ignored);
    }
    if (body.empty()) {
        state.SkipWithError("the clip could not be made");
        return;
    }
    testkit::LoopbackServer server;
    std::atomic<int> sdkGets = 0;
    server.routePrefix("GET", "/", [&](const testkit::LoopbackServer::Request& request) {
        if (request.path.starts_with("/sdk/")) ++sdkGets;
        // 64 KiB every 1/32 s: 2 MiB/s.
        return testkit::LoopbackServer::Response{
            .body = body, .contentType = "video/mp4", .paceBytes = 64 * 1024, .paceSeconds = 1.0 / 32};
    });
    server.start();
    double sdkMs = 0, bareMs = 0;
    int shows = 0;
    for (auto _ : state) {
        const fs::path root = fs::temp_directory_path() / ("qor-bench-video-" + platform::Uuid::random().lowerString());
        QORVideoDiskCacheConfiguration configuration;
        configuration.directoryURL = root / "cache";
        configuration.minimumFreeDiskBytes = 0;
        const auto cache = QORVideoDiskCache::make(configuration);
        const auto url = *platform::URL::parse(server.baseUrl() + "/sdk/" + std::to_string(shows) + ".mp4");
        {
            auto view = std::make_shared<QORVideoPlayerView>();
            view->setVideoCache(cache);
            auto& layer = static_cast<platform::media::PlayerLayer&>(view->layer());
            bool failed = false;
            view->onFailed = [&](const QORError&) { failed = true; };
            const auto start = Wall::now();
            view->load(url, true);
            view->play();
            platform::MainLoop::shared().runUntil([&] { return failed || layer.isReadyForDisplay(); }, 30);
            sdkMs += msSince(start);
            if (!layer.isReadyForDisplay()) state.SkipWithError("no first frame");
        }
        ++shows;
        cache->stateQueue()->sync([] {});
        std::error_code ignored;
        fs::remove_all(root, ignored);

        const std::string description = "souphttpsrc location=" + server.baseUrl() + "/bare/" + std::to_string(shows) +
                                        ".mp4 ! qtdemux ! avdec_mpeg4 ! videoconvert ! appsink name=sink "
                                        "caps=video/x-raw,format=RGBA sync=false max-buffers=1";
        const auto bareStart = Wall::now();
        GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        const bool prerolled =
            gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
        bareMs += msSince(bareStart);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        if (!prerolled) state.SkipWithError("the bare pipeline did not preroll");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sdk_ms"] = sdkMs / n;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["first_frame_ratio"] = bareMs > 0 ? sdkMs / bareMs : 0;
    state.counters["gets_per_show"] = shows > 0 ? static_cast<double>(sdkGets.load()) / shows : 0;
    state.counters["clip_mib"] = static_cast<double>(body.size()) / (1024 * 1024);
}
BENCHMARK(BM_SdkVideoUncachedFirstFrame)->Arg(20)->Arg(40)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
