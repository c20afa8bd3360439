// A whole banner load through the SDK object (preflight, local decision, strategy GET for the display style, gzip
// POST, inflate, decode, bid order, policy resolution, every bid through the banner mapper) beside the bare
// exchange of the same requests (bench/BareAdExchange.h: libcurl, zlib, nlohmann), with answers of 1 and of 20 bids,
// timed in one loop, alternating, as bench/SdkLoadBench.cpp does for native loads. The ad service runs in a child
// process, so the process's CPU time is the client's alone. ratio_async sets the SDK beside the bare exchange run
// on a pool thread with its end awaited on the main loop, as the SDK's load runs. An interstitial load (one image
// bid) is set beside its own exchange the same way.
// Then the per-call costs of a shown banner: an exposure and a click through the report coordinator (with the
// bridge and a reporter that only counts, so the report's own network work is not in it) and one refresh tick of
// the refresh controller (its timer on a serial queue, the action counting).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareAdExchange.h"
#include "bench/BenchRatio.h"
#include "bench/ChildService.h"
#include "bench/SideBySideLoad.h"
#include "qor/base/QORConfiguration.h"
#include "qor/core/QORSdk.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/formats/banner/QORBannerRefreshController.h"
#include "qor/formats/banner/QORBannerReportCoordinator.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadRequest.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/reporting/QORAdReportContext.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"

namespace {

using qor::platform::MainLoop;
using qor::testkit::EmbeddedAdService;
using qor::testkit::LoopbackServer;

double processCpuMicros() { return qor::bench::cpuMicros(CLOCK_PROCESS_CPUTIME_ID); }

// ---- the ad service, in a child process -----------------------------------------------------------------------

qor::bench::ChildService& serviceProcess() {
    static qor::bench::ChildService process;
    return process;
}

// `count` banner bids, the four fixtures in turn, each with its own id and price.
std::string bannerBids(std::size_t count) {
    std::string bids;
    for (std::size_t i = 0; i < count; ++i) {
        std::string bid = EmbeddedAdService::bannerBidJson(static_cast<EmbeddedAdService::BannerFixture>(i % 4),
                                                           static_cast<std::int64_t>(500 - i));
        const std::string idKey = R"("id":"banner-)";
        bid.insert(bid.find(idKey) + idKey.size(), std::to_string(i) + "-");
        bids += (i > 0 ? "," : "") + bid;
    }
    return R"({"id":"resp-banner-bench","seatbid":[{"bid":[)" + bids + "]}]}";
}

// One image interstitial bid, as the interstitial load takes the best bid only.
std::string interstitialBids() {
    return R"({"id":"resp-interstitial-bench","seatbid":[{"bid":[)" +
           EmbeddedAdService::interstitialBidJson(EmbeddedAdService::InterstitialFixture::appImage, 500) + "]}]}";
}

EmbeddedAdService::Answer gzipAnswer(const std::string& json) {
    EmbeddedAdService::Answer answer;
    answer.status = 200;
    answer.contentType = "application/json";
    answer.body = EmbeddedAdService::gzip(json);
    answer.headers.emplace_back("Content-Encoding", "gzip");
    return answer;
}

// Forks before any thread starts. The child answers banner requests with the bid count last chosen on
// "/bench/bids-1" or "/bench/bids-20", and tells the last ad request's JSON and strategy target.
bool startServiceProcess() {
    return serviceProcess().start([](auto stopped) {
        EmbeddedAdService service;
        service.setAdAnswer(EmbeddedAdService::kBannerAdType, gzipAnswer(bannerBids(1)));
        service.setAdAnswer(EmbeddedAdService::kInterstitialAdType, gzipAnswer(interstitialBids()));
        service.setStrategyAnswer({.status = 200, .body = R"({"code":0,"msg":"ok"})"});
        for (const std::size_t count : {1u, 20u}) {
            service.server().route("GET", "/bench/bids-" + std::to_string(count), [&service, count](const auto&) {
                service.setAdAnswer(EmbeddedAdService::kBannerAdType, gzipAnswer(bannerBids(count)));
                return LoopbackServer::Response{.status = 200, .body = "ok"};
            });
        }
        service.server().route("GET", "/bench/ad-json", [&](const LoopbackServer::Request&) {
            const auto requests = service.adRequests();
            return LoopbackServer::Response{.status = 200, .body = requests.empty() ? "" : requests.back().json};
        });
        // The strategy target of the requests since the last "/bench/forget": empty when the load made no GET.
        std::size_t forgotten = 0;
        service.server().route("GET", "/bench/forget", [&](const LoopbackServer::Request&) {
            forgotten = service.server().received().size();
            return LoopbackServer::Response{.status = 200, .body = "ok"};
        });
        service.server().route("GET", "/bench/strategy-target", [&](const LoopbackServer::Request&) {
            std::string target;
            const auto received = service.server().received();
            for (std::size_t i = std::min(forgotten, received.size()); i < received.size(); ++i) {
                if (received[i].path == EmbeddedAdService::kStrategyPath) target = received[i].target;
            }
            return LoopbackServer::Response{.status = 200, .body = target};
        });
        stopped(service.start() ? service.port() : -1);
        service.stop();
    });
}

