// A burst of 10,000 report events through the second-generation event client to the embedded service on
// 127.0.0.1, until the service has acknowledged every one of them, beside a bare libcurl multi loop POSTing the same
// request bytes (the 500 batches of 20 the client sends) with the same number of connections.
// The SDK side reports the worker pool's threads at rest before the first burst (idle_threads) and the most seen
// while bursts were delivered (peak_threads), and the same two counts of the whole process's threads
// (/proc/self/task, the service's included: idle_tasks, peak_tasks); the goal is a peak of at most twice the idle
// count (peak_per_idle, of the process's threads).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareCurlMulti.h"
#include "bench/BenchRatio.h"
#include "qor/base/QORConfiguration.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/text/Uuid.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"
#include "qor/protocol_v2/QORSDKV2EventClient.h"
#include "qor/protocol_v2/QORSDKV2EventMessages.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/response/AdResponse.h"
#include "testing/AdRequestFixtures.h"
#include "testing/EmbeddedAdService.h"

using qor::testkit::EmbeddedSDKV2Service;

namespace {

// Must stay a whole multiple of kBatch. burstBodies divides the two, 10,000 / 20 = 500, and a
// remainder would be dropped, so the bare loop would fall short of the exact total it checks.
constexpr std::size_t kEvents = 10'000;
constexpr std::size_t kBatch = qor::QORSDKV2EventClient::kImmediateFlushCount;
// The session's own number of connections to one host, which the bare loop keeps too.
constexpr long kConnections = 6;

// Counts the events of every events request it acknowledges.
struct Service {
    qor::testkit::EmbeddedAdService embedded;
    // A running total that is never reset, so each burst notes the value beforehand and waits for
    // the difference. Atomic because the server's handler adds to it while the benchmark thread
    // polls it.
    std::atomic<std::size_t> acknowledged{0};

