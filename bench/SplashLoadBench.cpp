// A whole splash load through QORSdk::loadSplashAd (preflight, local decision, strategy GET if any, gzip POST, inflate,
// decode, bid order, countdown and show timeout, bids through the splash mapper until one is usable) beside the
// bare exchange of the same requests (bench/BareAdExchange.h: libcurl, zlib, nlohmann), with answers of 1 and of
// 20 bids, timed in one loop, alternating, as bench/SdkLoadBench.cpp does for native loads. The ad service runs in
// a child process, so the process's CPU time is the client's alone. ratio_async sets the SDK beside the bare
// exchange run on a pool thread with its end awaited on the main loop, as the SDK's load runs; ratio_cpu sets the
// CPU time per load beside the bare side's.
// Then the load's own steps without the network: mapping a decoded 20-bid answer whose best bids have no picture,
// so most of them go through the mapper, and one call-to-action choice.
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
#include "qor/formats/splash/QORSplashAdLoader.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"

namespace {

using qor::platform::MainLoop;
using qor::testkit::EmbeddedAdService;
using qor::testkit::LoopbackServer;

// ---- the ad service, in a child process -----------------------------------------------------------------------

qor::bench::ChildService& serviceProcess() {
    static qor::bench::ChildService process;
    return process;
}

// `count` splash bids priced from 500 down; all but the last have no picture or video, so a load maps them all.
std::string splashBids(std::size_t count) {
    std::string bids;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "splash-" + std::to_string(i);
        const bool usable = i + 1 == count;
        bids += (i > 0 ? "," : "");
        bids += R"({"id":")" + id + R"(","impid":"imp-s","price":)" + std::to_string(500 - i) + R"(,"title":"Splash )" +
                id + R"(","actionText":" Open ",)" +
                (usable ? R"("images":["https://cdn.example.com/splash/)" + id + R"(.jpg"],)" : std::string()) +
                R"("clickurl":"https://www.example.com/splash?ad=)" + id +
                R"(",)"
                R"("showMurls":["https://track.example.com/show?ad=)" +
                id +
                R"("],)"
                R"("tracking":[{"event":"video_skip","urls":["https://track.example.com/skip?ad=)" +
                id + R"("]}]})";
    }
    return R"({"id":"resp-splash-bench","seatbid":[{"bid":[)" + bids + "]}]}";
}

EmbeddedAdService::Answer gzipAnswer(const std::string& json) {
    EmbeddedAdService::Answer answer;
    answer.status = 200;
    answer.contentType = "application/json";
    answer.body = EmbeddedAdService::gzip(json);
    answer.headers.emplace_back("Content-Encoding", "gzip");
    return answer;
}

// Forks before any thread starts. The child answers splash requests with the bid count last chosen on
// "/bench/bids-1" or "/bench/bids-20", and tells the last ad request's JSON and strategy target.
bool startServiceProcess() {
    return serviceProcess().start([](auto stopped) {
        EmbeddedAdService service;
        service.setAdAnswer(EmbeddedAdService::kSplashAdType, gzipAnswer(splashBids(1)));
        service.setStrategyAnswer({.status = 200, .body = R"({"code":0,"msg":"ok"})"});
        for (const std::size_t count : {1u, 20u}) {
            service.server().route("GET", "/bench/bids-" + std::to_string(count), [&service, count](const auto&) {
                service.setAdAnswer(EmbeddedAdService::kSplashAdType, gzipAnswer(splashBids(count)));
                return LoopbackServer::Response{.status = 200, .body = "ok"};
            });
        }
        service.server().route("GET", "/bench/ad-json", [&](const LoopbackServer::Request&) {
            const auto requests = service.adRequests();
            return LoopbackServer::Response{.status = 200, .body = requests.empty() ? "" : requests.back().json};
        });
        service.server().route("GET", "/bench/strategy-target", [&](const LoopbackServer::Request&) {
            std::string target;
            for (const auto& received : service.server().received()) {
                if (received.path == EmbeddedAdService::kStrategyPath) target = received.target;
            }
            return LoopbackServer::Response{.status = 200, .body = target};
        });
        stopped(service.start() ? service.port() : -1);
        service.stop();
    });
}

