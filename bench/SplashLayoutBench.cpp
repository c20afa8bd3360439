// Constraint layout of the splash ad view's tree (about 60 constraints) and of SplashViewLoader's (61): the first
// layout of a freshly built tree (the engine solves the whole system then) and the relayout after one constant
// changes, each beside assigning the same frames to a twin tree of plain views. Also the splash view's bind plus
// first layout, the cost a host pays at launch between having the ad and seeing it, which must stay below 1 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashDecorationViews.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"
#include "qor/formats/splash/QORSplashEventBridge.h"
#include "qor/formats/splash/SplashViewLoader.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"
#include "testing/RecordingAdReporter.h"

using namespace qor::platform::ui;

namespace {

// Pairs each constraint solve with plain frame assignment on the same tree shape, then prints how
// many times slower the solve is. A tree is built and solved, its frames are read out in
// depth-first order, and a twin made in that same order takes them back, so a frame and its view
// are matched by index alone. The reporter keeps one time per benchmark name, and main looks the
// pairs up by those names after the run. Renaming a benchmark therefore means changing the string
// in main too, or its summary line silently disappears.
constexpr Rect kSplashBenchScreen{0, 0, 375, 812};

// Every view below `root`, depth first.
void splashBenchCollect(const View& root, std::vector<const View*>& out) {
    // A view is pushed before its own subviews, and `root` itself is left out. The raw pointers
    // hold only while the tree stays alive and unchanged.
    for (const auto& sub : root.subviews()) {
        out.push_back(sub.get());
        splashBenchCollect(*sub, out);
    }
}

// Returns copies, so one layout's frames stay usable after the tree is laid out again with another
// constant.
std::vector<Rect> splashBenchFrames(const View& root) {
    std::vector<const View*> views;
    splashBenchCollect(root, views);
    std::vector<Rect> frames;
    for (const View* v : views) frames.push_back(v->frame());
    return frames;
}

std::size_t splashBenchConstraintCount(const View& root) {
    // splashBenchCollect skips the root, so it is seeded here; otherwise the constraints the root
    // holds would be missing from the count.
    std::vector<const View*> views{&root};
    splashBenchCollect(root, views);
    std::size_t count = 0;
    for (const View* v : views) count += v->constraints().size();
    return count;
}

// The same tree shape in plain views placed by their frames, in the order splashBenchCollect visits them.
struct SplashBenchTwin {
    // Takes the source root's frame and has no entry in `views`, where index 0 is the root's first
    // subview.
    std::shared_ptr<View> root;
    std::vector<std::shared_ptr<View>> views;
};

void splashBenchCopyShape(const View& source, const std::shared_ptr<View>& target, SplashBenchTwin& twin) {
    for (const auto& sub : source.subviews()) {
        auto copy = View::make();
        target->addSubview(copy);
        // Pushing before the recursion gives the order of splashBenchCollect: for a root holding A
        // (with child A1) and B, both lists run A, A1, B. Pushing after it would give A1, A, B and
        // hand frames to the wrong views.
        twin.views.push_back(copy);
        splashBenchCopyShape(*sub, copy, twin);
    }
}

// Only the root gets a frame here; the copies below it keep the one View::make() gives them until
// splashBenchAssign runs.
SplashBenchTwin splashBenchTwinOf(const View& source) {
    SplashBenchTwin twin{View::make(source.frame()), {}};
    splashBenchCopyShape(source, twin.root, twin);
    return twin;
}

// With `onlyChanged` the views are all still compared, but only those whose frame differs are set.
// The comparison is part of the cost the relayout benchmarks time.
void splashBenchAssign(SplashBenchTwin& twin, const std::vector<Rect>& frames, bool onlyChanged) {
    for (std::size_t i = 0; i < twin.views.size() && i < frames.size(); ++i) {
        if (!onlyChanged || twin.views[i]->frame() != frames[i]) twin.views[i]->setFrame(frames[i]);
    }
    // The constraint side is timed through layoutIfNeeded, so the twin runs its own layout pass as
    // well.
    twin.root->layoutIfNeeded();
}

// The first constraint `view` holds on its own height, whose constant the relayout benchmarks toggle.
ConstraintRef splashBenchHeightConstraint(const View& view) {
    for (const auto& c : view.constraints()) {
        // A null second item rules out heights tied to another view, where the constant would be
        // an offset and not the height itself.
        if (c->firstItem() == &view && c->firstAttribute() == LayoutAttribute::height && c->secondItem() == nullptr) {
            return c;
        }
    }
    // Callers pass the result on unchecked; the two relayout runners test it and skip the
    // benchmark with an error.
    return nullptr;
}

// A picture splash with its texts; no picture to fetch (an empty picture URL counts as ready at once), so the
// bind does all its work in the timed region and starts no download.
qor::QORSplashDisplayModel splashBenchModel() {
    qor::Bid bid = qor::Bid::make({.id = "bench",
                                   .impid = "imp-s",
                                   .title = "推荐内容 recommended",
                                   .images = std::vector<std::string>{"https://c.example/1.jpg"}});
    qor::QORSplashDisplayModel model =
        *qor::QORSplashDisplayModelMapper::map(bid, "req-bench", "trace-bench", 5, 5, false, std::nullopt);
    // Cleared only after mapping, so the mapper still works from a bid that has a picture.
    model.splashData.imageURL.clear();
    model.splashData.callToAction = "Install now";
    return model;
}

// The delegate is an empty weak pointer, so no host callback can add to the timings.
std::shared_ptr<qor::QORSplashEventBridge> splashBenchBridge() {
    return std::make_shared<qor::QORSplashEventBridge>(std::make_shared<qor::testkit::RecordingVideoReporter>(),
                                                       qor::QORRequestContext::make(qor::QORErrorModule::sdk, "bench"),
                                                       std::weak_ptr<qor::QORSplashAdDelegate>{});
}

// The view comes back bound but not laid out, so the caller's first layoutIfNeeded does the full
// solve.
std::shared_ptr<qor::QORSplashAdView> splashBenchBoundView() {
    auto view = std::make_shared<qor::QORSplashAdView>(kSplashBenchScreen);
    view->bind(splashBenchModel(), splashBenchBridge(), qor::QORAdActionHandler::makeForShownAd(),
               qor::QORSplashAdView::initialExposureConfig);
    return view;
}

// ---- the splash ad view ----------------------------------------------------------------------------------------

void BM_SplashViewFirstLayout(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Building and binding stay outside the timer here; BM_SplashViewBindAndFirstLayout is the
        // one that times the bind.
        auto view = splashBenchBoundView();
        state.ResumeTiming();
        view->layoutIfNeeded();
        benchmark::DoNotOptimize(view->ctaButton().frame());
        state.PauseTiming();
        view.reset();
        // Work queued on the main loop is run while the timer is paused, so it neither piles up
        // over the iterations nor lands in a timed stretch.
        qor::platform::MainLoop::shared().drain();
        state.ResumeTiming();
    }
    state.counters["constraints"] = static_cast<double>(splashBenchConstraintCount(*splashBenchBoundView()));
}
// UseRealTime also appends "/real_time" to the benchmark's name, and splashBenchPrintRatio
// searches for that suffix.
BENCHMARK(BM_SplashViewFirstLayout)->UseRealTime();

