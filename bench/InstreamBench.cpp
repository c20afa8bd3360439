// In-stream video: one content report against a schedule of 50 breaks, a two-pod break through the content-video
// controller (the pod ads' events delivered at once, so no player time is counted), and one swipe of the
// immersive pager (tear-down, render and prefetch bookkeeping).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/formats/instream/QORContentVideoAdController.h"
#include "qor/formats/instream/QORContentVideoAdScheduler.h"
#include "qor/formats/instream/QORImmersiveVideoController.h"
#include "qor/formats/instream/QORImmersiveVideoView.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Window.h"
#include "qor/video/QORVideoAdViewDelegate.h"
#include "qor/video/QORVideoDisplayModelMapper.h"
#include "qor/views/QORVideoAdView.h"

namespace {

using namespace qor;

// The id goes into both the bid and the video URL, so ads made with different ids are distinct.
// The mapped result is dereferenced unchecked, which relies on this fixed bid being mappable. The
// size is set after mapping, giving a portrait 1080 × 1920 video.
QORVideoAdData instreamBenchVideo(const std::string& bidId) {
    const Bid bid = Bid::make({.id = bidId,
                               .impid = "imp",
                               .title = "t",
                               .desc = "d",
                               .video = VideoAsset{.url = "https://v.example.com/" + bidId + ".mp4"}});
    auto ad = *QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::nullopt);
    ad.videoAsset.width = 1080;
    ad.videoAsset.height = 1920;
    return ad;
}

// Per report: content playing forward over 48 mid-rolls, each break ended at once.
void BM_SdkContentPlaybackReport(benchmark::State& state) {
    std::vector<QORContentVideoAdBreak> breaks;
    breaks.emplace_back("pre", QORContentVideoAdBreakPosition::preRoll(), instreamBenchVideo("pre"));
    // Mid-rolls sit at 10, 20 and so on up to 480 seconds; with the pre-roll and post-roll that
    // makes 50 breaks.
    for (int i = 1; i <= 48; ++i) {
        breaks.emplace_back("m" + std::to_string(i), QORContentVideoAdBreakPosition::midRoll(i * 10.0),
                            instreamBenchVideo("m" + std::to_string(i)));
    }
    breaks.emplace_back("post", QORContentVideoAdBreakPosition::postRoll(), instreamBenchVideo("post"));
    // An untouched copy is kept because the loop uses up breaks. Assigning it back restores the
    // whole schedule without building it again.
    const auto fresh = *QORContentVideoAdScheduler::make(breaks);
    auto scheduler = fresh;
    double t = 0;
    for (auto _ : state) {
        const auto due = scheduler.updateContentPlayback(QORContentPlaybackState::playing, t);
        // Completing the break straight away lets the next report go on with the content instead
        // of waiting for an ad to finish.
        if (due) scheduler.markAdCompleted(due->id());
        benchmark::DoNotOptimize(due);
        // Mid-rolls are 10 seconds apart, so 40 reports separate one from the next. A quarter is
        // exact in binary, so t gathers no rounding error.
        t += 0.25;
        // The last mid-roll is at 480, so by 500 the playhead has passed them all. One round is
        // 2001 reports, from 0 to 500 inclusive, and the reset is kept out of the measured time.
        if (t > 500) {
            state.PauseTiming();
            scheduler = fresh;
            t = 0;
            state.ResumeTiming();
        }
    }
    // The flags multiply 1 by the iteration count, divide by the elapsed time and invert the
    // result, which leaves seconds per report. For example, 1000 reports in 1 ms give 0.000001.
    state.counters["per_report"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SdkContentPlaybackReport);

// Stands in for the app's player without playing anything. Pausing and resuming raise the same
// counter, so a break that does both once adds two.
struct InstreamBenchPlayer final : QORContentVideoPlaybackControlling {
    int pauses = 0;
    void pauseContentForAd() override { ++pauses; }
    void resumeContentAfterAd() override { ++pauses; }
};

// A pre-roll pod of two, from the due report to the resumed content.
void BM_SdkTwoPodBreak(benchmark::State& state) {
    // Binds the main loop to the benchmark's thread before any views or controllers exist, so the
    // drain calls below run here.
    platform::MainLoop::shared().adoptCurrentThread();
    auto window = platform::ui::Window::make(platform::ui::Rect{0, 0, 375, 812});
    auto container = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 375, 211});
    window->addSubview(container);
    auto player = std::make_shared<InstreamBenchPlayer>();
    const auto sdk = QORSdk::make();
    std::vector<QORContentVideoPodAd> pod;
    pod.emplace_back("a", 1, instreamBenchVideo("a"));
    pod.emplace_back("b", 2, instreamBenchVideo("b"));
    const auto adBreak = *QORContentVideoAdBreak::make("pre", QORContentVideoAdBreakPosition::preRoll(), pod);
    for (auto _ : state) {
        // Each iteration gets its own controller, so the pre-roll has not been played yet;
        // building the controller is part of the measured time.
        auto controller = *QORContentVideoAdController::make({adBreak}, container, player, nullptr,
                                                             QORVideoAdView::initialExposureConfig, sdk);
        // The benchmark takes the ad view's place and sends the start and complete events through
        // this delegate itself.
        const auto events = controller->videoAdViewDelegate();
        controller->updateContentPlayback(QORContentPlaybackState::playing, 0);
        for (const auto& ad : adBreak.podAds()) {
            events->videoAdViewDidStart(ad.videoData);
            events->videoAdViewDidComplete(ad.videoData);
            // Runs whatever the completion queued before the next ad's events are sent, and counts
            // that work in the time.
            platform::MainLoop::shared().drain();
        }
        benchmark::DoNotOptimize(controller->adState());
        // Tear-down and the work it queues are finished off the clock, so nothing left over runs
        // inside the next iteration.
        state.PauseTiming();
        controller->release();
        controller.reset();
        platform::MainLoop::shared().drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SdkTwoPodBreak)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One swipe back and forth between two pages of a pager of five, visible, so neighbours are prefetched.
void BM_SdkImmersiveSwipe(benchmark::State& state) {
    platform::MainLoop::shared().adoptCurrentThread();
    auto window = platform::ui::Window::make(platform::ui::Rect{0, 0, 390, 844});
    auto pager = std::make_shared<QORImmersiveVideoView>(platform::ui::Rect{0, 0, 390, 844});
    window->addSubview(pager);
    std::vector<QORImmersiveVideoItem> items;
    for (int i = 0; i < 5; ++i)
        items.emplace_back("item-" + std::to_string(i), instreamBenchVideo("i" + std::to_string(i)), false);
    auto controller = *QORImmersiveVideoController::make(items, pager, nullptr, QORVideoAdView::initialExposureConfig,
                                                         QORSdk::make());
    // Starts on the middle page of five. Swiping on and back moves between pages 2 and 3, which
    // both have a neighbour on each side, so neither end of the pager is reached.
    controller->start(2);
    bool forward = true;
    for (auto _ : state) {
        if (forward) {
            pager->onSwipeToNext();
        } else {
            pager->onSwipeToPrevious();
        }
        forward = !forward;
        // Only the swipe call itself is timed. Queued work is run between swipes so that it
        // doesn't pile up over the iterations.
        state.PauseTiming();
        platform::MainLoop::shared().drain();
        state.ResumeTiming();
    }
    controller->release();
    platform::MainLoop::shared().drain();
}
BENCHMARK(BM_SdkImmersiveSwipe)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The plain benchmark main is enough here, as these benchmarks have no bare counterparts to form
// ratios with.
BENCHMARK_MAIN();
