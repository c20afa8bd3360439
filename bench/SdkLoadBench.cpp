// One whole native load through the SDK object (preflight, duplicate guard, local decision, ad request, gzip POST,
// inflate, decode, display model) beside a bare libcurl POST of the same gzip body, a bare inflate and a bare
// nlohmann parse of the answer, timed in one loop, alternating. The ad service runs in a child process, so the
// process's CPU time and heap counts are the client's alone: per load, the SDK's CPU beyond the bare exchange and
// the bytes it allocates. The same loop also times an empty task started and awaited the same way (hop_us: the
// hand-offs between threads that any asynchronous load pays and a synchronous bare exchange does not) and the
// SDK's ad request service called directly (service_us: the exchange without the pipeline around it), and the
// bare exchange run the way the SDK's load runs, on a pool thread with its end awaited on the main loop
// (bare_async_us, ratio_async: the SDK beside an asynchronous bare exchange that pays the same hand-offs).
// ratio_median is the ratio of the medians of the single iterations, which a few slow wake-ups do not move.
// The unified API beside them: a native load by ad spot beside the typed native load of the same request (the
// spot's request context, delegate box and store on top; ratio_typed, target 1.05 or less) and beside the bare
// exchange (bench/SideBySideLoad.h: ratio_async and ratio_cpu, target 1.3 or less); and a show by ad spot called
// from a worker thread: the hop to the main thread, the card's bind and the first layout (target under 2 ms).
// Loads in flight together: N loads on N placements at once beside N bare exchanges through one multi handle, per
// load CPU and heap (BM_ConcurrentLoads).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bench/BareAdExchange.h"
#include "bench/BareCurlMulti.h"
#include "bench/BenchRatio.h"
#include "bench/ChildService.h"
#include "bench/SideBySideLoad.h"
#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/api/QORLoadedAd.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/base/QORConfiguration.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"
#include "qor/response/AdRequestService.h"
#include "qor/views/QORAdObjectCardView.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"
#include "testing/ImageFixtures.h"

// ---- allocation counting ------------------------------------------------------------------------------------

// Every block carries, just before what the caller gets, the number of the thread that allocated it, so that a
// free on another thread is counted (such a block travels back to its arena through the allocator's slower road).
// The byte counts are what the allocator would give the caller's size alone.
namespace {
std::atomic<std::uint64_t> gAllocatedBytes{0};
std::atomic<std::int64_t> gLiveBytes{0};
std::atomic<std::uint64_t> gCrossThreadFrees{0};
std::atomic<std::uint32_t> gThreadNumbers{0};

constexpr std::size_t kTagSpace = 16;
// glibc's least usable size of a block (64-bit).
constexpr std::size_t kLeastUsable = 24;

std::uint32_t threadNumber() noexcept {
    thread_local std::uint32_t number = 0;
    if (number == 0) number = gThreadNumbers.fetch_add(1, std::memory_order_relaxed) + 1;
    return number;
}

std::size_t tagSpace(std::size_t alignment) noexcept { return std::max(kTagSpace, alignment); }

std::int64_t callerBytes(void* block, std::size_t space) noexcept {
    return static_cast<std::int64_t>(std::max(malloc_usable_size(block) - space, kLeastUsable));
}

void* counted(void* block, std::size_t space) {
    if (block == nullptr) throw std::bad_alloc();
    const std::int64_t size = callerBytes(block, space);
    gAllocatedBytes.fetch_add(static_cast<std::uint64_t>(size), std::memory_order_relaxed);
    gLiveBytes.fetch_add(size, std::memory_order_relaxed);
    auto* p = static_cast<unsigned char*>(block) + space;
    *reinterpret_cast<std::uint32_t*>(p - kTagSpace) = threadNumber();
    return p;
}

// Called at each such free, so that a profiler names where they happen (callgrind's
// --separate-callers10='*crossThreadFreeMarker*').
[[gnu::noinline]] void crossThreadFreeMarker() noexcept { asm volatile(""); }

void released(void* p, std::size_t space) noexcept {
    if (p == nullptr) return;
    auto* block = static_cast<unsigned char*>(p) - space;
    if (*reinterpret_cast<const std::uint32_t*>(static_cast<unsigned char*>(p) - kTagSpace) != threadNumber()) {
        gCrossThreadFrees.fetch_add(1, std::memory_order_relaxed);
        crossThreadFreeMarker();
    }
    gLiveBytes.fetch_sub(callerBytes(block, space), std::memory_order_relaxed);
    std::free(block);
}

void* allocation(std::size_t size) { return counted(std::malloc((size == 0 ? 1 : size) + kTagSpace), kTagSpace); }

void* alignedAllocation(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t space = tagSpace(align);
    return counted(std::aligned_alloc(align, (size + space + align - 1) / align * align), space);
}

void alignedRelease(void* p, std::align_val_t alignment) noexcept {
    released(p, tagSpace(static_cast<std::size_t>(alignment)));
}
}  // namespace