void stopServiceProcess() { serviceProcess().stop(); }

// The strategy GET (when the load made one: the banner's display style needs it, an interstitial load makes none)
// and the gzip POST the SDK sent for its last load, replayed bare.
std::optional<qor::bench::BareAdExchange> recordedExchange() {
    const std::string base = serviceProcess().baseUrl();
    qor::bench::BareAdExchange probe({}, {}, {}, true);
    const std::optional<std::string> json = probe.fetch(base + "/bench/ad-json");
    const std::optional<std::string> target = probe.fetch(base + "/bench/strategy-target");
    if (!json || json->empty() || !target) return std::nullopt;
    return std::optional<qor::bench::BareAdExchange>(std::in_place, target->empty() ? "" : base + *target,
                                                     base + EmbeddedAdService::kAdPath, *json, true);
}

// ---- the SDK side -------------------------------------------------------------------------------------------

qor::QORSdk& startedSdk() {
    static qor::QORSdk* sdk = [] {
        qor::QORSdk& shared = qor::QORSdk::shared();
        shared.initialize(qor::testkit::configurationFor(serviceProcess().baseUrl()));
        return &shared;
    }();
    return *sdk;
}

// Whether the load succeeded. The result is only looked at, not copied: the bare side keeps nothing either.
bool loadBanner(const qor::QORBannerAdLoadRequest& request) {
    std::atomic<bool> done{false};
    bool success = false;
    startedSdk().loadBannerAd(request, [&](const qor::QORBannerAdLoadResult& loaded) {
        success = loaded.isSuccess();
        done.store(true, std::memory_order_release);
        MainLoop::shared().post([] {});
    });
    MainLoop::shared().runUntil([&] { return done.load(std::memory_order_acquire); }, 10.0);
    return done.load(std::memory_order_acquire) && success;
}

bool loadInterstitial() {
    static const qor::QORInterstitialAdLoadRequest request{.mediaSiteId = "ms-interstitial-bench",
                                                           .tagId = "tag-i",
                                                           .size = {375, 667},
                                                           .dplink = 1,
                                                           .timeout = 10.0,
                                                           .showTimeout = 30.0};
    std::atomic<bool> done{false};
    bool success = false;
    startedSdk().loadInterstitialAd(request, [&](const qor::QORInterstitialAdLoadResult& loaded) {
        success = loaded.isSuccess();
        done.store(true, std::memory_order_release);
        MainLoop::shared().post([] {});
    });
    MainLoop::shared().runUntil([&] { return done.load(std::memory_order_acquire); }, 10.0);
    return done.load(std::memory_order_acquire) && success;
}

const qor::QORBannerAdLoadRequest& bannerRequest() {
    static const qor::QORBannerAdLoadRequest request{.mediaSiteId = "ms-banner-bench",
                                                     .tagId = "tag-b",
                                                     .bannerSize = qor::QORBannerSize::banner320x50,
                                                     .layoutMode = qor::QORBannerLayoutMode::aspectFill,
                                                     .imageCount = 1,
                                                     .bidfloor = std::nullopt,
                                                     .dplink = 1,
                                                     .timeout = 10.0,
                                                     .showCloseButton = true,
                                                     .refreshPolicy = std::nullopt};
    return request;
}

