// The per-call cost of the Android-style event guards. Deduplication: a click report checked against 10,000
// stored keys, beside a bare mutex-guarded hash map doing the same lookup and store. Click validation: a tap
// inside the frame on one of 1,000 ads (answered through the main queue, drained in batches), beside the bare
// frame test and time-list update under a mutex.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchRatio.h"
#include "qor/compat/ClickValidator.h"
#include "qor/compat/UniversalEventDeduplicationManager.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Rect.h"
#include "qor/reporting/APITouchInfo.h"
#include "qor/util/TimeUtils.h"

namespace {

constexpr int kDedupKeys = 10'000;
constexpr int kClickAds = 1'000;

std::vector<std::string> benchAdSpots(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("spot-" + std::to_string(i));
    return out;
}

void BM_DedupClickWith10000Keys(benchmark::State& state) {
    qor::UniversalEventDeduplicationManager manager;
    const auto spots = benchAdSpots(kDedupKeys);
    // Stores all 10,000 keys before timing starts. The type, "m" and "t" stay fixed, so the spot
    // alone tells the keys apart.
    for (const auto& spot : spots) manager.reportEventWithDeduplication(qor::ReportEventType::click, "m", spot, "t");
    std::size_t i = 0;
    for (auto _ : state) {
        // Walks the spots in order and starts again after the last, so successive calls look up
        // different keys.
        benchmark::DoNotOptimize(
            manager.reportEventWithDeduplication(qor::ReportEventType::click, "m", spots[i++ % kDedupKeys], "t"));
    }
}
BENCHMARK(BM_DedupClickWith10000Keys);

void BM_BareMapDedupWith10000Keys(benchmark::State& state) {
    std::mutex lock;
    std::unordered_map<std::string, std::int64_t> seen;
    const auto spots = benchAdSpots(kDedupKeys);
    // For "spot-7" this gives "CLICK_m_spot-7_t". The key is built anew in each round, so its
    // allocation is part of the bare cost too.
    const auto keyOf = [](const std::string& spot) { return "CLICK_m_" + spot + "_t"; };
    for (const auto& spot : spots) seen[keyOf(spot)] = qor::TimeUtils::millisecondsTimestamp();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::int64_t now = qor::TimeUtils::millisecondsTimestamp();
        std::string key = keyOf(spots[i++ % kDedupKeys]);
        // Taken after the clock has been read and the key built, so the lock covers just the
        // lookup and the store.
        std::lock_guard guard(lock);
        // One lookup serves both cases: a new key is stored with the current time, while a known
        // key keeps its old time and is returned for the test below.
        auto [it, inserted] = seen.try_emplace(std::move(key), now);
        // A key is let through again after 1000 ms: with 5000 stored, 5999 is refused and 6000 is
        // allowed. A refusal leaves the stored time alone, so the interval runs from the last
        // allowed report.
        const bool allowed = inserted || now - it->second >= 1000;
        if (allowed) it->second = now;
        benchmark::DoNotOptimize(allowed);
    }
}
BENCHMARK(BM_BareMapDedupWith10000Keys);

// Overrides nothing, so the answers run the base class's own handlers.
class BenchClickCallback : public qor::ClickValidationCallback {};

void BM_ValidateClick(benchmark::State& state) {
    const auto spots = benchAdSpots(kClickAds);
    const auto callback = std::make_shared<BenchClickCallback>();
    const auto touch = std::make_shared<qor::APITouchInfo>(50.0, 30.0);
    // Covers x from 10 to 110 and y from 10 to 60, so the tap at (50, 30) lies inside.
    const qor::platform::ui::Rect frame{10, 10, 100, 50};
    std::size_t i = 0;
    for (auto _ : state) {
        qor::ClickValidator::validateClick(spots[i++ % kClickAds], frame, touch, callback);
        // After each full pass over the 1,000 ads the queued answers are run with the clock
        // stopped. This bounds the queue and leaves the cost of handling the answers out of the
        // result.
        if (i % kClickAds == 0) {
            state.PauseTiming();
            qor::platform::MainLoop::shared().drain();
            state.ResumeTiming();
        }
    }
    // Runs the answers of a last, partial pass: after 2,500 taps, 500 are still undrained. The
    // click records are static and outlast this function, so they are cleared for the next run.
    qor::platform::MainLoop::shared().drain();
    qor::ClickValidator::clearAllClickRecords();
}
BENCHMARK(BM_ValidateClick);

void BM_BareClickCheck(benchmark::State& state) {
    const auto spots = benchAdSpots(kClickAds);
    std::mutex lock;
    std::unordered_map<std::string, std::vector<std::int64_t>> clicks;
    const qor::platform::ui::Rect frame{10, 10, 100, 50};
    const double x = 50, y = 30;
    std::size_t i = 0;
    for (auto _ : state) {
        const bool inside = x >= frame.minX() && x <= frame.maxX() && y >= frame.minY() && y <= frame.maxY();
        const std::int64_t now = qor::TimeUtils::millisecondsTimestamp();
        std::lock_guard guard(lock);
        auto& times = clicks[spots[i++ % kClickAds]];
        // The empty test must come first, since back() needs an element. An ad's first tap is
        // allowed; later ones need 1000 ms since the last allowed tap, so a list gains at most one
        // entry a second however fast the loop runs.
        const bool allowed = inside && (times.empty() || now - times.back() >= 1000);
        if (allowed) times.push_back(now);
        benchmark::DoNotOptimize(allowed);
    }
}
BENCHMARK(BM_BareClickCheck);

}  // namespace

// Click answers go through the main queue, which the benchmark drains on this thread, so the
// thread is adopted before anything runs.
int main(int argc, char** argv) {
    qor::platform::MainLoop::shared().adoptCurrentThread();
    return qor::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_DedupClickWith10000Keys", "BM_BareMapDedupWith10000Keys"}, {"BM_ValidateClick", "BM_BareClickCheck"}},
        {{"BM_DedupClickWith10000Keys", 1000}, {"BM_ValidateClick", 2000}});
}
