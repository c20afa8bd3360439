// Video ads: one mark of the playback state machine, and binding a video ad view (its player asking the video
// cache) and laying it out the first time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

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
#include "testing/RecordingAdReporter.h"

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
    const Bid bid = Bid::make({.id = "v1", .impid = "imp-v", .title = "Trail shoes", .desc = "Light and quick",
                               .video = VideoAsset{.url = url}});
    const QORVideoAdData ad = *QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::nullopt);
    const auto bridge = std::make_shared<QORVideoEventBridge>(std::make_shared<testkit::RecordingVideoReporter>(),
                                                              QORRequestContext::make(QORErrorModule::sdk, "bench"),
                                                              std::weak_ptr<QORVideoAdViewDelegate>{},
                                                              QORAdType::video);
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

}  // namespace

BENCHMARK_MAIN();
