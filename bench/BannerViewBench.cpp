// The banner content view's layout pass at a new size (metrics, the named constants, the solver) at 320 × 50,
// 300 × 250 and 728 × 90, beside assigning the same frames directly; the pass at an unchanged size; a refresh in
// place (the content view rebound with a cached picture); and the heap an attached image banner keeps, counted by
// the allocations it leaves live.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/banner/QORBannerContentView.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Window.h"
#include "qor/views/ImageRequestPool.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORVideoBackdropView.h"
#include "testing/ImageFixtures.h"
#include "testing/LoopbackServer.h"
#include "testing/RecordingAdReporter.h"

// ---- allocation counting ------------------------------------------------------------------------------------

namespace {
std::atomic<std::int64_t> gBannerLiveBytes{0};

void* bannerCounted(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    gBannerLiveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void bannerReleased(void* p) noexcept {
    if (p == nullptr) return;
    gBannerLiveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void* bannerAligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    return bannerCounted(std::aligned_alloc(align, (size + align - 1) / align * align));
}
}  // namespace

void* operator new(std::size_t size) { return bannerCounted(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](std::size_t size) { return bannerCounted(std::malloc(size == 0 ? 1 : size)); }
void* operator new(std::size_t size, std::align_val_t alignment) { return bannerAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return bannerAligned(size, alignment); }
void operator delete(void* p) noexcept { bannerReleased(p); }
void operator delete[](void* p) noexcept { bannerReleased(p); }
void operator delete(void* p, std::size_t) noexcept { bannerReleased(p); }
void operator delete[](void* p, std::size_t) noexcept { bannerReleased(p); }
void operator delete(void* p, std::align_val_t) noexcept { bannerReleased(p); }
void operator delete[](void* p, std::align_val_t) noexcept { bannerReleased(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { bannerReleased(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { bannerReleased(p); }

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ui::Rect;
using platform::ui::View;

const Rect kSizes[] = {Rect{0, 0, 320, 50}, Rect{0, 0, 300, 250}, Rect{0, 0, 728, 90}};

testkit::LoopbackServer& pictureServer() {
    static testkit::LoopbackServer* server = [] {
        auto* s = new testkit::LoopbackServer();
        const auto bytes = testkit::ImageFixtures::png(testkit::ImageFixtures::photoLike(600, 400));
        const std::string picture(bytes.begin(), bytes.end());
        s->routePrefix("GET", "/img/", [picture](const testkit::LoopbackServer::Request&) {
            return testkit::LoopbackServer::Response{.body = picture, .contentType = "image/png"};
        });
        s->start();
        return s;
    }();
    return *server;
}

QORBannerDisplayModel benchModel(const std::string& id, const std::string& image) {
    const QORBannerAdLoadRequest request{
        .mediaSiteId = "ms", .tagId = "tag", .bannerSize = QORBannerSize::banner320x50};
    return *QORBannerDisplayModelMapper::map(
        Bid::make({.id = id, .title = "Banner " + id, .desc = "A banner", .images = std::vector<std::string>{image}}),
        "r", "t", request, QORBannerRefreshPolicy(false, 30, 5, std::nullopt), std::nullopt);
}

// A content view bound to a banner without a picture, so layout is all that runs.
std::shared_ptr<QORBannerContentView> boundContent() {
    auto model = benchModel("layout", "https://c.example.com/x.jpg");
    model.bannerData.imageURL.clear();
    model.rawBid.mutate().images.reset();
    auto content = std::make_shared<QORBannerContentView>(kSizes[0]);
    content->bind(model);
    content->layoutIfNeeded();
    return content;
}

void BM_BannerContentLayoutNewSize(benchmark::State& state) {
    const auto content = boundContent();
    std::size_t i = 0;
    for (auto _ : state) {
        content->setFrame(kSizes[++i % 3]);
        content->layoutIfNeeded();
    }
}
BENCHMARK(BM_BannerContentLayoutNewSize)->UseRealTime();

// The frames the pass above ends with, assigned directly to the same views.
void BM_BannerContentDirectFrames(benchmark::State& state) {
    const auto content = boundContent();
    std::vector<std::vector<std::pair<View*, Rect>>> frames;
    for (const Rect& size : kSizes) {
        content->setFrame(size);
        content->layoutIfNeeded();
        std::vector<std::pair<View*, Rect>> placed;
        std::vector<View*> stack{content.get()};
        while (!stack.empty()) {
            View* view = stack.back();
            stack.pop_back();
            for (const auto& sub : view->subviews()) {
                placed.emplace_back(sub.get(), sub->frame());
                stack.push_back(sub.get());
            }
        }
        frames.push_back(std::move(placed));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        for (const auto& [view, frame] : frames[++i % 3]) view->setFrame(frame);
    }
}
BENCHMARK(BM_BannerContentDirectFrames)->UseRealTime();

void BM_BannerContentLayoutUnchangedSize(benchmark::State& state) {
    const auto content = boundContent();
    for (auto _ : state) content->applyLayoutMetrics();
}
BENCHMARK(BM_BannerContentLayoutUnchangedSize)->UseRealTime();

// A refresh rebinds the content view in place; its picture is in the memory cache by then.
void BM_BannerRefreshInPlaceCachedImage(benchmark::State& state) {
    const std::string image = pictureServer().baseUrl() + "/img/refresh.png";
    auto content = std::make_shared<QORBannerContentView>(kSizes[0]);
    bool ready = false;
    content->onMediaReadyForExposure = [&] { ready = true; };
    const auto first = benchModel("r1", image);
    const auto second = benchModel("r2", image);
    content->bind(first);
    MainLoop::shared().runUntil([&] { return ready; }, 20);
    double cpu = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const double start = bench::cpuMicros(CLOCK_THREAD_CPUTIME_ID);
        content->bind(++i % 2 ? second : first);
        cpu += bench::cpuMicros(CLOCK_THREAD_CPUTIME_ID) - start;
    }
    state.counters["cpu_us"] = cpu / static_cast<double>(state.iterations());
    content->dispose();
}
BENCHMARK(BM_BannerRefreshInPlaceCachedImage)->UseRealTime();

std::size_t bannerPixelBytes(const std::shared_ptr<const platform::ui::Image>& image) {
    return image ? image->rgba().capacity() : 0;
}

// What one attached image banner keeps on the heap once its picture and both blurred backdrops are shown.
// Argument 0: the picture is in the image caches already (another banner of the same ad showed it), so what is
// counted is the banner's own; 1: the caches start empty, so the downloaded bytes and decoded picture they keep
// count too. blurred_kb: the two blurred copies of the picture (the backdrop's and the media area's), part of
// kept_kb, except the backdrop's when the caches held the picture already: the decoded-image cache keeps that one
// beside the picture. picture_kb: the decoded picture shown, which the decoded-image cache shares (part of kept_kb
// only when the caches start empty).
void BM_BannerAttachedHeap(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    const std::string image = pictureServer().baseUrl() + "/img/heap.png";
    auto window = platform::ui::Window::make(Rect{0, 0, 375, 812});
    window->makeKeyAndVisible();
    auto slot = std::make_shared<View>(Rect{0, 100, 375, 300});
    window->addSubview(slot);
    auto reporter = std::make_shared<testkit::RecordingAdReporter>();
    const auto model = benchModel("heap", image);
    double kept = 0;
    double blurred = 0;
    double picture = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            QORAdImageView::removeCachedImages();
            ImageRequestPool::shared().removeCachedData();
            state.ResumeTiming();
        }
        const std::int64_t before = gBannerLiveBytes.load();
        auto view = std::make_shared<QORBannerAdView>();
        view->bind(model,
                   std::make_shared<QORBannerEventBridge>(reporter, QORRequestContext::make(QORErrorModule::sdk, "b")),
                   QORAdActionHandler::makeForShownAd(), QORBannerAdView::defaultExposureConfig);
        view->attach(slot);
        window->layoutIfNeeded();
        MainLoop::shared().runUntil(
            [&] {
                return view->mediaReadyForExposure() && view->contentView().blurBackgroundView().image() &&
                       view->materialBackdropView().imageView().alpha() > 0.9;
            },
            20);
        MainLoop::shared().drain();
        kept = static_cast<double>(gBannerLiveBytes.load() - before);
        blurred = static_cast<double>(bannerPixelBytes(view->contentView().blurBackgroundView().image()) +
                                      bannerPixelBytes(view->materialBackdropView().imageView().image()));
        picture = static_cast<double>(bannerPixelBytes(view->contentView().imageView().image()));
        state.PauseTiming();
        view->destroy();
        view.reset();
        MainLoop::shared().drain();
        state.ResumeTiming();
    }
    state.counters["kept_kb"] = kept / 1024;
    state.counters["blurred_kb"] = blurred / 1024;
    state.counters["picture_kb"] = picture / 1024;
}
BENCHMARK(BM_BannerAttachedHeap)->Arg(0)->Arg(1)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return qor::bench::runWithRatios(
        argc, argv, {{"BM_BannerContentLayoutNewSize/real_time", "BM_BannerContentDirectFrames/real_time"}});
}
