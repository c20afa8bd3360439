// The per-sample and per-event cost of showing an ad: one exposure sample of an ad view deep in a 60-view feed
// tree (the tracker asking the visibility calculator), against the same geometry read straight from the views;
// and one display event through the event coordinator (a fresh session bound, then the exposure with its frequency
// check, state machine, deduplication, report policy, trace and report), against deduplicating and reporting
// the same exposure by hand. Both should stay well under 20 µs, so sampling every 0.1 s costs nothing measurable.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/BenchRatio.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/Window.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/strategy/QORAdLoadDecision.h"

using namespace qor;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::Window;

namespace {

// 60 views: a window holding a feed with a four-view header and six cells of nine views each; the ad view is the
// innermost view of the last cell, which lies partly below the window.
struct FeedTree {
    std::shared_ptr<Window> window = Window::make(Rect{0, 0, 375, 812});
    std::shared_ptr<View> ad;
    int viewCount = 1;

    FeedTree() {
        auto content = add(window, Rect{0, 0, 375, 1200});
        auto header = add(content, Rect{0, 0, 375, 60});
        add(header, Rect{12, 12, 36, 36});
        add(header, Rect{60, 20, 200, 20});
        add(header, Rect{327, 12, 36, 36});
        for (int cell = 0; cell < 6; ++cell) {
            auto row = add(content, Rect{0, 60 + 180.0 * cell, 375, 180});
            add(row, Rect{12, 12, 48, 48});
            add(row, Rect{72, 12, 280, 20});
            auto media = add(row, Rect{12, 64, 351, 100});
            auto overlay = add(media, Rect{0, 0, 351, 100});
            auto badge = add(overlay, Rect{300, 8, 40, 16});
            add(badge, Rect{0, 0, 40, 16});
            auto footer = add(overlay, Rect{0, 70, 351, 30});
            ad = add(footer, Rect{0, 0, 351, 30});
        }
    }

    std::shared_ptr<View> add(const std::shared_ptr<View>& parent, Rect frame) {
        auto view = View::make(frame);
        parent->addSubview(view);
        ++viewCount;
        return view;
    }
};

// Samples only when asked: the benchmark calls evaluate itself.
class IdleObserver final : public QORExposureObserving {
public:
    void start(double, std::function<void()>) override {}
    void stop() override {}
};

const QORExposureConfig kConfig{.visibleRatioThreshold = 0.5,
                                .minimumVisibleDuration = 1e9,  // never fires: every call is one full sample
                                .checkInterval = 0.1,
                                .minimumAlpha = 0.01,
                                .autoStart = true};

void BM_SdkExposureSample(benchmark::State& state) {
    FeedTree tree;
    auto calculator = std::make_shared<QORVisibilityCalculator>(tree.ad, kConfig.minimumAlpha);
    auto tracker = std::make_shared<QORExposureTracker>(
        kConfig, std::make_shared<IdleObserver>(), [calculator] { return calculator->snapshot(); }, [] {});
    tracker->start();
    const platform::Date now = platform::Date::now();
    for (auto _ : state) {
        tracker->evaluate(now);
        benchmark::DoNotOptimize(tracker->accumulatedVisibleDuration());
    }
    state.counters["views"] = tree.viewCount;
}
BENCHMARK(BM_SdkExposureSample);

void BM_BareVisibleRatio(benchmark::State& state) {
    FeedTree tree;
    const double minimumAlpha = kConfig.minimumAlpha;
    for (auto _ : state) {
        const View* view = tree.ad.get();
        bool visible = view->window() != nullptr;
        for (const View* v = view; visible && v != nullptr; v = v->superview()) {
            visible = !v->isHidden() && v->alpha() > minimumAlpha;
        }
        double ratio = 0;
        if (visible) {
            const Rect bounds = view->bounds();
            const Rect inside = view->convertRectTo(bounds, nullptr).intersection(view->window()->bounds());
            if (!inside.isNull())
                ratio = std::min(1.0, inside.width() * inside.height() / (bounds.width() * bounds.height()));
        }
        benchmark::DoNotOptimize(ratio);
    }
}
BENCHMARK(BM_BareVisibleRatio);

// Takes the reports and drops them.
class CountingReporter final : public QORAdReporter {
public:
    std::int64_t reports = 0;
    void reportExposure(const Bid&) override { ++reports; }
    void reportExposure(const Bid&, const QORAdReportContext& context) override {
        benchmark::DoNotOptimize(context.mediaSiteId().size());
        ++reports;
    }
    void reportClick(const Bid&, std::optional<platform::ui::Point>) override { ++reports; }
    void reportClose(const Bid&) override { ++reports; }
    void reportDeeplinkResult(const Bid&, bool) override { ++reports; }
    using QORAdReporter::reportClick;
    using QORAdReporter::reportClose;
    using QORAdReporter::reportDeeplinkResult;
};

QORAdDisplayModel benchModel() {
    QORAdLoadDecision decision;
    decision.mediaSiteId = "site-bench";
    decision.adType = QORAdType::native;
    decision.requestContext = QORRequestContext::make(QORErrorModule::ad, "loadAd");
    Bid bid{.id = "bid-bench", .impid = "imp-bench", .title = "Title", .desc = "Description"};
    bid.images = std::vector<std::string>{"https://img.example.com/1.jpg"};
    bid.showMurls = std::vector<std::string>{"https://t.example.com/show?ts=__TS__"};
    bid.clickMurls = std::vector<std::string>{"https://t.example.com/click"};
    return QORDisplayModelMapper::map(bid, decision);
}

void BM_SdkCoordinatorDisplay(benchmark::State& state) {
    auto reporter = std::make_shared<CountingReporter>();
    const QORRequestContext context = QORRequestContext::make(QORErrorModule::sdk, "show");
    QORAdEventCoordinator coordinator(std::make_shared<QORAdEventBridge>(reporter, context), kConfig,
                                      std::make_shared<QOREventDeduplicator>(),
                                      std::make_shared<QORActionThrottle>(1.0), context);
    const QORAdDisplayModel model = benchModel();
    for (auto _ : state) {
        coordinator.onBind(model);
        benchmark::DoNotOptimize(coordinator.onDisplay(model));
    }
    if (reporter->reports != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("an exposure was lost");
}
BENCHMARK(BM_SdkCoordinatorDisplay);

// A new session id, a once-only key and the report, by hand.
void BM_BareDedupAndReport(benchmark::State& state) {
    CountingReporter reporter;
    std::unordered_set<std::string> handled;
    const QORAdDisplayModel model = benchModel();
    for (auto _ : state) {
        handled.clear();
        const std::string session = platform::Uuid::random().uuidString();
        if (handled.insert(session + "#exposure").second) {
            reporter.reportExposure(model.rawBid, model.reportContext(QORAdType::native));
        }
    }
    benchmark::DoNotOptimize(reporter.reports);
}
BENCHMARK(BM_BareDedupAndReport);

}  // namespace

int main(int argc, char** argv) {
    return qor::bench::runWithRatios(
        argc, argv,
        {{"BM_SdkExposureSample", "BM_BareVisibleRatio"}, {"BM_SdkCoordinatorDisplay", "BM_BareDedupAndReport"}});
}
