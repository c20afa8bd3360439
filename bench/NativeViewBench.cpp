// The SDK-rendered native view: binding an ad and its first layout pass, in the standard layout, the compact
// layout (200 points) and the styled double-image layout, each beside assigning the frames that pass produced to
// the same number of plain views directly. The pictures are in the memory cache, as for an ad whose picture was
// loaded before (the feed's usual case), so binding and layout are all that run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/View.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORVideoBackdropView.h"
#include "testing/ImageFixtures.h"
#include "testing/LoopbackServer.h"
#include "testing/RecordingAdReporter.h"

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ui::Rect;
using platform::ui::View;

enum NativeBenchLayout { kStandard = 0, kCompact = 1, kStyled = 2 };

const Rect kFrames[] = {Rect{0, 0, 375, 320}, Rect{0, 0, 375, 200}, Rect{0, 0, 375, 218}};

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

QORAdDisplayModel benchModel(int layout) {
    const std::string base = pictureServer().baseUrl();
    Bid bid{
        .id = "bench", .title = "推荐内容 Fresh coffee, roasted this morning", .desc = "Delivered in twenty minutes"};
    bid.images = layout == kStyled ? std::vector<std::string>{base + "/img/s0.png", base + "/img/s1.png"}
                                   : std::vector<std::string>{base + "/img/main.png"};
    RespApp app;
    app.name = "Example App";
    app.developer = "Example Studio";
    app.privacyPolicy = "https://example.com/privacy";
    bid.app = app;
    QORAdDisplayModel model = QORDisplayModelMapper::map(bid, std::nullopt);
    if (layout == kStyled) {
        QORAdLoadDecision decision;
        decision.displayStyle = QORSDKDisplayStyle::doubleImage;
        model.strategyDecision = decision;
    }
    return model;
}

std::shared_ptr<QORAdEventBridge> benchBridge() {
    static const auto reporter = std::make_shared<testkit::RecordingAdReporter>();
    return std::make_shared<QORAdEventBridge>(reporter, QORRequestContext::make(QORErrorModule::sdk, "bench"));
}

// A view of the layout's frame, the compact one limited in height as a feed cell limits it.
std::shared_ptr<QORNativeAdView> unboundView(int layout) {
    auto view = std::make_shared<QORNativeAdView>(kFrames[layout]);
    if (layout == kCompact) view->setMaximumHeight(200);
    return view;
}

std::shared_ptr<QORNativeAdView> boundView(int layout, const QORAdDisplayModel& model) {
    auto view = unboundView(layout);
    view->bind(model, benchBridge(), QORAdActionHandler::makeForShownAd(), QORNativeAdView::initialExposureConfig);
    view->layoutIfNeeded();
    return view;
}

// Loads the layout's pictures once, so that every timed binding finds them in the memory cache.
void warmPictures(int layout, const QORAdDisplayModel& model) {
    auto view = boundView(layout, model);
    MainLoop::shared().runUntil(
        [&] {
            view->layoutIfNeeded();
            return view->isMediaReadyForExposure();
        },
        20);
    view->prepareForReuse();
    MainLoop::shared().drain();
}

void BM_NativeViewBindAndFirstLayout(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    const auto model = benchModel(layout);
    warmPictures(layout, model);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = unboundView(layout);
        auto bridge = benchBridge();
        state.ResumeTiming();
        view->bind(model, std::move(bridge), QORAdActionHandler::makeForShownAd(),
                   QORNativeAdView::initialExposureConfig);
        view->layoutIfNeeded();
        benchmark::DoNotOptimize(view->titleLabel().frame());
        state.PauseTiming();
        if (!view->isMediaReadyForExposure()) state.SkipWithError("the picture was not taken from the cache");
        view->prepareForReuse();
        view.reset();
        MainLoop::shared().drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NativeViewBindAndFirstLayout)->Arg(kStandard)->Arg(kCompact)->Arg(kStyled)->UseRealTime();

// A bind until the ad shows all it will show (its blurred backdrop included), in CPU: main_cpu_us is the main
// thread's over the bind, process_cpu_us that plus every other thread's over the whole loop, so that work the
// bind hands to queues counts wherever it lands.
void BM_NativeViewBind(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    const auto model = benchModel(layout);
    warmPictures(layout, model);
    double mainCpu = 0;
    const double processStart = bench::cpuMicros(CLOCK_PROCESS_CPUTIME_ID);
    const double mainStart = bench::cpuMicros(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = unboundView(layout);
        auto bridge = benchBridge();
        state.ResumeTiming();
        const double bindStart = bench::cpuMicros(CLOCK_THREAD_CPUTIME_ID);
        view->bind(model, std::move(bridge), QORAdActionHandler::makeForShownAd(),
                   QORNativeAdView::initialExposureConfig);
        view->layoutIfNeeded();
        const auto& backdrop = view->materialBackdropView().imageView();
        if (backdrop.alpha() == 0) MainLoop::shared().runUntil([&] { return backdrop.alpha() > 0; }, 20);
        mainCpu += bench::cpuMicros(CLOCK_THREAD_CPUTIME_ID) - bindStart;
        state.PauseTiming();
        if (!view->isMediaReadyForExposure()) state.SkipWithError("the picture was not taken from the cache");
        if (backdrop.alpha() == 0) state.SkipWithError("the backdrop was not shown");
        view->prepareForReuse();
        view.reset();
        MainLoop::shared().drain();
        state.ResumeTiming();
    }
    const double otherThreadsCpu = (bench::cpuMicros(CLOCK_PROCESS_CPUTIME_ID) - processStart) -
                                   (bench::cpuMicros(CLOCK_THREAD_CPUTIME_ID) - mainStart);
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["main_cpu_us"] = mainCpu / iterations;
    state.counters["process_cpu_us"] = (mainCpu + otherThreadsCpu) / iterations;
}
BENCHMARK(BM_NativeViewBind)->Arg(kStandard)->Arg(kCompact)->UseRealTime();

// The frames the bound view's layout produced, assigned to as many plain views.
void BM_NativeViewDirectFrames(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    const auto model = benchModel(layout);
    warmPictures(layout, model);
    const auto solved = boundView(layout, model);
    std::vector<Rect> frames;
    std::vector<View*> stack{solved.get()};
    while (!stack.empty()) {
        View* view = stack.back();
        stack.pop_back();
        for (const auto& sub : view->subviews()) {
            frames.push_back(sub->frame());
            stack.push_back(sub.get());
        }
    }
    solved->prepareForReuse();
    for (auto _ : state) {
        state.PauseTiming();
        auto root = View::make(kFrames[layout]);
        std::vector<std::shared_ptr<View>> views;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            views.push_back(View::make());
            root->addSubview(views.back());
        }
        state.ResumeTiming();
        for (std::size_t i = 0; i < views.size(); ++i) views[i]->setFrame(frames[i]);
        root->layoutIfNeeded();
        benchmark::DoNotOptimize(views.back()->frame());
    }
}
BENCHMARK(BM_NativeViewDirectFrames)->Arg(kStandard)->Arg(kCompact)->Arg(kStyled)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    MainLoop::shared().adoptCurrentThread();
    return qor::bench::runWithRatios(
        argc, argv,
        {{"BM_NativeViewBindAndFirstLayout/0/real_time", "BM_NativeViewDirectFrames/0/real_time"},
         {"BM_NativeViewBindAndFirstLayout/1/real_time", "BM_NativeViewDirectFrames/1/real_time"},
         {"BM_NativeViewBindAndFirstLayout/2/real_time", "BM_NativeViewDirectFrames/2/real_time"}});
}
