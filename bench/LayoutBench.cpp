// Constraint layout of a view tree the size of the largest ad view (an interstitial card with a header row:
// 75 constraints, plus the content-size constraints of its labels and buttons): from scratch and after one
// constant changes, against assigning the same frames directly. The SDK's own interstitial card (its 65
// constraints) is timed too: bound to an ad and laid out, beside the same frames assigned directly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qor/formats/interstitial/QORInterstitialContentView.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModelMapper.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/View.h"

using namespace qor::platform::ui;

namespace {

// One built view tree with the handles the benchmarks need. Every tree comes from buildTree, so
// index i in views means the same view in each of them; frames solved in one tree can be assigned
// to another by index.
struct AdTree {
    std::shared_ptr<View> card;
    std::vector<std::shared_ptr<View>> views;  // every view below the card, in creation order
    std::vector<ConstraintRef> constraints;
    // The same object is also in constraints, so changing its constant after activation changes
    // the live layout.
    ConstraintRef panelHeight;
};

// Switches off autoresizing translation so that the view's frame comes from the constraints alone.
// The view is returned as a plain View, which is why buildTree casts the two labels back before
// setting their text.
std::shared_ptr<View> add(AdTree& t, const std::shared_ptr<View>& parent, std::shared_ptr<View> v) {
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(v);
    t.views.push_back(v);
    return v;
}

// Views and constraints, inactive.
AdTree buildTree() {
    AdTree t;
    // The card isn't passed through add. It keeps the frame given here, and that fixed 343 × 560
    // rectangle is what the rest is solved against.
    t.card = View::make(Rect{0, 0, 343, 560});
    auto& c = t.constraints;
    auto container = add(t, t.card, View::make());
    auto backdrop = add(t, container, View::make());
    auto image = add(t, container, View::make());
    auto player = add(t, container, View::make());
    auto poster = add(t, container, View::make());
    auto topScrim = add(t, container, View::make());
    auto bottomScrim = add(t, container, View::make());
    auto panel = add(t, container, View::make());
    auto mute = add(t, container, std::make_shared<Button>(ButtonType::custom));
    auto tag = add(t, container, std::make_shared<Label>());
    auto icon = add(t, panel, View::make());
    auto title = std::static_pointer_cast<Label>(add(t, panel, std::make_shared<Label>()));
    auto desc = std::static_pointer_cast<Label>(add(t, panel, std::make_shared<Label>()));
    auto cta = add(t, panel, std::make_shared<Button>(ButtonType::system));
    auto compliance = add(t, panel, View::make());
    auto close = add(t, t.card, std::make_shared<Button>(ButtonType::custom));
    auto timer = add(t, t.card, std::make_shared<Label>());
    // The title and description have no height constraint, so their heights come from the size of
    // these texts. Changing the texts changes the work the solver does.
    title->setText("推荐内容 recommended");
    desc->setText("点击查看详情");
    // The stage is a layout guide and not a view, so it takes part in solving but adds no entry to
    // views.
    auto stage = LayoutGuide::make("stage");
    container->addLayoutGuide(stage);
    // Ties all four edges of a view to another item, adding four constraints. Like all the others,
    // they stay inactive until the caller activates them.
    const auto pin = [&](const std::shared_ptr<View>& v, LayoutItem& to) {
        c.push_back(v->topAnchor().equalTo(to.topAnchor()));
        c.push_back(v->leadingAnchor().equalTo(to.leadingAnchor()));
        c.push_back(v->trailingAnchor().equalTo(to.trailingAnchor()));
        c.push_back(v->bottomAnchor().equalTo(to.bottomAnchor()));
    };
    pin(container, *t.card);
    pin(backdrop, *container);
    // The stage runs from the container's top to the panel's top. With the panel at 66 it is 560 -
    // 66 = 494 high, and it shrinks as the panel grows.
    c.push_back(stage->topAnchor().equalTo(container->topAnchor()));
    c.push_back(stage->leadingAnchor().equalTo(container->leadingAnchor()));
    c.push_back(stage->trailingAnchor().equalTo(container->trailingAnchor()));
    c.push_back(stage->bottomAnchor().equalTo(panel->topAnchor()));
    // Picture and poster are centred in the stage and may not leave it. In a 494-high stage the
    // 193-high picture starts at (494 - 193) / 2 = 150.5; with the panel at 112 it moves up to
    // 127.5.
    for (const auto& media : {image, poster}) {
        c.push_back(media->topAnchor().atLeast(stage->topAnchor()));
        c.push_back(media->leadingAnchor().equalTo(container->leadingAnchor()));
        c.push_back(media->trailingAnchor().equalTo(container->trailingAnchor()));
        c.push_back(media->bottomAnchor().atMost(stage->bottomAnchor()));
        c.push_back(media->centerYAnchor().equalTo(stage->centerYAnchor()));
        c.push_back(media->heightAnchor().equalTo(193));
    }
    c.push_back(player->topAnchor().equalTo(stage->topAnchor()));
    c.push_back(player->leadingAnchor().equalTo(container->leadingAnchor()));
    c.push_back(player->trailingAnchor().equalTo(container->trailingAnchor()));
    c.push_back(player->bottomAnchor().equalTo(stage->bottomAnchor()));
    // The scrims have zero height, so they cover nothing, but their constraints still have to be
    // solved.
    for (const auto& scrim : {topScrim, bottomScrim}) {
        c.push_back(scrim->leadingAnchor().equalTo(container->leadingAnchor()));
        c.push_back(scrim->trailingAnchor().equalTo(container->trailingAnchor()));
        c.push_back(scrim->heightAnchor().equalTo(0));
    }
    c.push_back(topScrim->topAnchor().equalTo(container->topAnchor()));
    c.push_back(bottomScrim->bottomAnchor().equalTo(container->bottomAnchor()));
    c.push_back(mute->leadingAnchor().equalTo(container->leadingAnchor(), 12));
    // Negative constants move up or left. With the panel's top at 494 the button ends at 486 and,
    // being 32 high, starts at 454. It hangs from the panel, so it moves when the panel's height
    // changes.
    c.push_back(mute->bottomAnchor().equalTo(panel->topAnchor(), -8));
    c.push_back(mute->widthAnchor().equalTo(32));
    c.push_back(mute->heightAnchor().equalTo(32));
    c.push_back(tag->trailingAnchor().equalTo(container->trailingAnchor(), -8));
    c.push_back(tag->bottomAnchor().equalTo(panel->topAnchor(), -8));
    c.push_back(tag->widthAnchor().equalTo(32));
    c.push_back(tag->heightAnchor().equalTo(18));
    // The panel is held by its bottom edge and its height, so a larger height moves the top up:
    // 494 at 66, 448 at 112. The stage, the button and the tag all follow that top edge.
    c.push_back(panel->leadingAnchor().equalTo(container->leadingAnchor()));
    c.push_back(panel->trailingAnchor().equalTo(container->trailingAnchor()));
    c.push_back(panel->bottomAnchor().equalTo(container->bottomAnchor()));
    t.panelHeight = panel->heightAnchor().equalTo(66);
    c.push_back(t.panelHeight);
    c.push_back(icon->leadingAnchor().equalTo(panel->leadingAnchor(), 12));
    c.push_back(icon->topAnchor().equalTo(panel->topAnchor(), 14));
    c.push_back(icon->widthAnchor().equalTo(34));
    c.push_back(icon->heightAnchor().equalTo(34));
    c.push_back(cta->trailingAnchor().equalTo(panel->trailingAnchor(), -12));
    // The button is centred on the icon and not on the panel. The icon spans 14 to 48 within the
    // panel, so its centre is at 31 and the 30-high button starts at 16.
    c.push_back(cta->centerYAnchor().equalTo(icon->centerYAnchor()));
    c.push_back(cta->widthAnchor().equalTo(68));
    c.push_back(cta->heightAnchor().equalTo(30));
    // The title takes the width left between icon and button. The icon ends at 46 and the button
    // starts at 343 - 12 - 68 = 263, so the title runs from 54 to 255.
    c.push_back(title->leadingAnchor().equalTo(icon->trailingAnchor(), 8));
    c.push_back(title->trailingAnchor().equalTo(cta->leadingAnchor(), -8));
    c.push_back(title->topAnchor().equalTo(panel->topAnchor(), 15));
    c.push_back(desc->leadingAnchor().equalTo(title->leadingAnchor()));
    c.push_back(desc->trailingAnchor().equalTo(title->trailingAnchor()));
    // Starts a vertical chain: the description hangs from the title and the compliance row from
    // the description, so a taller title pushes both down.
    c.push_back(desc->topAnchor().equalTo(title->bottomAnchor(), 3));
    c.push_back(compliance->leadingAnchor().equalTo(title->leadingAnchor()));
    c.push_back(compliance->trailingAnchor().equalTo(cta->trailingAnchor()));
    c.push_back(compliance->topAnchor().equalTo(desc->bottomAnchor(), 7));
    c.push_back(compliance->heightAnchor().equalTo(0));
    // Bounds the chain from below. In a 66-high panel the row must end by 58; the gaps of 15, 3
    // and 7 take 25, which leaves 33 for the two labels together.
    c.push_back(compliance->bottomAnchor().atMost(panel->bottomAnchor(), -8));
    c.push_back(close->topAnchor().equalTo(t.card->topAnchor(), 6));
    c.push_back(close->trailingAnchor().equalTo(t.card->trailingAnchor(), -6));
    c.push_back(close->widthAnchor().equalTo(32));
    c.push_back(close->heightAnchor().equalTo(32));
    // The minimum width has a priority below required, so it can give way if the card is too
    // narrow, while the timer's limits on both sides still hold.
    auto minWidth = timer->widthAnchor().atLeast(72);
    minWidth->setPriority(750);
    c.push_back(minWidth);
    // The close button starts at 343 - 6 - 32 = 305, so the timer must end by 297. With its left
    // limit at 12 that leaves at most 285 of width.
    c.push_back(timer->trailingAnchor().atMost(close->leadingAnchor(), -8));
    c.push_back(timer->centerYAnchor().equalTo(close->centerYAnchor()));
    c.push_back(timer->leadingAnchor().atLeast(t.card->leadingAnchor(), 12));
    return t;
}

// The frames the constraints give, for the direct path.
std::vector<Rect> solvedFrames(double panelHeight) {
    // Solves a tree of its own, off the benchmarks' clock. The height is set before activation, so
    // the first layout already uses it, and the frames are returned in the order of views.
    AdTree t = buildTree();
    t.panelHeight->setConstant(panelHeight);
    LayoutConstraint::activate(t.constraints);
    t.card->layoutIfNeeded();
    std::vector<Rect> frames;
    for (const auto& v : t.views) frames.push_back(v->frame());
    return frames;
}

// A tree of the same views placed by their frames.
AdTree buildFramedTree() {
    AdTree t = buildTree();
    // Undoes what add did, so that assigned frames count. The constraints in this tree exist but
    // are never activated.
    for (const auto& v : t.views) v->setTranslatesAutoresizingMaskIntoConstraints(true);
    return t;
}

void BM_ConstraintLayoutFromScratch(benchmark::State& state) {
    for (auto _ : state) {
        // Creating views and constraints is left out of the time; what is measured is activating
        // the constraints and the first layout.
        state.PauseTiming();
        AdTree t = buildTree();
        state.ResumeTiming();
        LayoutConstraint::activate(t.constraints);
        t.card->layoutIfNeeded();
        benchmark::DoNotOptimize(t.views.back()->frame());
        state.PauseTiming();
        // Releases the old tree while the clock is stopped. Left to the end of the scope, its
        // destruction would be timed.
        t = AdTree{};
        state.ResumeTiming();
    }
    // Builds one more tree after the loop just to count its constraints, so the figure in the
    // table follows any change to buildTree.
    state.counters["constraints"] = static_cast<double>(buildTree().constraints.size());
}
BENCHMARK(BM_ConstraintLayoutFromScratch)->UseRealTime();

void BM_DirectFramesFromScratch(benchmark::State& state) {
    // Solved once before the loop, so the direct path pays only for assigning the frames.
    const auto frames = solvedFrames(66);
    for (auto _ : state) {
        state.PauseTiming();
        AdTree t = buildFramedTree();
        state.ResumeTiming();
        for (std::size_t i = 0; i < t.views.size(); ++i) t.views[i]->setFrame(frames[i]);
        // The layout pass is run here too, so that both paths include its cost and differ only in
        // where the frames come from.
        t.card->layoutIfNeeded();
        benchmark::DoNotOptimize(t.views.back()->frame());
        state.PauseTiming();
        t = AdTree{};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DirectFramesFromScratch)->UseRealTime();

// One tree lives through the whole run. Activation and the first layout happen before the loop, so
// each iteration measures only the response to one changed constant.
void BM_ConstraintRelayoutAfterConstantChange(benchmark::State& state) {
    AdTree t = buildTree();
    LayoutConstraint::activate(t.constraints);
    t.card->layoutIfNeeded();
    bool tall = false;
    for (auto _ : state) {
        tall = !tall;
        // Alternating between the two heights means that every iteration brings a real change.
        // Setting the same value again could leave nothing to lay out.
        t.panelHeight->setConstant(tall ? 112 : 66);
        t.card->layoutIfNeeded();
        benchmark::DoNotOptimize(t.views.back()->frame());
    }
}
BENCHMARK(BM_ConstraintRelayoutAfterConstantChange)->UseRealTime();

void BM_DirectFramesAfterConstantChange(benchmark::State& state) {
    // Both sets of frames are solved in advance, for the same two heights that the constraint
    // benchmark switches between.
    const auto shortFrames = solvedFrames(66);
    const auto tallFrames = solvedFrames(112);
    AdTree t = buildFramedTree();
    // Starts from the short frames to match tall being false, so the first iteration already has
    // frames to move.
    for (std::size_t i = 0; i < t.views.size(); ++i) t.views[i]->setFrame(shortFrames[i]);
    t.card->layoutIfNeeded();
    bool tall = false;
    for (auto _ : state) {
        tall = !tall;
        const auto& frames = tall ? tallFrames : shortFrames;
        // Only what the change moves is assigned again, as a hand-written layout would.
        for (std::size_t i = 0; i < t.views.size(); ++i) {
            // A view such as the close button, which is tied only to the card, compares equal and
            // is skipped. The comparison itself is part of the measured time.
            if (t.views[i]->frame() != frames[i]) t.views[i]->setFrame(frames[i]);
        }
        t.card->layoutIfNeeded();
        benchmark::DoNotOptimize(t.views.back()->frame());
    }
}
BENCHMARK(BM_DirectFramesAfterConstantChange)->UseRealTime();

// The interstitial card bound to an ad with its texts and compliance facts (no picture to fetch: its main image
// fails at once) and laid out in a 343 x 560 card.
qor::QORInterstitialDisplayModel benchInterstitialModel() {
    qor::Bid bid = qor::Bid::make({.id = "bench",
                                   .title = "推荐内容 recommended",
                                   .desc = "点击查看详情",
                                   .logo = "bench-logo",
                                   .w = 640,
                                   .h = 360});
    qor::RespApp app;
    app.name = "Example App";
    app.developer = "Example Studio";
    app.appVersion = "1.0";
    bid.app = app;
    // The app facts have to be on the bid before this call, since the model is made from it. The
    // result is dereferenced unchecked, which relies on this fixed bid being mappable.
    return *qor::QORInterstitialDisplayModelMapper::map(bid, "r", "t", 5, {}, std::nullopt);
}

// The model is mapped once and the card is constructed with the clock stopped, so the time covers
// binding the ad and the first layout. A new card per iteration keeps one binding from making the
// next one cheaper.
void BM_InterstitialCardBindAndLayout(benchmark::State& state) {
    const auto model = benchInterstitialModel();
    for (auto _ : state) {
        state.PauseTiming();
        auto card = std::make_shared<qor::QORInterstitialContentView>(Rect{0, 0, 343, 560});
        state.ResumeTiming();
        card->bind(model);
        card->layoutIfNeeded();
        benchmark::DoNotOptimize(card->bottomPanel().frame());
        state.PauseTiming();
        // Resetting and destroying the card happen with the clock stopped.
        card->prepareForReuse();
        card.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InterstitialCardBindAndLayout)->UseRealTime();

// The same card's views given the frames the constraints produced, without constraints.
void BM_InterstitialCardDirectFrames(benchmark::State& state) {
    const auto model = benchInterstitialModel();
    auto solved = std::make_shared<qor::QORInterstitialContentView>(Rect{0, 0, 343, 560});
    // One real card is bound and laid out before the loop, only to learn the frames that its
    // constraints produce.
    solved->bind(model);
    solved->layoutIfNeeded();
    std::vector<Rect> frames;
    // Walks the tree depth first, adding each view before its subviews. It is a std::function
    // because the lambda has to call itself by name, and it captures that name by reference.
    std::function<void(const View&)> collect = [&](const View& v) {
        for (const auto& sub : v.subviews()) {
            frames.push_back(sub->frame());
            collect(*sub);
        }
    };
    collect(*solved);
    for (auto _ : state) {
        state.PauseTiming();
        auto card = View::make(Rect{0, 0, 343, 560});
        std::vector<std::shared_ptr<View>> views;
        // One plain view per collected frame, all placed directly under the card. The number of
        // frames assigned matches the real card, but the nesting and the kinds of views do not.
        for (std::size_t i = 0; i < frames.size(); ++i) views.push_back(View::make());
        for (const auto& v : views) card->addSubview(v);
        state.ResumeTiming();
        for (std::size_t i = 0; i < views.size(); ++i) views[i]->setFrame(frames[i]);
        card->layoutIfNeeded();
        benchmark::DoNotOptimize(views.back()->frame());
    }
}
BENCHMARK(BM_InterstitialCardDirectFrames)->UseRealTime();

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only plain measured runs are stored. Aggregates such as a mean or median, and runs without
    // iterations, would otherwise end up among the times that the ratios use.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Public because printRatio and main look the times up after the run.
    std::map<std::string, double> times;
};

// The times are in nanoseconds, as the benchmarks here set no unit, so dividing by 1000 gives
// microseconds: 250000 prints as 250.00. Giving one of them another unit would make both columns
// and the ratio wrong.
void printRatio(const RatioReporter& r, const std::string& sdk, const std::string& bare, const char* what) {
    auto a = r.times.find(sdk), b = r.times.find(bare);
    // Prints nothing if either benchmark was filtered out or the divisor isn't positive. Written
    // as a negated test, it also rejects a time that is not a number.
    if (a == r.times.end() || b == r.times.end() || !(b->second > 0)) return;
    std::printf("%-34s constraints %10.2f us   direct frames %8.2f us   ratio %6.1fx\n", what, a->second / 1000.0,
                b->second / 1000.0, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the reported ones exactly, including the "/real_time" that UseRealTime
    // adds. A name that doesn't match drops its line without an error.
    printRatio(reporter, "BM_ConstraintLayoutFromScratch/real_time", "BM_DirectFramesFromScratch/real_time",
               "layout from scratch:");
    printRatio(reporter, "BM_ConstraintRelayoutAfterConstantChange/real_time",
               "BM_DirectFramesAfterConstantChange/real_time", "relayout after one constant:");
    printRatio(reporter, "BM_InterstitialCardBindAndLayout/real_time", "BM_InterstitialCardDirectFrames/real_time",
               "interstitial card bind and layout:");
    // Compares two constraint runs with each other: how many times longer a first layout takes
    // than adjusting an existing one. For example, 300 against 20 prints 15.0x.
    auto full = reporter.times.find("BM_ConstraintLayoutFromScratch/real_time");
    auto incremental = reporter.times.find("BM_ConstraintRelayoutAfterConstantChange/real_time");
    if (full != reporter.times.end() && incremental != reporter.times.end() && incremental->second > 0) {
        std::printf("full layout / incremental relayout: %.1fx\n", full->second / incremental->second);
    }
    benchmark::Shutdown();
    return 0;
}