void stopServiceProcess() { serviceProcess().stop(); }

// The strategy GET (when the load made one) and the gzip POST the SDK sent for its last load, replayed bare.
std::optional<qor::bench::BareAdExchange> recordedExchange() {
    const std::string base = serviceProcess().baseUrl();
    qor::bench::BareAdExchange probe({}, {}, {}, true);
    const std::optional<std::string> json = probe.fetch(base + "/bench/ad-json");
    const std::optional<std::string> target = probe.fetch(base + "/bench/strategy-target");
    if (!json || json->empty() || !target) return std::nullopt;
    // A load whose decision needs no strategy fetch replays the POST alone.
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
bool loadSplash(const qor::QORSplashAdLoadRequest& request) {
    std::atomic<bool> done{false};
    bool success = false;
    startedSdk().loadSplashAd(request, [&](const qor::QORSplashAdLoadResult& loaded) {
        success = loaded.isSuccess();
        done.store(true, std::memory_order_release);
        MainLoop::shared().post([] {});
    });
    MainLoop::shared().runUntil([&] { return done.load(std::memory_order_acquire); }, 10.0);
    return done.load(std::memory_order_acquire) && success;
}

const qor::QORSplashAdLoadRequest& splashRequest() {
    static const qor::QORSplashAdLoadRequest request{.mediaSiteId = "ms-splash-bench",
                                                     .tagId = "tag-s",
                                                     .size = {1080, 1920},
                                                     .dplink = 1,
                                                     .timeout = 10.0,
                                                     .countdownSeconds = 5,
                                                     .showTimeout = 4.0};
    return request;
}

void BM_SideBySideSplashLoad(benchmark::State& state) {
    const auto bids = static_cast<std::size_t>(state.range(0));
    qor::bench::BareAdExchange({}, {}, {}, true)
        .fetch(serviceProcess().baseUrl() + "/bench/bids-" + std::to_string(bids));
    if (!loadSplash(splashRequest())) {
        state.SkipWithError("the SDK load failed");
        return;
    }
    std::optional<qor::bench::BareAdExchange> bare = recordedExchange();
    if (!bare) {
        state.SkipWithError("could not read back the recorded load");
        return;
    }
    qor::bench::sideBySideLoad(
        state, [] { return loadSplash(splashRequest()); }, [&] { return bare->run(); });
}

BENCHMARK(BM_SideBySideSplashLoad)->Arg(1)->Arg(20)->UseRealTime()->MinTime(2.0);

// ---- the load's own steps ------------------------------------------------------------------------------------

// The 20-bid answer as the SDK decodes it, mapped as a load maps it: 19 bids rejected, the last accepted.
void BM_MapSplashResponse20(benchmark::State& state) {
    const std::string json = splashBids(20);
    const auto response = qor::AdResponse::decode(qor::platform::Bytes(json.begin(), json.end()));
    if (!response) {
        state.SkipWithError("the answer does not decode");
        return;
    }
    const qor::QORRequestContext context = qor::QORRequestContext::make(qor::QORErrorModule::sdk, "loadSplashAd");
    for (auto _ : state) {
        auto result = qor::QORSplashAdLoader::mapSplashLoadResponse(*response, splashRequest(), context);
        if (!result.isSuccess()) state.SkipWithError("no splash ad mapped");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MapSplashResponse20)->Unit(benchmark::kMicrosecond);

void BM_SplashCTAChoice(benchmark::State& state) {
    const std::string seed = "0f8fad5b-d9cb-469f-a165-70867728950e";
    for (auto _ : state) {
        auto config = qor::selectSplashCTAStyle("", "splash-view-loader", "https://cdn.example.com/splash/a.jpg", seed);
        benchmark::DoNotOptimize(config);
    }
}
BENCHMARK(BM_SplashCTAChoice);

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