// The SDK's load beside the bare replay of the exchange it made, alternating, in one loop.
template <class Load>
void sideBySideLoad(benchmark::State& state, Load sdkLoad) {
    // Only this load's requests count: an earlier benchmark's strategy GET is not replayed for a load without one.
    qor::bench::BareAdExchange({}, {}, {}, true).fetch(serviceProcess().baseUrl() + "/bench/forget");
    if (!sdkLoad()) {
        state.SkipWithError("the SDK load failed");
        return;
    }
    std::optional<qor::bench::BareAdExchange> bare = recordedExchange();
    if (!bare) {
        state.SkipWithError("could not read back the recorded load");
        return;
    }
    qor::bench::sideBySideLoad(state, sdkLoad, [&] { return bare->run(); });
}

void BM_SideBySideBannerLoad(benchmark::State& state) {
    const auto bids = static_cast<std::size_t>(state.range(0));
    qor::bench::BareAdExchange({}, {}, {}, true)
        .fetch(serviceProcess().baseUrl() + "/bench/bids-" + std::to_string(bids));
    sideBySideLoad(state, [] { return loadBanner(bannerRequest()); });
}
BENCHMARK(BM_SideBySideBannerLoad)->Arg(1)->Arg(20)->UseRealTime()->MinTime(2.0);

// An interstitial load runs the same pipeline with its own loader, show timeout and playback resolution.
void BM_SideBySideInterstitialLoad(benchmark::State& state) { sideBySideLoad(state, loadInterstitial); }
BENCHMARK(BM_SideBySideInterstitialLoad)->UseRealTime()->MinTime(2.0);

// ---- per call: coordinator events and refresh ticks --------------------------------------------------------

// Counts what the bridge reports.
class CountingReporter final : public qor::QORAdReporter {
public:
    std::uint64_t calls = 0;
    void reportExposure(const qor::Bid&) override { ++calls; }
    void reportExposure(const qor::Bid&, const qor::QORAdReportContext&) override { ++calls; }
    void reportClick(const qor::Bid&, std::optional<qor::platform::ui::Point>) override { ++calls; }
    void reportClick(const qor::Bid&, const qor::QORAdReportContext&,
                     std::optional<qor::platform::ui::Point>) override {
        ++calls;
    }
    void reportClose(const qor::Bid&) override { ++calls; }
    void reportClose(const qor::Bid&, const qor::QORAdReportContext&) override { ++calls; }
    void reportDeeplinkResult(const qor::Bid&, bool) override { ++calls; }
    void reportDeeplinkResult(const qor::Bid&, const qor::QORAdReportContext&, bool) override { ++calls; }
};

qor::QORBannerDisplayModel benchBannerModel() {
    const auto bid = qor::Bid::make({.id = "banner-bench",
                                     .price = 300,
                                     .images = std::vector<std::string>{"https://cdn.example.com/banner/1.jpg"},
                                     .showMurls = std::vector<std::string>{"https://t.example.com/show"},
                                     .clickMurls = std::vector<std::string>{"https://t.example.com/click"}});
    return *qor::QORBannerDisplayModelMapper::map(bid, "req", "trace", bannerRequest(),
                                                  qor::QORBannerRefreshPolicy(true, 30, 5, std::nullopt), std::nullopt);
}

struct CoordinatorRig {
    std::shared_ptr<CountingReporter> reporter = std::make_shared<CountingReporter>();
    std::shared_ptr<qor::QORBannerAdDelegate> delegate = std::make_shared<qor::QORBannerAdDelegate>();
    qor::QORBannerReportCoordinator coordinator{
        std::make_shared<qor::QORBannerEventBridge>(
            reporter, qor::QORRequestContext::make(qor::QORErrorModule::sdk, "bench"), delegate),
        qor::QORExposureConfig{.visibleRatioThreshold = 0.5,
                               .minimumVisibleDuration = 1,
                               .checkInterval = 0.2,
                               .minimumAlpha = 0.1,
                               .autoStart = false},
        std::make_shared<qor::QOREventDeduplicator>(), std::make_shared<qor::QORActionThrottle>(0.5),
        qor::QORRequestContext::make(qor::QORErrorModule::sdk, "bench")};
    qor::QORBannerDisplayModel model = benchBannerModel();
};

// One exposure per display: each iteration binds a new display (as a refresh does) and reports its exposure;
// the bind alone is timed beside it (bind_us) so the exposure's own share shows.
void BM_CoordinatorExposure(benchmark::State& state) {
    CoordinatorRig rig;
    double bindMicros = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rig.coordinator.onBind(rig.model);
        bindMicros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (!rig.coordinator.onDisplay(rig.model.displayModel)) state.SkipWithError("exposure not reported");
    }
    state.counters["bind_us"] =
        bindMicros / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_CoordinatorExposure)->Unit(benchmark::kMicrosecond);