void* operator new(std::size_t size) { return allocation(size); }
void* operator new[](std::size_t size) { return allocation(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return alignedAllocation(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return alignedAllocation(size, alignment); }
void operator delete(void* p) noexcept { released(p, kTagSpace); }
void operator delete[](void* p) noexcept { released(p, kTagSpace); }
void operator delete(void* p, std::size_t) noexcept { released(p, kTagSpace); }
void operator delete[](void* p, std::size_t) noexcept { released(p, kTagSpace); }
void operator delete(void* p, std::align_val_t alignment) noexcept { alignedRelease(p, alignment); }
void operator delete[](void* p, std::align_val_t alignment) noexcept { alignedRelease(p, alignment); }
void operator delete(void* p, std::size_t, std::align_val_t alignment) noexcept { alignedRelease(p, alignment); }
void operator delete[](void* p, std::size_t, std::align_val_t alignment) noexcept { alignedRelease(p, alignment); }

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

// Forks before the benchmark starts any thread. The child serves the typical gzip answer (two bids of three
// images each) and tells the last ad request's JSON and strategy target on its own routes.
bool startServiceProcess() {
    return serviceProcess().start([](auto stopped) {
        EmbeddedAdService service;
        service.setAdAnswer(
            EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill, EmbeddedAdService::Encoding::gzip));
        service.setStrategyAnswer({.status = 200, .body = R"({"code":0,"msg":"ok"})"});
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

// ---- the bare side ------------------------------------------------------------------------------------------

// The bare exchange of what the SDK sent for a load, read back from the service: the strategy GET when the load
// made one, then the gzip POST of the same JSON, the inflate and the parse of the answer.
std::optional<qor::bench::BareAdExchange> recordedExchange(bool withStrategy) {
    const std::string base = serviceProcess().baseUrl();
    qor::bench::BareAdExchange probe({}, {}, {}, true);
    const std::optional<std::string> json = probe.fetch(base + "/bench/ad-json");
    if (!json || json->empty()) return std::nullopt;
    std::string strategyUrl;
    if (withStrategy) {
        const std::optional<std::string> target = probe.fetch(base + "/bench/strategy-target");
        if (!target || target->empty()) return std::nullopt;
        strategyUrl = base + *target;
    }
    return std::optional<qor::bench::BareAdExchange>(std::in_place, std::move(strategyUrl),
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

// One typed native load, waited for on the main loop as a host would wait.
std::optional<qor::QORNativeAdLoadResult> loadNative(const qor::QORNativeAdLoadRequest& request) {
    std::atomic<bool> done{false};
    std::optional<qor::QORNativeAdLoadResult> result;
    startedSdk().loadNativeAd(request, [&](const qor::QORNativeAdLoadResult& loaded) {
        result = loaded;
        done.store(true, std::memory_order_release);
        MainLoop::shared().post([] {});  // wakes the waiting loop at once
    });
    MainLoop::shared().runUntil([&] { return done.load(std::memory_order_acquire); }, 10.0);
    if (!done.load(std::memory_order_acquire)) return std::nullopt;
    return result;
}

qor::QORNativeAdLoadRequest nativeRequest(qor::QORNativeAdRenderMode mode) {
    return qor::QORNativeAdLoadRequest{.mediaSiteId = "ms-native-1",
                                       .tagId = "tag-1",
                                       .width = 1080,
                                       .height = 607,
                                       .imageCount = 1,
                                       .bidfloor = std::nullopt,
                                       .dplink = 1,
                                       .renderMode = mode};
}

void sideBySide(benchmark::State& state, qor::QORNativeAdRenderMode mode) {
    const auto request = nativeRequest(mode);
    auto first = loadNative(request);
    if (!first || !first->isSuccess()) {
        state.SkipWithError("the SDK load failed");
        return;
    }
    std::optional<qor::bench::BareAdExchange> bare = recordedExchange(mode != qor::QORNativeAdRenderMode::appNative);
    if (!bare) {
        state.SkipWithError("could not read back the recorded load");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration sdkTime{};
    Clock::duration bareTime{};
    Clock::duration hopTime{};
    Clock::duration serviceTime{};
    Clock::duration bareAsyncTime{};
    double serviceCpu = 0;
    std::vector<double> sdkSingles;
    std::vector<double> bareSingles;
    sdkSingles.reserve(1 << 16);
    bareSingles.reserve(1 << 16);
    const auto service = qor::QORSdkInternals::adRequestService(startedSdk());
    const qor::AdLoadRequest serviceRequest = request.toAdLoadRequest();
    double sdkCpu = 0;
    double bareCpu = 0;
    std::uint64_t sdkBytes = 0;
    std::uint64_t bareBytes = 0;
    std::int64_t retained = 0;
    bool sdkFirst = true;
    for (auto _ : state) {
        const auto sdk = [&] {
            const std::uint64_t bytes = gAllocatedBytes.load();
            const std::int64_t live = gLiveBytes.load();
            const double cpu = processCpuMicros();
            const auto start = Clock::now();
            auto result = loadNative(request);
            const auto took = Clock::now() - start;
            sdkTime += took;
            sdkCpu += processCpuMicros() - cpu;
            sdkBytes += gAllocatedBytes.load() - bytes;
            // What holding the loaded ad costs: the growth of live memory while the result is kept.
            retained += gLiveBytes.load() - live;
            sdkSingles.push_back(std::chrono::duration<double, std::micro>(took).count());
            if (!result || !result->isSuccess()) state.SkipWithError("the SDK load failed");
            benchmark::DoNotOptimize(result);
        };
        const auto plain = [&] {
            const std::uint64_t bytes = gAllocatedBytes.load();
            const double cpu = processCpuMicros();
            const auto start = Clock::now();
            const bool ok = bare->run();
            const auto took = Clock::now() - start;
            bareTime += took;
            bareCpu += processCpuMicros() - cpu;
            bareBytes += gAllocatedBytes.load() - bytes;
            bareSingles.push_back(std::chrono::duration<double, std::micro>(took).count());
            if (!ok) state.SkipWithError("bare exchange failed");
        };
        // What any asynchronous load pays on this machine: a task started from here whose end is awaited here.
        const auto hop = [&] {
            const auto start = Clock::now();
            qor::bench::runAwaited([] { return true; });
            hopTime += Clock::now() - start;
        };
        // The bare exchange started and awaited as the SDK's load is.
        const auto plainAsync = [&] {
            const auto start = Clock::now();
            const bool ok = qor::bench::runAwaited([&] { return bare->run(); });
            bareAsyncTime += Clock::now() - start;
            if (!ok) state.SkipWithError("bare exchange failed");
        };
        // The SDK's ad request service alone, called on this thread: the transport and codecs without the
        // pipeline around them.
        const auto direct = [&] {
            const double cpu = processCpuMicros();
            const auto start = Clock::now();
            auto response = service->loadAd(serviceRequest);
            serviceTime += Clock::now() - start;
            serviceCpu += processCpuMicros() - cpu;
            if (!response) state.SkipWithError("the service's request failed");
        };
        if (sdkFirst) {
            sdk();
            plain();
            hop();
            direct();
            plainAsync();
        } else {
            plainAsync();
            direct();
            hop();
            plain();
            sdk();
        }
        sdkFirst = !sdkFirst;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double sdkMicros = std::chrono::duration<double, std::micro>(sdkTime).count() / n;
    const double bareMicros = std::chrono::duration<double, std::micro>(bareTime).count() / n;
    qor::bench::reportSideBySide(state, sdkMicros, bareMicros);
    const double bareAsyncMicros = std::chrono::duration<double, std::micro>(bareAsyncTime).count() / n;
    state.counters["bare_async_us"] = bareAsyncMicros;
    state.counters["ratio_async"] = bareAsyncMicros > 0 ? sdkMicros / bareAsyncMicros : 0;
    const auto median = [](std::vector<double>& values) {
        if (values.empty()) return 0.0;
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    };
    const double bareMedian = median(bareSingles);
    state.counters["ratio_median"] = bareMedian > 0 ? median(sdkSingles) / bareMedian : 0;
    state.counters["service_cpu_us"] = serviceCpu / n;
    state.counters["hop_us"] = std::chrono::duration<double, std::micro>(hopTime).count() / n;
    state.counters["service_us"] = std::chrono::duration<double, std::micro>(serviceTime).count() / n;
    state.counters["sdk_cpu_us"] = sdkCpu / n;
    state.counters["bare_cpu_us"] = bareCpu / n;
    state.counters["extra_cpu_us"] = (sdkCpu - bareCpu) / n;
    state.counters["sdk_heap_kb"] = static_cast<double>(sdkBytes) / n / 1024.0;
    state.counters["bare_heap_kb"] = static_cast<double>(bareBytes) / n / 1024.0;
    state.counters["kept_kb"] = static_cast<double>(retained) / n / 1024.0;
}

void BM_SideBySideNativeLoad(benchmark::State& state) { sideBySide(state, qor::QORNativeAdRenderMode::appNative); }
void BM_SideBySideNativeLoadWithStrategy(benchmark::State& state) {
    sideBySide(state, qor::QORNativeAdRenderMode::sdkTemplate);
}

BENCHMARK(BM_SideBySideNativeLoad)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SideBySideNativeLoadWithStrategy)->UseRealTime()->MinTime(2.0);

// ---- loads in flight together --------------------------------------------------------------------------------

// The bare side of N loads at once, on this thread: one libcurl multi handle with as many transfers running as the
// SDK's session opens to one host; each load's strategy GET, whose answer is parsed, then its gzip POST, whose
// answer is inflated and parsed.
class BareConcurrentExchanges {
public:
    BareConcurrentExchanges(std::string strategyUrl, std::string adUrl, std::string requestJson, std::size_t count)
        : strategyUrl_(std::move(strategyUrl)),
          adUrl_(std::move(adUrl)),
          requestJson_(std::move(requestJson)),
          multi_(curl_multi_init()),
          loads_(count) {
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kConnections);
        headers_ = curl_slist_append(headers_, "Content-Type: application/octet-stream");
        headers_ = curl_slist_append(headers_, "Content-Encoding: gzip");
        headers_ = curl_slist_append(headers_, "Expect:");
        for (Load& load : loads_) {
            load.easy = curl_easy_init();
            curl_easy_setopt(load.easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(load.easy, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(load.easy, CURLOPT_TIMEOUT_MS, 10'000L);
            curl_easy_setopt(load.easy, CURLOPT_WRITEFUNCTION, &collect);
            curl_easy_setopt(load.easy, CURLOPT_WRITEDATA, &load.answer);
            curl_easy_setopt(load.easy, CURLOPT_PRIVATE, &load);
        }
    }
    ~BareConcurrentExchanges() {
        for (Load& load : loads_) curl_easy_cleanup(load.easy);
        curl_multi_cleanup(multi_);
        curl_slist_free_all(headers_);
    }
    BareConcurrentExchanges(const BareConcurrentExchanges&) = delete;
    BareConcurrentExchanges& operator=(const BareConcurrentExchanges&) = delete;

    // True when every transfer got a 2xx answer and every ad answer parsed as an object.
    bool run() {
        std::deque<Load*> ready;
        for (Load& load : loads_) {
            load.atStrategy = !strategyUrl_.empty();
            ready.push_back(&load);
        }
        std::size_t running = 0;
        std::size_t finished = 0;
        bool ok = true;
        const auto startReady = [&] {
            while (!ready.empty() && running < static_cast<std::size_t>(kConnections)) {
                Load& load = *ready.front();
                ready.pop_front();
                load.answer.clear();
                if (load.atStrategy) {
                    curl_easy_setopt(load.easy, CURLOPT_HTTPGET, 1L);
                    curl_easy_setopt(load.easy, CURLOPT_HTTPHEADER, nullptr);
                    curl_easy_setopt(load.easy, CURLOPT_URL, strategyUrl_.c_str());
                } else {
                    load.body = qor::bench::bareGzip(requestJson_);
                    curl_easy_setopt(load.easy, CURLOPT_URL, adUrl_.c_str());
                    curl_easy_setopt(load.easy, CURLOPT_HTTPHEADER, headers_);
                    curl_easy_setopt(load.easy, CURLOPT_POSTFIELDS, load.body.data());
                    curl_easy_setopt(load.easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(load.body.size()));
                }
                curl_multi_add_handle(multi_, load.easy);
                ++running;
            }
        };
        startReady();
        while (finished < loads_.size()) {
            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                void* user = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &user);
                Load& load = *static_cast<Load*>(user);
                long status = 0;
                curl_easy_getinfo(load.easy, CURLINFO_RESPONSE_CODE, &status);
                ok = ok && message->data.result == CURLE_OK && status >= 200 && status <= 299;
                curl_multi_remove_handle(multi_, load.easy);
                --running;
                if (load.atStrategy) {
                    auto strategy = nlohmann::json::parse(load.answer, nullptr, false);
                    benchmark::DoNotOptimize(strategy);
                    load.atStrategy = false;
                    ready.push_back(&load);
                } else {
                    auto parsed = nlohmann::json::parse(qor::bench::bareGunzip(load.answer), nullptr, false);
                    ok = ok && parsed.is_object();
                    benchmark::DoNotOptimize(parsed);
                    ++finished;
                }
            }
            startReady();
            if (finished < loads_.size()) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        return ok;
    }

private:
    // The SDK's session's default per-host limit.
    static constexpr long kConnections = 6;

    struct Load {
        CURL* easy = nullptr;
        bool atStrategy = false;
        std::string body;
        std::string answer;
    };

    static std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    }

    std::string strategyUrl_;
    std::string adUrl_;
    std::string requestJson_;
    CURLM* multi_;
    curl_slist* headers_ = nullptr;
    std::vector<Load> loads_;
};

// N typed native loads (with the SDK's template, so each asks for its placement's strategy) started together on
// N distinct placements, all awaited on the main loop, as a feed that fills its slots at once; answers how many
// succeeded.
std::size_t loadNativeTogether(const std::vector<qor::QORNativeAdLoadRequest>& requests) {
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> succeeded{0};
    for (const auto& request : requests) {
        startedSdk().loadNativeAd(request, [&](const qor::QORNativeAdLoadResult& loaded) {
            if (loaded.isSuccess()) succeeded.fetch_add(1, std::memory_order_relaxed);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == requests.size()) MainLoop::shared().post([] {});
        });
    }
    MainLoop::shared().runUntil([&] { return done.load(std::memory_order_acquire) == requests.size(); }, 20.0);
    return succeeded.load();
}

// N loads in flight together beside the bare side doing the same N exchanges at once, alternating. Per load: the
// process's CPU on each side (cpu_us_per_load, bare_cpu_us_per_load), the bytes the SDK allocates
// (heap_kib_per_load; bare_heap_kib_per_load beside it), the blocks freed on another thread than the one that
// allocated them (cross_thread_frees_per_load; bare_ beside it) and the process's context switches (csw_per_load,
// bare_csw_per_load: every thread's, voluntary and involuntary). The bare side runs on this thread alone, so what
// other threads spend in its turn (bare_other_cpu_us_per_load) is the SDK's work left over from its own turn,
// counted against the bare side: it should stay near zero. Goals at 20: the CPU ratio within 1.5, the heap per
// load within 1.1 times the one-load figure, also at 100.
void BM_ConcurrentLoads(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<qor::QORNativeAdLoadRequest> requests;
    for (std::size_t i = 0; i < count; ++i) {
        auto request = nativeRequest(qor::QORNativeAdRenderMode::sdkTemplate);
        request.mediaSiteId = "ms-native-together-" + std::to_string(i);
        requests.push_back(std::move(request));
    }
    if (loadNativeTogether(requests) != count) {
        state.SkipWithError("the SDK loads failed");
        return;
    }
    // The last load's exchange stands for each: the placements' requests differ only in their ids.
    std::optional<qor::bench::BareAdExchange> recorded = recordedExchange(true);
    if (!recorded) {
        state.SkipWithError("could not read back the recorded load");
        return;
    }
    BareConcurrentExchanges bare(recorded->strategyUrl(), serviceProcess().baseUrl() + EmbeddedAdService::kAdPath,
                                 recorded->requestJson(), count);
    struct Side {
        double cpu = 0;
        // Of `cpu`, what threads other than this one spent.
        double otherCpu = 0;
        double switches = 0;
        std::uint64_t bytes = 0;
        std::uint64_t crossThreadFrees = 0;
    };
    Side sdkSide;
    Side bareSide;
    const auto switches = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
    };
    const auto measured = [&](Side& side, auto&& body, const char* failure) {
        const std::uint64_t bytesStart = gAllocatedBytes.load();
        const std::uint64_t crossStart = gCrossThreadFrees.load();
        const double switchesStart = switches();
        const double cpuStart = processCpuMicros();
        const double threadStart = qor::bench::cpuMicros(CLOCK_THREAD_CPUTIME_ID);
        const bool ok = body();
        const double threadSpent = qor::bench::cpuMicros(CLOCK_THREAD_CPUTIME_ID) - threadStart;
        const double spent = processCpuMicros() - cpuStart;
        side.cpu += spent;
        side.otherCpu += spent - threadSpent;
        side.switches += switches() - switchesStart;
        side.bytes += gAllocatedBytes.load() - bytesStart;
        side.crossThreadFrees += gCrossThreadFrees.load() - crossStart;
        if (!ok) state.SkipWithError(failure);
    };
    const auto sdk = [&] {
        measured(
            sdkSide, [&] { return loadNativeTogether(requests) == count; }, "an SDK load failed");
    };
    const auto plain = [&] {
        measured(
            bareSide, [&] { return bare.run(); }, "a bare exchange failed");
    };
    const bool runSdk = qor::bench::runsSide(qor::bench::CountedSide::sdk);
    const bool runBare = qor::bench::runsSide(qor::bench::CountedSide::bare);
    bool sdkFirst = true;
    for (auto _ : state) {
        if (sdkFirst) {
            if (runSdk) sdk();
            if (runBare) plain();
        } else {
            if (runBare) plain();
            if (runSdk) sdk();
        }
        sdkFirst = !sdkFirst;
    }
    const double loads =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * static_cast<double>(count);
    state.counters["cpu_us_per_load"] = sdkSide.cpu / loads;
    state.counters["bare_cpu_us_per_load"] = bareSide.cpu / loads;
    state.counters["bare_other_cpu_us_per_load"] = bareSide.otherCpu / loads;
    state.counters["cpu_ratio"] = bareSide.cpu > 0 ? sdkSide.cpu / bareSide.cpu : 0;
    state.counters["heap_kib_per_load"] = static_cast<double>(sdkSide.bytes) / loads / 1024.0;
    state.counters["bare_heap_kib_per_load"] = static_cast<double>(bareSide.bytes) / loads / 1024.0;
    state.counters["cross_thread_frees_per_load"] = static_cast<double>(sdkSide.crossThreadFrees) / loads;
    state.counters["bare_cross_thread_frees_per_load"] = static_cast<double>(bareSide.crossThreadFrees) / loads;
    state.counters["csw_per_load"] = sdkSide.switches / loads;
    state.counters["bare_csw_per_load"] = bareSide.switches / loads;
}
BENCHMARK(BM_ConcurrentLoads)->Arg(1)->Arg(20)->Arg(100)->UseRealTime()->MinTime(2.0);

// ---- the unified API ------------------------------------------------------------------------------------------

// The spot of the typed native load above, with a strategy (an ad-spot native load renders with the SDK's
// template, which asks for one).
const qor::QORAdSpot& nativeSpot() {
    static const qor::QORAdSpot spot = qor::QORAdSpot::Builder()
                                           .setMediaSiteId("ms-native-1")
                                           .setTagId("tag-1")
                                           .setAdType(qor::QORAdType::native)
                                           .setImageAcceptedSize(1080, 607)
                                           .setImgCount(1)
                                           .setDplink(1)
                                           .build();
    return spot;
}

// A delegate that only counts: the unified load tells it the result before the completion runs.
class CountingUnifiedDelegate final : public qor::QORAdUnifiedDelegate {
public:
    void adDidLoad(const qor::QORUnifiedLoadResult&) override { loads.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<std::uint64_t> loads{0};
};

// One native load by ad spot, with a delegate, waited for on the main loop as a host would wait.
bool loadNativeSpot(const std::shared_ptr<CountingUnifiedDelegate>& delegate) {
    std::atomic<bool> done{false};
    bool ok = false;
    startedSdk().loadAd(nativeSpot(), delegate, [&](const qor::QORUnifiedLoadResult& result) {
        ok = result.isSuccess();
        done.store(true, std::memory_order_release);
        MainLoop::shared().post([] {});  // wakes the waiting loop at once
    });
    MainLoop::shared().runUntil([&] { return done.load(std::memory_order_acquire); }, 10.0);
    return done.load(std::memory_order_acquire) && ok;
}

// The spot load beside the typed load of the same request, alternating; ratio_typed is the spot's time over the
// typed load's, ratio_typed_cpu the same for the process's CPU.
void BM_AdSpotLoadBesideTypedLoad(benchmark::State& state) {
    const auto delegate = std::make_shared<CountingUnifiedDelegate>();
    const auto typedRequest = nativeRequest(qor::QORNativeAdRenderMode::sdkTemplate);
    if (!loadNativeSpot(delegate)) {
        state.SkipWithError("the ad-spot load failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration spotTime{};
    Clock::duration typedTime{};
    double spotCpu = 0;
    double typedCpu = 0;
    const auto timed = [&](Clock::duration& time, double& cpu, auto&& body) {
        const double cpuStart = processCpuMicros();
        const auto start = Clock::now();
        const bool ok = body();
        time += Clock::now() - start;
        cpu += processCpuMicros() - cpuStart;
        if (!ok) state.SkipWithError("a load failed");
    };
    const auto spot = [&] { timed(spotTime, spotCpu, [&] { return loadNativeSpot(delegate); }); };
    const auto typed = [&] {
        timed(typedTime, typedCpu, [&] {
            const auto result = loadNative(typedRequest);
            return result && result->isSuccess();
        });
    };
    bool spotFirst = true;
    for (auto _ : state) {
        if (spotFirst) {
            spot();
            typed();
        } else {
            typed();
            spot();
        }
        spotFirst = !spotFirst;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double spotMicros = std::chrono::duration<double, std::micro>(spotTime).count() / n;
    const double typedMicros = std::chrono::duration<double, std::micro>(typedTime).count() / n;
    state.counters["spot_us"] = spotMicros;
    state.counters["typed_us"] = typedMicros;
    state.counters["ratio_typed"] = typedMicros > 0 ? spotMicros / typedMicros : 0;
    state.counters["spot_cpu_us"] = spotCpu / n;
    state.counters["typed_cpu_us"] = typedCpu / n;
    state.counters["ratio_typed_cpu"] = typedCpu > 0 ? spotCpu / typedCpu : 0;
    if (delegate->loads.load() < static_cast<std::uint64_t>(state.iterations())) {
        state.SkipWithError("the delegate missed a load");
    }
}
BENCHMARK(BM_AdSpotLoadBesideTypedLoad)->UseRealTime()->MinTime(2.0);

// The spot load beside the bare exchange it made (strategy GET, gzip POST, inflate, parse).
void BM_SideBySideAdSpotLoad(benchmark::State& state) {
    const auto delegate = std::make_shared<CountingUnifiedDelegate>();
    if (!loadNativeSpot(delegate)) {
        state.SkipWithError("the ad-spot load failed");
        return;
    }
    std::optional<qor::bench::BareAdExchange> bare = recordedExchange(true);
    if (!bare) {
        state.SkipWithError("could not read back the recorded load");
        return;
    }
    qor::bench::sideBySideLoad(
        state, [&] { return loadNativeSpot(delegate); }, [&] { return bare->run(); });
}
BENCHMARK(BM_SideBySideAdSpotLoad)->UseRealTime()->MinTime(2.0);

// Pictures for the shown card, served in this process: the show does not wait for them, and once loaded they
// come from the memory cache, as for an ad whose pictures were fetched with it.
qor::testkit::LoopbackServer& showPictureServer() {
    static qor::testkit::LoopbackServer* server = [] {
        auto* s = new qor::testkit::LoopbackServer();
        const auto bytes = qor::testkit::ImageFixtures::png(qor::testkit::ImageFixtures::photoLike(600, 338));
        const std::string picture(bytes.begin(), bytes.end());
        s->routePrefix("GET", "/img/", [picture](const LoopbackServer::Request&) {
            return LoopbackServer::Response{.body = picture, .contentType = "image/png"};
        });
        s->start();
        return s;
    }();
    return *server;
}

qor::QORLoadedAd showNativeAd() {
    qor::Bid bid{.id = "bench-show",
                 .impid = "ms-native-show",
                 .title = "Fresh coffee, roasted this morning",
                 .desc = "Delivered in twenty minutes"};
    bid.images = {showPictureServer().baseUrl() + "/img/main.png"};
    bid.price = 120;
    return qor::QORLoadedAd(qor::QORLoadedAd::Native{qor::QORDisplayModelMapper::map(bid, std::nullopt)});
}

// One show by spot from a pool thread while the main loop runs, as a host that shows from a background queue:
// the hop to the main thread, the card's bind in the host's view, then the window's first layout of it (target
// under 2 ms). The spot's ad is in the store, as a spot load leaves it; each presentation is destroyed untimed.
void BM_ShowAdSpotFromWorker(benchmark::State& state) {
    qor::QORSdk& sdk = startedSdk();
    const qor::QORAdSpot spot = qor::QORAdSpot::Builder().setMediaSiteId("ms-native-show").build();
    qor::QORSdk::storePreloadedAd(spot.id, showNativeAd());
    const auto delegate = std::make_shared<CountingUnifiedDelegate>();
    const auto window = qor::platform::ui::Window::make(qor::platform::ui::Rect{0, 0, 390, 844});
    const auto root = std::make_shared<qor::platform::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    const auto host = qor::platform::ui::View::make(qor::platform::ui::Rect{0, 120, 390, 320});
    root->view().addSubview(host);
    const auto context = qor::QORAdPresentationContext::view(host);
    using Clock = std::chrono::steady_clock;
    // Timed inside the worker, from the call to its return (the hop to the main thread and the bind there), then
    // the layout on the main thread; starting the worker and hearing that it ended are the harness's, not timed.
    double showMicros = 0;
    double layoutMicros = 0;
    const auto show = [&] {
        std::shared_ptr<qor::QORAdPresentationHandle> handle;
        const bool shown = qor::bench::runAwaited([&] {
            const auto start = Clock::now();
            handle = sdk.showAd(spot, context, delegate, qor::QORAdObjectCardView::initialExposureConfig);
            showMicros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            return handle != nullptr;
        });
        const auto start = Clock::now();
        window->layoutIfNeeded();
        layoutMicros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        return shown ? handle : nullptr;
    };
    // The first show loads the picture into the memory cache.
    if (auto first = show()) {
        MainLoop::shared().runUntil([] { return false; }, 0.5);
        first->destroy();
        MainLoop::shared().drain();
    } else {
        state.SkipWithError("the spot was not shown");
        return;
    }
    // The bare hop beside it: an empty body run on the main thread from a worker that waits, as the show waits.
    const auto bareHop = [&] {
        double micros = 0;
        qor::bench::runAwaited([&] {
            const auto start = Clock::now();
            qor::platform::runOnMainSync([] {});
            micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            return true;
        });
        return micros;
    };
    double showTotal = 0;
    double layoutTotal = 0;
    double hopTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hopTotal += bareHop();
        state.ResumeTiming();
        auto handle = show();
        state.SetIterationTime((showMicros + layoutMicros) / 1e6);
        showTotal += showMicros;
        layoutTotal += layoutMicros;
        if (!handle || host->subviews().empty()) state.SkipWithError("the spot was not shown");
        if (handle) handle->destroy();
        MainLoop::shared().drain();
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["hop_bind_us"] = showTotal / n;
    state.counters["layout_us"] = layoutTotal / n;
    state.counters["bare_hop_us"] = hopTotal / n;
    sdk.destroy(spot);
}
BENCHMARK(BM_ShowAdSpotFromWorker)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!startServiceProcess()) {
        std::fprintf(stderr, "could not start the ad service process\n");
        return 1;
    }
    MainLoop::shared().adoptCurrentThread();
    qor::bench::registerCounted("BM_ConcurrentLoads", BM_ConcurrentLoads, {1});
    qor::bench::registerCounted("BM_ConcurrentLoads", BM_ConcurrentLoads, {20});
    const int status = qor::bench::runWithRatios(argc, argv, {});
    qor::QORSdk::shared().shutdown();
    serviceProcess().stop();
    return status;
}
