// The ad request road against the bare libraries doing the same work in the same run: decoding an ad response
// against a bare nlohmann parse of the same bytes, the gzip codec against bare zlib on the same input, and one
// whole ad request over loopback against bare libcurl and zlib doing the same exchange followed by a bare parse.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "bench/BareAdExchange.h"
#include "bench/BenchRatio.h"
#include "qor/base/QORConfiguration.h"
#include "qor/core/DefaultAdRequestService.h"
#include "qor/network/DefaultDeviceInfoProvider.h"
#include "qor/network/DefaultGeoInfoProvider.h"
#include "qor/network/DefaultNetworkInfoProvider.h"
#include "qor/network/DefaultPrivacyPermissionProvider.h"
#include "qor/network/GzipCodec.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/DefaultStrategyService.h"
#include "qor/strategy/QORDisplayStyleResolution.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"

namespace {

using qor::platform::Bytes;
using qor::testkit::EmbeddedAdService;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

const Bytes& typicalResponse() {
    static const Bytes bytes = bytesOf(EmbeddedAdService::fillResponseJson(3));
    return bytes;
}

const Bytes& largeResponse() {
    static const Bytes bytes = bytesOf(EmbeddedAdService::fillResponseJson(200));
    return bytes;
}

void decodeSdk(benchmark::State& state, const Bytes& body) {
    for (auto _ : state) {
        auto response = qor::AdResponse::decode(body);
        if (!response) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void decodeBare(benchmark::State& state, const Bytes& body) {
    for (auto _ : state) {
        auto json = nlohmann::json::parse(body.begin(), body.end());
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_SdkDecodeTypical(benchmark::State& state) { decodeSdk(state, typicalResponse()); }
void BM_BareParseTypical(benchmark::State& state) { decodeBare(state, typicalResponse()); }
void BM_SdkDecodeLarge(benchmark::State& state) { decodeSdk(state, largeResponse()); }
void BM_BareParseLarge(benchmark::State& state) { decodeBare(state, largeResponse()); }
BENCHMARK(BM_SdkDecodeTypical);
BENCHMARK(BM_BareParseTypical);
BENCHMARK(BM_SdkDecodeLarge);
BENCHMARK(BM_BareParseLarge);

// ---- gzip -----------------------------------------------------------------------------------------------------

using qor::bench::bareGunzip;
using qor::bench::bareGzip;

void BM_SdkGzipCompress(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qor::GzipCodec::compress(largeResponse()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeResponse().size()));
}
void BM_BareZlibCompress(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bareGzip(largeResponse()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeResponse().size()));
}
void BM_SdkGzipDecompress(benchmark::State& state) {
    const Bytes compressed = bareGzip(largeResponse());
    for (auto _ : state) benchmark::DoNotOptimize(qor::GzipCodec::decompress(compressed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeResponse().size()));
}
void BM_BareZlibDecompress(benchmark::State& state) {
    const Bytes compressed = bareGzip(largeResponse());
    for (auto _ : state) benchmark::DoNotOptimize(bareGunzip(compressed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeResponse().size()));
}
BENCHMARK(BM_SdkGzipCompress);
BENCHMARK(BM_BareZlibCompress);
BENCHMARK(BM_SdkGzipDecompress);
BENCHMARK(BM_BareZlibDecompress);

// ---- one whole ad request over loopback ---------------------------------------------------------------------
// The bare side does the work the protocol itself demands and nothing more: the same request JSON compressed
// by zlib with the same settings, one libcurl POST, one parse of the answer; for a placement whose display style
// the server's strategy settles, first one libcurl GET of the same strategy URL and one parse of that answer.

constexpr std::size_t kRequestsPerConnection = 16;

EmbeddedAdService& adService() {
    static EmbeddedAdService* service = [] {
        auto* created = new EmbeddedAdService();
        created->setAdAnswer(EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill));
        // Each kept-alive connection is served by one server thread, and how fast that thread wakes depends on
        // the core it landed on; with one connection per side for a whole run, that alone moved the ratio by
        // up to 0.4 between runs. Connections closed every few requests give both sides many draws.
        created->server().setKeepAliveMaxCount(kRequestsPerConnection);
        created->start();
        return created;
    }();
    return *service;
}

std::unique_ptr<qor::DefaultAdRequestService> makeService() {
    const qor::QORConfiguration configuration = qor::testkit::configurationFor(adService().baseUrl());
    return std::make_unique<qor::DefaultAdRequestService>(
        [configuration] { return configuration; }, std::make_shared<qor::DefaultDeviceInfoProvider>(),
        std::make_shared<qor::DefaultNetworkInfoProvider>(),
        std::make_shared<qor::DefaultGeoInfoProvider>(std::make_shared<qor::DefaultPrivacyPermissionProvider>()),
        std::make_shared<qor::URLSessionHTTPClient>(qor::platform::HttpSession::shared()), std::nullopt);
}

// A placement rendered by the host app: its display style needs no strategy, so the load is one POST.
qor::AdLoadRequest hostRenderedRequest() {
    qor::AdLoadRequest request = qor::testkit::nativeLoadRequest();
    request.renderMode = qor::QORAdRenderMode::appNative;
    return request;
}

void sdkAdRequest(benchmark::State& state, const qor::AdLoadRequest& request) {
    auto service = makeService();
    for (auto _ : state) {
        auto response = service->loadAd(request);
        if (!response) state.SkipWithError(response.error().debugDescription.c_str());
        benchmark::DoNotOptimize(response);
    }
}

void BM_SdkAdRequest(benchmark::State& state) { sdkAdRequest(state, hostRenderedRequest()); }
void BM_SdkAdRequestWithStrategy(benchmark::State& state) { sdkAdRequest(state, qor::testkit::nativeLoadRequest()); }

// What the SDK sent for one load of `request`: the strategy URL (empty when none) and the ad request JSON.
struct RecordedLoad {
    std::string strategyUrl;
    std::string adRequestJson;
};

RecordedLoad recordLoad(const qor::AdLoadRequest& request) {
    adService().clear();
    (void)makeService()->loadAd(request);
    RecordedLoad recorded;
    for (const auto& received : adService().server().received()) {
        if (received.path == EmbeddedAdService::kStrategyPath)
            recorded.strategyUrl = adService().baseUrl() + received.target;
    }
    recorded.adRequestJson = adService().adRequests().at(0).json;
    return recorded;
}

// The bare exchange of one recorded load; the service answers plain JSON.
class BareExchange : public qor::bench::BareAdExchange {
public:
    explicit BareExchange(const RecordedLoad& recorded)
        : BareAdExchange(recorded.strategyUrl, adService().baseUrl() + EmbeddedAdService::kAdPath,
                         recorded.adRequestJson, false) {}
};

void barePostAndParse(benchmark::State& state, RecordedLoad recorded) {
    BareExchange bare(std::move(recorded));
    for (auto _ : state) {
        if (!bare.run()) state.SkipWithError("bare exchange failed");
    }
}

void BM_BarePostAndParse(benchmark::State& state) { barePostAndParse(state, recordLoad(hostRenderedRequest())); }
void BM_BareGetPostAndParse(benchmark::State& state) {
    RecordedLoad recorded = recordLoad(qor::testkit::nativeLoadRequest());
    if (recorded.strategyUrl.empty()) state.SkipWithError("the load fetched no strategy");
    barePostAndParse(state, std::move(recorded));
}

double threadCpuMicros() { return qor::bench::cpuMicros(CLOCK_THREAD_CPUTIME_ID); }

// Both sides in one loop, in alternating order, each timed on its own: whatever else the machine does at a given
// moment slows both alike, so the ratio holds on a loaded machine as on a quiet one.
template <typename Sdk, typename Bare>
void alternate(benchmark::State& state, Sdk sdk, Bare bare) {
    using Clock = std::chrono::steady_clock;
    Clock::duration sdkTime{};
    Clock::duration bareTime{};
    double sdkCpu = 0;
    double bareCpu = 0;
    bool sdkFirst = true;
    const auto timed = [&state](auto& work, Clock::duration& total, double& cpu, const char* failure) {
        const double cpuStart = threadCpuMicros();
        const auto start = Clock::now();
        const bool ok = work();
        total += Clock::now() - start;
        cpu += threadCpuMicros() - cpuStart;
        if (!ok) state.SkipWithError(failure);
    };
    for (auto _ : state) {
        if (sdkFirst) {
            timed(sdk, sdkTime, sdkCpu, "SDK side failed");
            timed(bare, bareTime, bareCpu, "bare side failed");
        } else {
            timed(bare, bareTime, bareCpu, "bare side failed");
            timed(sdk, sdkTime, sdkCpu, "SDK side failed");
        }
        sdkFirst = !sdkFirst;
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double sdkMicros = std::chrono::duration<double, std::micro>(sdkTime).count() / iterations;
    const double bareMicros = std::chrono::duration<double, std::micro>(bareTime).count() / iterations;
    qor::bench::reportSideBySide(state, sdkMicros, bareMicros);
    // The calling thread's CPU: both sides run their transfers on it, so this is each side's own work.
    state.counters["sdk_cpu_us"] = sdkCpu / iterations;
    state.counters["bare_cpu_us"] = bareCpu / iterations;
}

void sideBySide(benchmark::State& state, const qor::AdLoadRequest& request) {
    auto service = makeService();
    BareExchange bare(recordLoad(request));
    alternate(
        state,
        [&] {
            auto response = service->loadAd(request);
            benchmark::DoNotOptimize(response);
            return response.has_value();
        },
        [&] { return bare.run(); });
}

// The strategy fetch alone, beside the bare GET and parse of the same URL: where the strategy variant's extra
// time sits, apart from the ad request.
void BM_SideBySideStrategyFetch(benchmark::State& state) {
    const qor::AdLoadRequest request = qor::testkit::nativeLoadRequest();
    const qor::QORConfiguration configuration = qor::testkit::configurationFor(adService().baseUrl());
    qor::DefaultStrategyService service(
        [configuration] { return configuration; },
        std::make_shared<qor::URLSessionHTTPClient>(qor::platform::HttpSession::shared()));
    const qor::StrategyRequest strategyRequest =
        qor::QORDisplayStyleResolution::strategyRequest(request, configuration);
    const RecordedLoad recorded = recordLoad(request);
    qor::bench::BareAdExchange bare(recorded.strategyUrl, "", "", false);
    alternate(
        state, [&] { return service.loadStrategy(strategyRequest).has_value(); },
        [&] {
            const auto answer = bare.fetch(recorded.strategyUrl);
            if (!answer) return false;
            auto parsed = nlohmann::json::parse(*answer);
            benchmark::DoNotOptimize(parsed);
            return true;
        });
}

void BM_SideBySideAdRequest(benchmark::State& state) { sideBySide(state, hostRenderedRequest()); }
void BM_SideBySideAdRequestWithStrategy(benchmark::State& state) {
    sideBySide(state, qor::testkit::nativeLoadRequest());
}

BENCHMARK(BM_SdkAdRequest)->UseRealTime();
BENCHMARK(BM_BarePostAndParse)->UseRealTime();
BENCHMARK(BM_SdkAdRequestWithStrategy)->UseRealTime();
BENCHMARK(BM_BareGetPostAndParse)->UseRealTime();
BENCHMARK(BM_SideBySideAdRequest)->UseRealTime();
BENCHMARK(BM_SideBySideAdRequestWithStrategy)->UseRealTime();
BENCHMARK(BM_SideBySideStrategyFetch)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The benchmarks run on the main thread, as a host's loads start from it.
    qor::platform::MainLoop::shared().adoptCurrentThread();
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkDecodeTypical", "BM_BareParseTypical"},
                                      {"BM_SdkDecodeLarge", "BM_BareParseLarge"},
                                      {"BM_SdkGzipCompress", "BM_BareZlibCompress"},
                                      {"BM_SdkGzipDecompress", "BM_BareZlibDecompress"},
                                      {"BM_SdkAdRequest/real_time", "BM_BarePostAndParse/real_time"},
                                      {"BM_SdkAdRequestWithStrategy/real_time", "BM_BareGetPostAndParse/real_time"}});
}