// Clicks 1 s apart on a manual clock, so each passes the throttle and is reported.
void BM_CoordinatorClick(benchmark::State& state) {
    auto clock = std::make_shared<qor::platform::ManualClock>();
    const qor::platform::ScopedClock scoped(clock);
    CoordinatorRig rig;
    rig.coordinator.onBind(rig.model);
    rig.coordinator.onAttached();
    for (auto _ : state) {
        clock->advance(1.0);
        if (!rig.coordinator.onClick(rig.model.displayModel, qor::platform::ui::Point{10, 20})) {
            state.SkipWithError("click not reported");
        }
    }
}
BENCHMARK(BM_CoordinatorClick)->Unit(benchmark::kMicrosecond);

// The refresh timer ticking every 50 µs (the setters store an interval the constructor would raise to 1 s) for
// the benchmark's time: wall time and process CPU per tick (tick_cpu_us), which holds the timer's thread waking,
// the hand-off to the serial queue and its thread waking as well as the tick itself. Beside it, in the same loop,
// the bare runtime doing that much: a repeating timer at the same cadence on its own serial queue whose handler
// only counts (bare_tick_cpu_us). Their difference (tick_own_cpu_us) is what the controller adds to a tick.
void BM_RefreshTick(benchmark::State& state) {
    constexpr double kInterval = 50e-6;
    auto ticks = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto controller = std::make_shared<qor::QORBannerRefreshController>(
        qor::platform::DispatchQueue::makeSerial("com.qor.banner.refresh"), [ticks] { ++*ticks; });
    qor::QORBannerRefreshPolicy policy(true, 1, 1, std::nullopt);
    policy.interval = kInterval;
    policy.minInterval = kInterval;
    auto bareTicks = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto bareQueue = qor::platform::DispatchQueue::makeSerial("com.qor.bench.bare-timer");
    std::shared_ptr<qor::platform::DispatchTimer> bareTimer;
    // Ticks and process CPU over 100 ms of `run()` followed by `halt()`; answers the wall time taken.
    const auto measure = [](std::atomic<std::uint64_t>& counter, std::uint64_t& total, double& cpu, auto run,
                            auto halt) {
        const std::uint64_t before = counter.load();
        const double cpuStart = processCpuMicros();
        const auto start = std::chrono::steady_clock::now();
        run();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        halt();
        const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuMicros() - cpuStart;
        total += counter.load() - before;
        return wall;
    };
    std::uint64_t total = 0;
    std::uint64_t bareTotal = 0;
    double cpu = 0;
    double wall = 0;
    double bareCpu = 0;
    for (auto _ : state) {
        wall += measure(
            *ticks, total, cpu, [&] { controller->start(policy); }, [&] { controller->stop(); });
        // A timer made and armed per start, as the controller's start does.
        measure(
            *bareTicks, bareTotal, bareCpu,
            [&] {
                bareTimer = qor::platform::DispatchTimer::make(bareQueue, [bareTicks] { ++*bareTicks; });
                bareTimer->schedule(kInterval, kInterval);
            },
            [&] {
                bareTimer->cancel();
                bareTimer.reset();
            });
    }
    if (total == 0 || bareTotal == 0) {
        state.SkipWithError("the timer never ticked");
        return;
    }
    const double tickCpu = cpu / static_cast<double>(total);
    const double bareTickCpu = bareCpu / static_cast<double>(bareTotal);
    state.counters["ticks"] = static_cast<double>(total);
    state.counters["tick_cpu_us"] = tickCpu;
    state.counters["tick_wall_us"] = wall / static_cast<double>(total);
    state.counters["bare_tick_cpu_us"] = bareTickCpu;
    state.counters["tick_own_cpu_us"] = tickCpu - bareTickCpu;
}
BENCHMARK(BM_RefreshTick)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (!startServiceProcess()) {
        std::fprintf(stderr, "could not start the ad service process\n");
        return 1;
    }
    MainLoop::shared().adoptCurrentThread();
    const int status = qor::bench::runWithRatios(argc, argv, {});
    qor::QORSdk::shared().shutdown();
    stopServiceProcess();
    return status;
}
