// The tracking road's two costs. Dispatch: 200 tracking URLs fired through the SDK's dispatcher (all at once, as
// transfers of the SDK's HTTP client) against the embedded ad service, beside a bare libcurl multi loop fetching
// the same URLs with the same number of connections. Macro filling: a typical bid's URL group filled by the tracking
// resolver, beside the same token table applied with std::string find and replace, one token after another.
// The dispatch sides report the process's CPU per batch beside their time (cpu_us); the service runs in a child
// process. A dispatch of a single URL, the common case, beside a bare GET of it: CPU and context switches.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BareCurlMulti.h"
#include "bench/BenchRatio.h"
#include "bench/ChildService.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/reporting/DefaultMacroReplaceService.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingDispatcher.h"
#include "qor/reporting/QORTrackingURLResolver.h"
#include "testing/EmbeddedAdService.h"

using qor::testkit::EmbeddedAdService;

namespace {

constexpr int kURLs = 200;
// The loopback server serves each kept-alive connection on one of its threads (at least 8), so the connections
// either side leaves open must leave room for the other.
constexpr long kConnections = 3;

qor::bench::ChildService& service() {
    static qor::bench::ChildService instance;
    return instance;
}

bool startService() {
    return service().start([](auto stopped) {
        EmbeddedAdService s;
        if (!s.start()) return stopped(-1);
        stopped(s.port(), [&s] { s.clear(); });
        s.stop();
    });
}

// Distinct URLs, as a bid's lists of one event across many ads would be.
const std::vector<std::string>& trackingURLs() {
    static const std::vector<std::string> urls = [] {
        std::vector<std::string> out;
        for (int i = 0; i < kURLs; ++i) {
            out.push_back(service().baseUrl() + "/track/imp?ad=" + std::to_string(i) + "&ts=1700000000");
        }
        return out;
    }();
    return urls;
}

qor::platform::HttpSession& session() {
    static auto* instance = [] {
        qor::platform::HttpSession::Configuration configuration;
        configuration.maxConnectionsPerHost = kConnections;
        return new qor::platform::HttpSession(configuration);
    }();
    return *instance;
}

void BM_DispatchTrackingURLs(benchmark::State& state) {
    const auto& urls = trackingURLs();
    const qor::QORTrackingDispatcher dispatcher(std::make_shared<qor::URLSessionHTTPClient>(session()));
    const qor::QORTrackingContext context{.requestId = "req",
                                          .traceId = "trace",
                                          .bidId = "bid",
                                          .placementId = "ms",
                                          .adType = "native",
                                          .reportPolicy = std::nullopt,
                                          .strategyDecision = std::nullopt};
    qor::bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        const auto results = dispatcher.dispatch(urls, context, 10, "track_show");
        for (const auto& result : results) {
            if (!result.success) {
                state.SkipWithError("a tracking request failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kURLs);
}
BENCHMARK(BM_DispatchTrackingURLs)->UseRealTime();

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// What a careful bare caller does: one multi handle, easy handles kept for their connections, at most
// kConnections transfers at once.
void BM_BareCurlMultiTrackingURLs(benchmark::State& state) {
    const auto& urls = trackingURLs();
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnections);
    std::vector<CURL*> handles(kURLs);
    for (int i = 0; i < kURLs; ++i) {
        handles[i] = curl_easy_init();
        curl_easy_setopt(handles[i], CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(handles[i], CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handles[i], CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handles[i], CURLOPT_TIMEOUT_MS, 10'000L);
        curl_easy_setopt(handles[i], CURLOPT_WRITEFUNCTION, &discard);
    }
    qor::bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        if (!qor::bench::runBareMultiBatch(multi, handles, kConnections)) {
            state.SkipWithError("a tracking request failed");
            break;
        }
    }
    cpu.stop();
    for (CURL* easy : handles) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * kURLs);
}
BENCHMARK(BM_BareCurlMultiTrackingURLs)->UseRealTime();

// One tracking URL, as most events of a shown ad send: the SDK's dispatch of it beside a bare libcurl GET of the
// same URL on a kept easy handle, from the same thread, alternating. sdk_cpu_us and bare_cpu_us are the process's
// CPU per request, sdk_csw and bare_csw its context switches (voluntary and involuntary, every thread's).
void BM_TrackingOneURL(benchmark::State& state) {
    const std::vector<std::string> url = {trackingURLs().front()};
    const qor::QORTrackingDispatcher dispatcher(std::make_shared<qor::URLSessionHTTPClient>(session()));
    const qor::QORTrackingContext context{.requestId = "req",
                                          .traceId = "trace",
                                          .bidId = "bid",
                                          .placementId = "ms",
                                          .adType = "native",
                                          .reportPolicy = std::nullopt,
                                          .strategyDecision = std::nullopt};
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.front().c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10'000L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    const auto switches = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
    };
    double sdkCpu = 0;
    double bareCpu = 0;
    double sdkSwitches = 0;
    double bareSwitches = 0;
    const auto measured = [&](double& cpu, double& csw, auto&& body) {
        const double cswStart = switches();
        const double cpuStart = qor::bench::cpuMicros(CLOCK_PROCESS_CPUTIME_ID);
        const bool ok = body();
        cpu += qor::bench::cpuMicros(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        csw += switches() - cswStart;
        if (!ok) state.SkipWithError("a tracking request failed");
    };
    const auto sdk = [&] {
        measured(sdkCpu, sdkSwitches, [&] {
            const auto results = dispatcher.dispatch(url, context, 10, "track_show");
            return results.size() == 1 && results.front().success;
        });
    };
    const auto bare = [&] {
        measured(bareCpu, bareSwitches, [&] {
            long status = 0;
            return curl_easy_perform(easy) == CURLE_OK &&
                   curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
                   status <= 299;
        });
    };
    const bool runSdk = qor::bench::runsSide(qor::bench::CountedSide::sdk);
    const bool runBare = qor::bench::runsSide(qor::bench::CountedSide::bare);
    bool sdkFirst = true;
    for (auto _ : state) {
        if (sdkFirst) {
            if (runSdk) sdk();
            if (runBare) bare();
        } else {
            if (runBare) bare();
            if (runSdk) sdk();
        }
        sdkFirst = !sdkFirst;
    }
    curl_easy_cleanup(easy);
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["sdk_cpu_us"] = sdkCpu / n;
    state.counters["bare_cpu_us"] = bareCpu / n;
    state.counters["cpu_ratio"] = bareCpu > 0 ? sdkCpu / bareCpu : 0;
    state.counters["sdk_csw"] = sdkSwitches / n;
    state.counters["bare_csw"] = bareSwitches / n;
}
BENCHMARK(BM_TrackingOneURL)->UseRealTime();

// A click on a video ad: show, click and progress URLs of a typical bid, with the usual macros.
const std::vector<std::string>& typicalGroup() {
    static const std::vector<std::string> urls = {
        "https://track.example.com/imp?ad=8812&ts=__TS__&cb=[CACHEBUSTER]&price=_AUCTION_PRICE_AES_",
        "https://mon.example.net/v2/show?bid=b-31d9&t=_MTS_&slot=_SLOTX_x_SLOTY_&r=[RANDOM]",
        "https://track.example.com/clk?ad=8812&dx=_DOWNX_&dy=_DOWNY_&ux=_DP_UP_X_&uy=_DP_UP_Y_&t=_C_UP_TIME_",
        "https://click.example.org/c?cx=_C_UP_X_&cy=_C_UP_Y_&ax=_ABDOWNX_&ay=_ABDOWNY_&id=_CLICK_ID_&ts=__TS__",
        "https://click.example.org/off?x=_C_DOWN_OFFSET_X_&y=_C_DOWN_OFFSET_Y_&ux=_C_UP_OFFSET_X_&uy=_C_UP_OFFSET_Y_",
        "https://track.example.com/v?e=complete&dur=_DUR_&area=_CLICKAREA_&err=[ERRORCODE]&ts=__MTS__",
        "https://track.example.com/win?p=_AUCTION_PRICE_AES_&reason=__AUCTION_REASON__&cb=[CACHEBUSTING]",
        "https://track.example.com/plain?ad=8812&src=sdk",
    };
    return urls;
}

qor::MacroContext typicalContext() {
    qor::MacroContext c;
    c.eventTimestampMillis = 1700000000123;
    c.eventTimestampSeconds = 1700000000;
    c.downTimeMillis = 1700000000001;
    c.upTimeMillis = 1700000000090;
    c.downX = 120;
    c.downY = 48;
    c.upX = 121;
    c.upY = 49;
    c.absoluteDownX = 140;
    c.absoluteDownY = 300;
    c.absoluteUpX = 141;
    c.absoluteUpY = 301;
    c.slotX = 640;
    c.slotY = 100;
    c.clickArea = 2;
    c.clickId = "9f2c41";
    c.auctionPriceAES = "AbCdEf123-_x";
    c.auctionReason = "1";
    c.duration = 15;
    return c;
}

void BM_ResolveTypicalGroup(benchmark::State& state) {
    qor::QORTrackingURLResolver resolver;
    const std::optional<qor::QORTrackingMacroContext> context(std::in_place, typicalContext());
    for (auto _ : state) benchmark::DoNotOptimize(resolver.resolve(typicalGroup(), context));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(typicalGroup().size()));
}
BENCHMARK(BM_ResolveTypicalGroup);

void BM_LegacyReplaceTypicalGroup(benchmark::State& state) {
    qor::DefaultMacroReplaceService service;
    const qor::MacroContext context = typicalContext();
    for (auto _ : state) benchmark::DoNotOptimize(service.replace(typicalGroup(), context));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(typicalGroup().size()));
}
BENCHMARK(BM_LegacyReplaceTypicalGroup);

// The resolver's table as a bare caller would write it: the values as strings, each token found and replaced in
// turn, longest tokens first so the double-underscore forms get their own values.
void BM_StringFindReplaceTypicalGroup(benchmark::State& state) {
    const qor::QORTrackingMacroContext c(typicalContext());
    const std::string buster = c.eventTimestampMs().substr(c.eventTimestampMs().size() - 8);
    const std::vector<std::pair<std::string, std::string>> table = {
        {"_AUCTION_PRICE_AES_", *c.auctionPriceAES()},
        {"__AUCTION_REASON__", *c.auctionReason()},
        {"_C_DOWN_OFFSET_X_", *c.controlDownOffsetX()},
        {"_C_DOWN_OFFSET_Y_", *c.controlDownOffsetY()},
        {"_C_UP_OFFSET_X_", *c.controlUpOffsetX()},
        {"_C_UP_OFFSET_Y_", *c.controlUpOffsetY()},
        {"[CACHEBUSTING]", buster},
        {"_C_DOWN_TIME_", *c.downTimeMs()},
        {"[CACHEBUSTER]", buster},
        {"_C_UP_TIME_", *c.upTimeMs()},
        {"_CLICKAREA_", *c.clickArea()},
        {"[ERRORCODE]", "400"},
        {"_CLICK_ID_", *c.clickId()},
        {"_DP_UP_X_", *c.upX()},
        {"_DP_UP_Y_", *c.upY()},
        {"_ABDOWNX_", *c.absoluteDownX()},
        {"_ABDOWNY_", *c.absoluteDownY()},
        {"[RANDOM]", buster},
        {"_C_UP_X_", *c.absoluteUpX()},
        {"_C_UP_Y_", *c.absoluteUpY()},
        {"__MTS__", c.eventTimestampMs()},
        {"_DOWNX_", *c.downX()},
        {"_DOWNY_", *c.downY()},
        {"_SLOTX_", *c.slotX()},
        {"_SLOTY_", *c.slotY()},
        {"__TS__", c.eventTimestampSeconds()},
        {"_MTS_", c.eventTimestampMs()},
        {"_DUR_", *c.duration()},
        {"_TS_", c.eventTimestampSeconds()},
    };
    for (auto _ : state) {
        std::vector<std::string> out;
        out.reserve(typicalGroup().size());
        for (const std::string& url : typicalGroup()) {
            std::string text = url;
            for (const auto& [token, value] : table) {
                for (std::size_t at = text.find(token); at != std::string::npos;
                     at = text.find(token, at + value.size())) {
                    text.replace(at, token.size(), value);
                }
            }
            out.push_back(std::move(text));
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(typicalGroup().size()));
}
BENCHMARK(BM_StringFindReplaceTypicalGroup);

}  // namespace

int main(int argc, char** argv) {
    if (!startService()) {
        std::fprintf(stderr, "the ad service did not start\n");
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    qor::bench::registerCounted("BM_TrackingOneURL", BM_TrackingOneURL);
    const int status = qor::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_DispatchTrackingURLs/real_time", "BM_BareCurlMultiTrackingURLs/real_time"},
         {"BM_ResolveTypicalGroup", "BM_StringFindReplaceTypicalGroup"},
         {"BM_LegacyReplaceTypicalGroup", "BM_StringFindReplaceTypicalGroup"}});
    service().stop();
    return status;
}
