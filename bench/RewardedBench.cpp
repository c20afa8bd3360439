// A whole rewarded load through the SDK object (preflight, local decision, gzip POST, inflate, decode, bid order,
// settings, every bid through the rewarded mapper) beside the bare exchange of the same request
// (bench/BareAdExchange.h: libcurl, zlib, nlohmann), timed in one loop, alternating; the ad service runs in a child
// process, so the process's CPU time is the client's alone. ratio_async sets the SDK beside the bare exchange run
// on a pool thread with its end awaited on the main loop, as the SDK's load runs; ratio_cpu their CPU per load.
// Then a rewarded view's bind and first layout, and one tick of its reward pill.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "bench/BareAdExchange.h"
#include "bench/BenchRatio.h"
#include "bench/ChildService.h"
#include "bench/SideBySideLoad.h"
#include "qor/core/QORSdk.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/reporting/QORAdReportContext.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"

namespace {

using qor::platform::MainLoop;
using qor::testkit::EmbeddedAdService;
using qor::testkit::LoopbackServer;

qor::bench::ChildService& rewardedService() {
    static qor::bench::ChildService process;
    return process;
}

// Forks before any thread starts. The child answers rewarded requests with its video fill, gzip-encoded, and tells
// the last ad request's JSON.
bool startRewardedService() {
    return rewardedService().start([](auto stopped) {
        EmbeddedAdService service;
        service.setAdAnswer(
            EmbeddedAdService::kRewardedAdType,
            EmbeddedAdService::answer(EmbeddedAdService::Fixture::videoFill, EmbeddedAdService::Encoding::gzip));
        service.setStrategyAnswer({.status = 200, .body = R"({"code":0,"msg":"ok"})"});
        service.server().route("GET", "/bench/ad-json", [&](const LoopbackServer::Request&) {
            const auto requests = service.adRequests();
            return LoopbackServer::Response{.status = 200, .body = requests.empty() ? "" : requests.back().json};
        });
        stopped(service.start() ? service.port() : -1);
        service.stop();
    });
}

qor::QORSdk& rewardedSdk() {
    static qor::QORSdk* sdk = [] {
        qor::QORSdk& shared = qor::QORSdk::shared();
        shared.initialize(qor::testkit::configurationFor(rewardedService().baseUrl()));
        return &shared;
    }();
    return *sdk;
}

const qor::QORRewardedVideoLoadRequest& rewardedRequest() {
    static const qor::QORRewardedVideoLoadRequest request{.mediaSiteId = "ms-rewarded-bench",
                                                          .tagId = "tag-rv",
                                                          .size = {1080, 1920},
                                                          .dplink = 1,
                                                          .timeout = 10,
                                                          .showTimeout = 30};
    return request;
}

// Whether the load succeeded. The result is only looked at, not copied: the bare side keeps nothing either.
bool loadRewarded() {
    std::atomic<bool> done{false};
    bool success = false;
    rewardedSdk().loadRewardedVideoAd(rewardedRequest(), [&](const qor::QORRewardedVideoLoadResult& loaded) {
        success = loaded.isSuccess();
        done.store(true, std::memory_order_release);
        MainLoop::shared().post([] {});
    });
    MainLoop::shared().runUntil([&] { return done.load(std::memory_order_acquire); }, 10.0);
    return done.load(std::memory_order_acquire) && success;
}

void BM_SideBySideRewardedLoad(benchmark::State& state) {
    if (!loadRewarded()) {
        state.SkipWithError("the SDK load failed");
        return;
    }
    const std::string base = rewardedService().baseUrl();
    qor::bench::BareAdExchange probe({}, {}, {}, true);
    const std::optional<std::string> json = probe.fetch(base + "/bench/ad-json");
    if (!json || json->empty()) {
        state.SkipWithError("could not read back the recorded load");
        return;
    }
    qor::bench::BareAdExchange bare({}, base + EmbeddedAdService::kAdPath, *json, true);
    qor::bench::sideBySideLoad(state, loadRewarded, [&] { return bare.run(); });
}
BENCHMARK(BM_SideBySideRewardedLoad)->UseRealTime()->MinTime(2.0);

qor::QORRewardedVideoDisplayModel benchRewardedModel() {
    qor::Bid bid = qor::Bid::make({.id = "rv1", .price = 10, .title = "Castle Quest", .desc = "Build your kingdom"});
    qor::VideoAsset video;
    video.url = "https://v.example.com/bench.mp4";
    bid.video = video;
    qor::RespApp app;
    app.developer = "Quest Studio";
    app.name = "Castle Quest";
    app.size = 1'572'864;
    bid.app = app;
    return *qor::QORRewardedVideoDisplayModelMapper::map(bid, "r", "t", 30, 15, qor::QORVideoPlaybackConfig{},
                                                         qor::QORRewardedVideoPolicy{.skipAfterSeconds = 15,
                                                                                     .autoCloseAfterReward = false,
                                                                                     .skipEnabled = true,
                                                                                     .rewardOnVideoComplete = true,
                                                                                     .maxRewardPerSession = {}},
                                                         std::nullopt);
}

// Reports nothing: the view's own work is what is timed.
class SilentRewardedReporter final : public qor::QORRewardedVideoReporter {
public:
    using qor::QORRewardedVideoReporter::reportClick;
    using qor::QORRewardedVideoReporter::reportClose;
    using qor::QORRewardedVideoReporter::reportDeeplinkResult;
    using qor::QORRewardedVideoReporter::reportExposure;
    using qor::QORRewardedVideoReporter::reportRewardEarned;
    void reportExposure(const qor::Bid&) override {}
    void reportClick(const qor::Bid&, std::optional<qor::platform::ui::Point>) override {}
    void reportClose(const qor::Bid&) override {}
    void reportDeeplinkResult(const qor::Bid&, bool) override {}
    void reportVideoEvent(const qor::Bid&, qor::QORVideoEvent) override {}
    void reportVideoEvent(const qor::Bid&, const qor::QORAdReportContext&, qor::QORVideoEvent) override {}
    void reportRewardEarned(const qor::Bid&) override {}
};

std::shared_ptr<qor::QORRewardedVideoEventBridge> benchRewardedBridge() {
    return std::make_shared<qor::QORRewardedVideoEventBridge>(
        std::make_shared<SilentRewardedReporter>(), qor::QORRequestContext::make(qor::QORErrorModule::sdk, "bench"),
        std::weak_ptr<qor::QORRewardedVideoAdDelegate>{});
}

// Binding a fresh full-screen view, then its first layout; recycling is not timed. The target is under 2 ms.
void BM_SdkRewardedViewBindAndFirstLayout(benchmark::State& state) {
    const auto model = benchRewardedModel();
    const auto bridge = benchRewardedBridge();
    for (auto _ : state) {
        auto view = std::make_shared<qor::QORRewardedVideoAdView>(qor::platform::ui::Rect{0, 0, 390, 844});
        view->bind(model, bridge, std::nullopt, qor::QORRewardedVideoAdView::initialExposureConfig);
        view->layoutIfNeeded();
        state.PauseTiming();
        view->prepareForReuse();
        view.reset();
        MainLoop::shared().drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SdkRewardedViewBindAndFirstLayout)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One refresh of the reward pill, as the one-second timer runs it. The target is under 50 µs.
void BM_SdkRewardedPillTick(benchmark::State& state) {
    auto view = std::make_shared<qor::QORRewardedVideoAdView>(qor::platform::ui::Rect{0, 0, 390, 844});
    view->bind(benchRewardedModel(), benchRewardedBridge(), std::nullopt,
               qor::QORRewardedVideoAdView::initialExposureConfig);
    for (auto _ : state) view->refreshRewardPill();
    view->prepareForReuse();
}
BENCHMARK(BM_SdkRewardedPillTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!startRewardedService()) {
        std::fprintf(stderr, "could not start the ad service process\n");
        return 1;
    }
    MainLoop::shared().adoptCurrentThread();
    const int status = qor::bench::runWithRatios(argc, argv, {});
    qor::QORSdk::shared().shutdown();
    rewardedService().stop();
    return status;
}
