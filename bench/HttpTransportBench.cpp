// Small requests to the loopback server: the transport against bare libcurl doing the same requests on the
// calling thread. One blocking send at a time measures latency (the transport runs it on the caller's
// thread when the session is idle); batches started through the asynchronous form, driven by the session's
// thread with completions on its delegate queue, measure the rate. Each side reports the process's CPU per
// iteration beside its time (cpu_us); the server runs in a child process.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/BareCurlMulti.h"
#include "bench/BenchRatio.h"
#include "bench/ChildService.h"
#include "qor/platform/http/HttpSession.h"
#include "testing/LoopbackServer.h"

using qor::platform::HttpRequest;
using qor::platform::HttpResult;
using qor::platform::HttpSession;
using qor::testkit::LoopbackServer;

namespace {

constexpr int kBatch = 32;
constexpr long kBatchConnections = 3;

// One server for the whole run, in a child process so that the process's CPU is the client's. It serves each
// keep-alive connection on one of its threads (at least 8), so the connections either side leaves open must leave
// room for the other: at most kBatchConnections each.
qor::bench::ChildService& server() {
    static qor::bench::ChildService service;
    return service;
}

bool startServer() {
    return server().start([](auto stopped) {
        LoopbackServer s;
        s.route("GET", "/small", [](const LoopbackServer::Request&) {
            LoopbackServer::Response response;
            response.body = R"({"code":0,"message":"ok","data":{"id":"abc123"}})";
            return response;
        });
        if (!s.start()) return stopped(-1);
        stopped(s.port(), [&s] { s.clearReceived(); });
        s.stop();
    });
}

std::string smallUrl() { return server().baseUrl() + "/small"; }

HttpSession& session() {
    // The same connection limit as the bare multi handle below.
    static HttpSession* instance = [] {
        HttpSession::Configuration configuration;
        configuration.maxConnectionsPerHost = kBatchConnections;
        return new HttpSession(configuration);
    }();
    return *instance;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The options a careful bare caller sets for the same request.
void configureEasy(CURL* easy, const std::string& url, std::string* body) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60'000L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
}

void BM_TransportSend(benchmark::State& state) {
    HttpRequest request;
    request.url = smallUrl();
    std::size_t bytes = 0;
    qor::bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        const auto result = session().send(request);
        if (!result || result->statusCode != 200) {
            state.SkipWithError("request failed");
            break;
        }
        bytes += result->body.size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransportSend)->UseRealTime();

void BM_BareCurlEasy(benchmark::State& state) {
    const std::string url = smallUrl();
    CURL* easy = curl_easy_init();
    std::string body;
    configureEasy(easy, url, &body);
    std::size_t bytes = 0;
    qor::bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        body.clear();
        // Handed its URL for every request, as the SDK's side copies its request for every send: a host sends
        // requests, not one request again and again.
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        long status = 0;
        if (curl_easy_perform(easy) != CURLE_OK ||
            (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status), status != 200)) {
            state.SkipWithError("request failed");
            break;
        }
        bytes += body.size();
    }
    cpu.stop();
    curl_easy_cleanup(easy);
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurlEasy)->UseRealTime();

// kBatch requests started at once through the asynchronous form; the iteration ends when all completed.
void BM_TransportConcurrentBatch(benchmark::State& state) {
    HttpRequest request;
    request.url = smallUrl();
    // Outlive the function: the last completion notifies after letting the lock go, when the waiting thread may have
    // returned already. Notified under the lock, the woken thread would at once wait for that lock.
    static std::mutex mutex;
    static std::condition_variable finished;
    qor::bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        int done = 0;
        bool failed = false;
        for (int i = 0; i < kBatch; ++i) {
            session().start(request, [&](HttpResult result) {
                bool last = false;
                {
                    std::lock_guard lock(mutex);
                    failed |= !result || result->statusCode != 200;
                    last = ++done == kBatch;
                }
                if (last) finished.notify_one();
            });
        }
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done == kBatch; });
        if (failed) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TransportConcurrentBatch)->UseRealTime();

// The same batch with bare easy handles in a multi handle driven by the calling thread, kept to the same
// number of transfers in flight per host.
void BM_BareCurlConcurrentBatch(benchmark::State& state) {
    const std::string url = smallUrl();
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kBatchConnections);
    std::vector<CURL*> handles(kBatch);
    std::vector<std::string> bodies(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        handles[i] = curl_easy_init();
        configureEasy(handles[i], url, &bodies[i]);
    }
    qor::bench::ProcessCpuMeter cpu(state);
    for (auto _ : state) {
        if (!qor::bench::runBareMultiBatch(multi, handles, kBatchConnections, [&](std::size_t i) {
                bodies[i].clear();
                // Each request's URL handed over afresh, as BM_BareCurlEasy does.
                curl_easy_setopt(handles[i], CURLOPT_URL, url.c_str());
            })) {
            state.SkipWithError("request failed");
            break;
        }
    }
    cpu.stop();
    for (CURL* easy : handles) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareCurlConcurrentBatch)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!startServer()) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    qor::bench::registerCounted("BM_TransportSend", BM_TransportSend);
    qor::bench::registerCounted("BM_BareCurlEasy", BM_BareCurlEasy);
    qor::bench::registerCounted("BM_TransportConcurrentBatch", BM_TransportConcurrentBatch);
    qor::bench::registerCounted("BM_BareCurlConcurrentBatch", BM_BareCurlConcurrentBatch);
    const int status = qor::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_TransportSend/real_time", "BM_BareCurlEasy/real_time"},
         {"BM_TransportConcurrentBatch/real_time", "BM_BareCurlConcurrentBatch/real_time"}});
    server().stop();
    return status;
}