// The same frames assigned by hand to a twin of the solved tree: what a hand-written layout costs.
void splashBenchRunDirectFrames(benchmark::State& state, const View& solved) {
    const auto frames = splashBenchFrames(solved);
    for (auto _ : state) {
        state.PauseTiming();
        // A new twin per iteration mirrors the first-layout benchmarks, which also start from a
        // new tree; a reused one would already hold these frames.
        SplashBenchTwin twin = splashBenchTwinOf(solved);
        state.ResumeTiming();
        splashBenchAssign(twin, frames, false);
        benchmark::DoNotOptimize(twin.views.back()->frame());
        state.PauseTiming();
        // Frees the tree while the timer is paused. Left to the end of the loop body, its
        // destruction would fall after ResumeTiming and be counted.
        twin = SplashBenchTwin{};
        state.ResumeTiming();
    }
    state.counters["views"] = static_cast<double>(frames.size());
}

// `height` toggles between its laid-out constant and `tallConstant`, the solver running after each change.
void splashBenchRunRelayout(benchmark::State& state, View& root, const View& watched, const ConstraintRef& height,
                            double tallConstant) {
    if (!height) {
        state.SkipWithError("the toggled height constraint is missing");
        return;
    }
    // Read from the constraint, so the toggle starts from whatever the tree was laid out with.
    const double shortConstant = height->constant();
    bool tall = false;
    for (auto _ : state) {
        // Flipping first makes the first iteration tall, so each one really changes the constant:
        // a 116 point panel goes 132, 116, 132 and so on. A `tallConstant` equal to the current
        // one would leave nothing to solve.
        tall = !tall;
        height->setConstant(tall ? tallConstant : shortConstant);
        root.layoutIfNeeded();
        benchmark::DoNotOptimize(watched.frame());
    }
    // An odd number of iterations ends on the tall constant, so the tree is put back to its
    // starting layout.
    height->setConstant(shortConstant);
    root.layoutIfNeeded();
}