    // The route is added only once the server is running, so no events may be sent before this
    // returns true.
    bool start() {
        if (!embedded.start()) return false;
        embedded.server().route(
            "POST", EmbeddedSDKV2Service::kEventsPath, [this](const qor::testkit::LoopbackServer::Request& request) {
                const auto received = embedded.sdkV2().decode(request);
                // The count rises before the answer is returned, so reaching a total does not mean
                // that the client has read its last answer. A batch delivered twice is counted
                // twice.
                acknowledged.fetch_add(received.eventIds.size());
                return EmbeddedSDKV2Service::protobuf(EmbeddedSDKV2Service::eventsAnswerBody(received.eventIds, {}));
            });
        return true;
    }
};

Service& service() {
    // Never deleted, so the handler's captured pointer stays valid until the process ends,
    // whatever order other statics are destroyed in.
    static auto* instance = new Service;
    return *instance;
}

qor::QORConfiguration configuration() {
    qor::QORConfiguration config = qor::testkit::sdkV2ConfigurationFor(service().embedded.baseUrl());
    config.requestTimeout = 3.0;
    config.reportTimeout = 10.0;
    return config;
}

// Gives the shared runtime a session carrying the embedded service's own token, valid for one hour
// (3,600,000 ms). The service must have been started, and burstBodies depends on this having
// succeeded because it dereferences the current session.
bool storeSession() {
    auto& runtime = qor::QORSDKV2Runtime::shared();
    qor::QORSDKV2Session session;
    session.accessToken = service().embedded.sdkV2().settings().accessToken;
    session.expiresAtMilliseconds = qor::QORSDKV2Clock::nowMilliseconds() + 3'600'000;
    qor::QORSDKV2ConfigSnapshot snapshot;
    snapshot.version = "cfg-1";
    snapshot.expiresAtMilliseconds = session.expiresAtMilliseconds;
    return runtime.store(session, snapshot, runtime.currentGeneration(), false);
}

// Each thread of the process has one entry in this directory. The error-code overloads keep a
// failure from throwing: if the directory cannot be opened the result is 0, and a failure midway
// ends the count early.
std::size_t processThreads() {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

struct ThreadCounts {
    std::size_t pool = 0;
    std::size_t process = 0;
    // Each maximum is kept on its own, so the two peaks may come from different samples.
    void keepHighest(const ThreadCounts& now) {
        pool = std::max(pool, now.pool);
        process = std::max(process, now.process);
    }
    static ThreadCounts now() { return {qor::platform::WorkerPool::shared().threadCount(), processThreads()}; }
};

qor::platform::HttpSession& session() {
    // Shared by the warm-up and every burst, so what the session sets up for the warm-up batch
    // already exists when the idle threads are counted.
    static auto* instance = new qor::platform::HttpSession(qor::platform::HttpSession::Configuration{});
    return *instance;
}

void enqueueShows(qor::QORSDKV2EventClient& client, std::size_t count) {
    qor::Bid bid;
    bid.id = "bid-1";
    for (std::size_t i = 0; i < count; ++i) {
        client.enqueue(qor::ReportEventType::show, &bid, "req-1", "trace-1", "ms-native-1", qor::QORAdType::native);
    }
}

// Waits for the service to have acknowledged `expected` events, noting the threads as it goes.
bool awaitAcknowledged(std::size_t expected, ThreadCounts& peak);

// Taken before any burst, once one batch has been delivered: the process with its service and its session, and
// the pool at rest.
ThreadCounts& idleThreads() {
    // Runs once, on the first call, and later calls return the stored counts. main makes that
    // first call before any benchmark, since threads started by a burst could otherwise be counted
    // as idle. The client is still alive when the counts are taken.
    static ThreadCounts counts = [] {
        const qor::QORConfiguration config = configuration();
        auto client = qor::QORSDKV2EventClient::make([config] { return std::optional(config); },
                                                     std::make_shared<qor::URLSessionHTTPClient>(session()));
        ThreadCounts ignored;
        enqueueShows(*client, kBatch);
        (void)awaitAcknowledged(kBatch, ignored);
        // The batch is counted before its answer goes out, so this pause leaves time for the
        // answer to arrive and the threads to settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return ThreadCounts::now();
    }();
    return counts;
}

// `expected` is a running total, not a burst size. Threads are sampled about once a millisecond,
// so a shorter spike can be missed. Gives up after 120 seconds, and also fails on an overshoot:
// waiting for 10,020 and finding 10,040 returns false.
bool awaitAcknowledged(std::size_t expected, ThreadCounts& peak) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (service().acknowledged.load() < expected) {
        peak.keepHighest(ThreadCounts::now());
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    peak.keepHighest(ThreadCounts::now());
    return service().acknowledged.load() == expected;
}

void BM_SdkEventBurst(benchmark::State& state) {
    const ThreadCounts idle = idleThreads();
    // Starting from the idle counts keeps every reported peak at or above its idle value.
    ThreadCounts peak = idle;
    const qor::QORConfiguration config = configuration();
    auto http = std::make_shared<qor::URLSessionHTTPClient>(session());
    for (auto _ : state) {
        auto client = qor::QORSDKV2EventClient::make([config] { return std::optional(config); }, http);
        // Read before enqueuing, because the first batches may be acknowledged while later events
        // are still being added.
        const std::size_t before = service().acknowledged.load();
        enqueueShows(*client, kEvents);
        if (!awaitAcknowledged(before + kEvents, peak)) {
            state.SkipWithError("the service did not acknowledge every event");
            return;
        }
        // Destroying the client and clearing the server's received requests stay outside the
        // measured time.
        state.PauseTiming();
        client.reset();
        service().embedded.server().clearReceived();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEvents));
    state.counters["idle_threads"] = static_cast<double>(idle.pool);
    state.counters["peak_threads"] = static_cast<double>(peak.pool);
    state.counters["idle_tasks"] = static_cast<double>(idle.process);
    state.counters["peak_tasks"] = static_cast<double>(peak.process);
    state.counters["peak_per_idle"] = static_cast<double>(peak.process) / static_cast<double>(idle.process);
}
// The delivery happens on other threads while this one mostly sleeps, so wall time is what counts.
// UseRealTime also adds the "/real_time" suffix that main needs to find the result.
BENCHMARK(BM_SdkEventBurst)->UseRealTime()->Unit(benchmark::kMillisecond);

// libcurl treats any return value other than the full size as a write error, and without a
// callback it would write the answers to standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The request bodies the client sends for the burst: batches of 20 fresh events.
std::vector<std::string> burstBodies() {
    const qor::QORConfiguration config = configuration();
    const auto session = qor::QORSDKV2Runtime::shared().currentSession();
    std::vector<std::string> bodies;
    for (std::size_t b = 0; b < kEvents / kBatch; ++b) {
        std::vector<qor::QORSDKV2PendingEvent> events(kBatch);
        for (auto& event : events) {
            // Ids are unique within a burst, but the bodies are built once, so every iteration
            // sends the same ids again.
            event.eventId = qor::platform::Uuid::random().lowerString();
            event.eventType = 12;
            event.eventTimeMilliseconds = qor::QORSDKV2Clock::nowMilliseconds();
            event.requestId = "req-1";
            event.traceId = "trace-1";
            event.placementId = "ms-native-1";
            event.bidId = "bid-1";
            event.adId = "bid-1";
            event.attributes.emplace("legacy_event_type", "SHOW");
        }
        qor::QORRequestContext context = qor::QORRequestContext::make(qor::QORErrorModule::report, "sdkV2Events");
        context.traceId = "trace-1";
        const auto bytes = qor::encodeEventsRequest(events, config, *session, context);
        bodies.emplace_back(bytes.begin(), bytes.end());
    }
    return bodies;
}

void BM_BareCurlMultiEventBurst(benchmark::State& state) {
    const std::vector<std::string> bodies = burstBodies();
    const std::string url = service().embedded.baseUrl() + EmbeddedSDKV2Service::kEventsPath;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-protobuf");
    headers = curl_slist_append(headers, "Accept: application/x-protobuf");
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnections);
    // One handle per body, set up once before timing and reused by every iteration.
    std::vector<CURL*> handles(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        handles[i] = curl_easy_init();
        curl_easy_setopt(handles[i], CURLOPT_URL, url.c_str());
        curl_easy_setopt(handles[i], CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handles[i], CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handles[i], CURLOPT_TIMEOUT_MS, 10'000L);
        curl_easy_setopt(handles[i], CURLOPT_HTTPHEADER, headers);
        // libcurl keeps this pointer without copying the data, so `bodies` must stay unchanged
        // until the handles are cleaned up. The explicit size is needed because protobuf bytes may
        // contain zeros, at which a string length would stop.
        curl_easy_setopt(handles[i], CURLOPT_POSTFIELDS, bodies[i].data());
        curl_easy_setopt(handles[i], CURLOPT_POSTFIELDSIZE, static_cast<long>(bodies[i].size()));
        curl_easy_setopt(handles[i], CURLOPT_WRITEFUNCTION, &discard);
    }
    for (auto _ : state) {
        const std::size_t before = service().acknowledged.load();
        // No polling is needed: the handler counts a batch before answering it, so once all
        // transfers have finished the total is complete.
        if (!qor::bench::runBareMultiBatch(multi, handles, kConnections) ||
            service().acknowledged.load() != before + kEvents) {
            state.SkipWithError("the service did not acknowledge every event");
            // Leaves the loop rather than the function, so the libcurl cleanup below still runs.
            break;
        }
        state.PauseTiming();
        service().embedded.server().clearReceived();
        state.ResumeTiming();
    }
    // The header list goes last because the easy handles refer to it without owning it.
    for (CURL* easy : handles) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEvents));
}
BENCHMARK(BM_BareCurlMultiEventBurst)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Done before the service and the session start their threads, as libcurl's global setup is
    // not thread-safe in every version.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The order matters: storeSession reads the started service's token, and is skipped if the
    // start fails.
    if (!service().start() || !storeSession()) {
        std::fprintf(stderr, "the embedded service did not start\n");
        return 1;
    }
    (void)session();
    (void)idleThreads();
    return qor::bench::runWithMedianRatios(argc, argv,
                                           {{"BM_SdkEventBurst/real_time", "BM_BareCurlMultiEventBurst/real_time"}});
}