// The hand-written counterpart: both solved layouts known, only what the change moves assigned again.
void splashBenchRunDirectFramesAfterChange(benchmark::State& state, View& root, const ConstraintRef& height,
                                           double tallConstant) {
    if (!height) {
        state.SkipWithError("the toggled height constraint is missing");
        return;
    }
    const double shortConstant = height->constant();
    // Both layouts are solved before the loop, so the timed part holds no constraint work. The
    // order matters: the short frames must be copied before the constant changes.
    const auto shortFrames = splashBenchFrames(root);
    height->setConstant(tallConstant);
    root.layoutIfNeeded();
    const auto tallFrames = splashBenchFrames(root);
    height->setConstant(shortConstant);
    root.layoutIfNeeded();
    SplashBenchTwin twin = splashBenchTwinOf(root);
    // Fills the twin with the short layout untimed. Without it the first timed round would also
    // set frames the change doesn't move.
    splashBenchAssign(twin, shortFrames, false);
    bool tall = false;
    for (auto _ : state) {
        tall = !tall;
        splashBenchAssign(twin, tall ? tallFrames : shortFrames, true);
        benchmark::DoNotOptimize(twin.views.back()->frame());
    }
}

void BM_SplashViewDirectFrames(benchmark::State& state) {
    auto solved = splashBenchBoundView();
    // Without this the frames copied to the twin would be those of an unsolved tree.
    solved->layoutIfNeeded();
    splashBenchRunDirectFrames(state, *solved);
}
BENCHMARK(BM_SplashViewDirectFrames)->UseRealTime();

// The call-to-action panel's height (116 points) toggles with 132.
void BM_SplashViewRelayoutAfterConstantChange(benchmark::State& state) {
    auto view = splashBenchBoundView();
    // Takes the first full solve out of the measurement; the same view then serves the whole run.
    view->layoutIfNeeded();
    splashBenchRunRelayout(state, *view, view->ctaButton(), splashBenchHeightConstraint(view->bottomPanel()), 132);
}
BENCHMARK(BM_SplashViewRelayoutAfterConstantChange)->UseRealTime();

void BM_SplashViewDirectFramesAfterConstantChange(benchmark::State& state) {
    auto view = splashBenchBoundView();
    view->layoutIfNeeded();
    // The 132 must match the constraint benchmark above, or the printed ratio would compare two
    // different changes.
    splashBenchRunDirectFramesAfterChange(state, *view, splashBenchHeightConstraint(view->bottomPanel()), 132);
}
BENCHMARK(BM_SplashViewDirectFramesAfterConstantChange)->UseRealTime();

// What the host waits for between the loaded ad and its first frame: bind on a built view, then the first layout.
void BM_SplashViewBindAndFirstLayout(benchmark::State& state) {
    // Built once outside the loop, so mapping the bid isn't counted as part of the bind.
    const auto model = splashBenchModel();
    for (auto _ : state) {
        state.PauseTiming();
        // Constructing the view and bridge is untimed; creating the action handler below happens
        // inside the timed stretch.
        auto view = std::make_shared<qor::QORSplashAdView>(kSplashBenchScreen);
        auto bridge = splashBenchBridge();
        state.ResumeTiming();
        view->bind(model, bridge, qor::QORAdActionHandler::makeForShownAd(),
                   qor::QORSplashAdView::initialExposureConfig);
        view->layoutIfNeeded();
        benchmark::DoNotOptimize(view->ctaButton().frame());
        state.PauseTiming();
        view->prepareForReuse();
        view.reset();
        qor::platform::MainLoop::shared().drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplashViewBindAndFirstLayout)->UseRealTime();

// ---- the Android-style loader ---------------------------------------------------------------------------------

std::shared_ptr<qor::SplashViewLoader> splashBenchLoader() {
    auto loader = qor::SplashViewLoader::make({}, std::string("Example Studio"));
    // Sets the size without running a layout, leaving the whole solve to the caller's first
    // layoutIfNeeded.
    loader->getSplashView().setFrame(kSplashBenchScreen);
    return loader;
}

void BM_SplashLoaderFirstLayout(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto loader = splashBenchLoader();
        state.ResumeTiming();
        loader->getSplashView().layoutIfNeeded();
        benchmark::DoNotOptimize(loader->ctaButton().frame());
        state.PauseTiming();
        loader.reset();
        state.ResumeTiming();
    }
    state.counters["constraints"] =
        static_cast<double>(splashBenchConstraintCount(splashBenchLoader()->getSplashView()));
}
BENCHMARK(BM_SplashLoaderFirstLayout)->UseRealTime();

void BM_SplashLoaderDirectFrames(benchmark::State& state) {
    auto solved = splashBenchLoader();
    solved->getSplashView().layoutIfNeeded();
    splashBenchRunDirectFrames(state, solved->getSplashView());
}
BENCHMARK(BM_SplashLoaderDirectFrames)->UseRealTime();

// The call-to-action pill's height (60 points) toggles with 72.
void BM_SplashLoaderRelayoutAfterConstantChange(benchmark::State& state) {
    auto loader = splashBenchLoader();
    loader->getSplashView().layoutIfNeeded();
    splashBenchRunRelayout(state, loader->getSplashView(), loader->ctaButton(),
                           splashBenchHeightConstraint(loader->ctaPanel()), 72);
}
BENCHMARK(BM_SplashLoaderRelayoutAfterConstantChange)->UseRealTime();

void BM_SplashLoaderDirectFramesAfterConstantChange(benchmark::State& state) {
    auto loader = splashBenchLoader();
    loader->getSplashView().layoutIfNeeded();
    splashBenchRunDirectFramesAfterChange(state, loader->getSplashView(),
                                          splashBenchHeightConstraint(loader->ctaPanel()), 72);
}
BENCHMARK(BM_SplashLoaderDirectFramesAfterConstantChange)->UseRealTime();

// Prints the usual console table and also records one real time per benchmark for the ratios.
// Repetitions and their aggregates share the same run name, so both branches write to the same
// key.
class SplashLayoutRatioReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions the median stands for the benchmark; without, its one run.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // A later repetition overwrites an earlier one, but once a median is stored no single
            // run may replace it. Runs without iterations have no time to record.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medians.contains(r.run_name.str())) {
                times[r.run_name.str()] = r.GetAdjustedRealTime();
            }
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians.insert(r.run_name.str());
                times[r.run_name.str()] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Time per iteration in nanoseconds, the library's default unit, which no benchmark here
    // changes. Setting another unit on one would break the conversions to microseconds below.
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

void splashBenchPrintRatio(const SplashLayoutRatioReporter& r, const std::string& sdk, const std::string& bare,
                           const char* what) {
    const auto a = r.times.find(sdk + "/real_time");
    const auto b = r.times.find(bare + "/real_time");
    // A benchmark left out by a filter has no entry, so its line is dropped; the last test also
    // keeps a zero time out of the division.
    if (a == r.times.end() || b == r.times.end() || !(b->second > 0)) return;
    // Nanoseconds become microseconds: 50000 against 10000 prints 50.00 us, 10.00 us and a ratio
    // of 5.0x.
    std::printf("%-36s constraints %9.2f us   direct frames %8.2f us   ratio %6.1fx\n", what, a->second / 1000.0,
                b->second / 1000.0, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left is a
    // mistake and ends the program with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Must come before the benchmarks run, since they drain the main loop from this thread.
    qor::platform::MainLoop::shared().adoptCurrentThread();
    SplashLayoutRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    splashBenchPrintRatio(reporter, "BM_SplashViewFirstLayout", "BM_SplashViewDirectFrames",
                          "splash view, first layout:");
    splashBenchPrintRatio(reporter, "BM_SplashViewRelayoutAfterConstantChange",
                          "BM_SplashViewDirectFramesAfterConstantChange", "splash view, after one constant:");
    splashBenchPrintRatio(reporter, "BM_SplashLoaderFirstLayout", "BM_SplashLoaderDirectFrames",
                          "splash loader, first layout:");
    splashBenchPrintRatio(reporter, "BM_SplashLoaderRelayoutAfterConstantChange",
                          "BM_SplashLoaderDirectFramesAfterConstantChange", "splash loader, after one constant:");
    if (const auto bind = reporter.times.find("BM_SplashViewBindAndFirstLayout/real_time");
        bind != reporter.times.end()) {
        // The stored time is in nanoseconds, so 1e6 is 1 ms, and exactly 1 ms already prints OVER.
        // The verdict is only printed; the exit code stays 0 either way.
        std::printf("splash view bind plus first layout: %.1f us (%s the 1 ms budget)\n", bind->second / 1000.0,
                    bind->second < 1e6 ? "within" : "OVER");
    }
    benchmark::Shutdown();
    return 0;
}
