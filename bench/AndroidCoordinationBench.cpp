// The Android-style ids and request coordination. A stable event id (its text built from five parts, hashed and
// written as hex) beside bare OpenSSL MD5 of the finished text written as hex. The concurrent request coordinator
// running 1,000 short requests over 10 resources, three at a time per resource, each outcome told on the main
// thread, beside the bare worker pool doing the same with one semaphore per resource and a main-queue post per
// request.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "qor/compat/ConcurrentRequestCoordinator.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Semaphore.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/util/GlobalUniqueIdGenerator.h"

namespace {

// 1,000 requests over 10 resources make 100 for each. With three at a time, a resource needs at
// least 34 turns.
constexpr int kRequests = 1'000;
constexpr int kResources = 10;
// Read by the bare side alone. The coordinator is made without a limit argument, so changing this
// number does not change its limit, and the two sides would stop matching.
constexpr int kPerResource = 3;

void BM_StableEventId(benchmark::State& state) {
    auto& generator = qor::GlobalUniqueIdGenerator::shared();
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator.generateStableEventId("media-1024", "spot-77", "trace-5c1e", 4, "api"));
    }
}
BENCHMARK(BM_StableEventId);

void BM_BareMd5OfTheSameText(benchmark::State& state) {
    // The finished form of the five parts passed to generateStableEventId above. Joining them is
    // part of the SDK side's time but not of this side's, where the text is ready before the loop.
    const std::string text = "media-1024_spot-77_trace-5c1e_4_api";
    static constexpr char kDigits[] = "0123456789abcdef";
    for (auto _ : state) {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        // EVP_Digest stores the real digest length here. MD5 gives 16 bytes, so the hex text has
        // 32 characters, although the buffer has room for the longest digest.
        unsigned int size = 0;
        EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr);
        std::string hex(2 * size, '0');
        for (unsigned int i = 0; i < size; ++i) {
            // The high half of the byte comes first: 0x5c becomes '5' and then 'c'.
            hex[2 * i] = kDigits[digest[i] >> 4];
            hex[2 * i + 1] = kDigits[digest[i] & 0xF];
        }
        benchmark::DoNotOptimize(hex);
    }
}
BENCHMARK(BM_BareMd5OfTheSameText);

// Short work: a little arithmetic, then the outcome counted on the main thread.
class BenchShortRequest : public qor::ConcurrentRequestCallback {
public:
    // Holds a reference to the caller's counter, which must outlive the request.
    explicit BenchShortRequest(std::atomic<int>& told) : told_(told) {}
    std::expected<void, qor::StateControlFailure> executeRequest() override {
        benchmark::DoNotOptimize(work_ += 1);
        return {};
    }
    // Completion, failure and cancellation each add one, so the waiting loop can reach its total
    // whatever the outcome. Relaxed order is enough because the counter hands over no other data.
    void onRequestCompleted(const std::string&) override { told_.fetch_add(1, std::memory_order_relaxed); }
    void onRequestFailed(const qor::StateControlFailure&) override { told_.fetch_add(1, std::memory_order_relaxed); }
    void onRequestCancelled() override { told_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<int>& told_;
    std::atomic<int> work_{0};
};

std::vector<std::string> benchResourceIds() {
    std::vector<std::string> ids;
    for (int i = 0; i < kResources; ++i) ids.push_back("resource-" + std::to_string(i));
    return ids;
}

void BM_Coordinator1000Requests(benchmark::State& state) {
    const auto coordinator = qor::ConcurrentRequestCoordinator::make();
    const auto resources = benchResourceIds();
    std::atomic<int> told{0};
    std::vector<std::shared_ptr<BenchShortRequest>> callbacks;
    // Made once and submitted again in each round, so creating the callbacks is not timed.
    for (int i = 0; i < kRequests; ++i) callbacks.push_back(std::make_shared<BenchShortRequest>(told));
    for (auto _ : state) {
        // Reset before the first submit; later it could wipe out outcomes already counted.
        told.store(0);
        for (int i = 0; i < kRequests; ++i) {
            coordinator->submitRequest(resources[static_cast<std::size_t>(i % kResources)], 0,
                                       callbacks[static_cast<std::size_t>(i)]);
        }
        // Outcomes are told on the main thread, which is this one, so it has to run its loop while
        // it waits. Blocking here would keep the count from moving.
        qor::platform::MainLoop::shared().runUntil([&] { return told.load() == kRequests; }, 60);
        // Cleaning up between rounds has no counterpart on the bare side, so it is kept out of the
        // time.
        state.PauseTiming();
        coordinator->forceCleanup();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Coordinator1000Requests)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BarePoolAndSemaphores1000Requests(benchmark::State& state) {
    std::vector<std::shared_ptr<qor::platform::Semaphore>> slots;
    for (int i = 0; i < kResources; ++i) slots.push_back(std::make_shared<qor::platform::Semaphore>(kPerResource));
    std::atomic<int> told{0};
    std::atomic<int> work{0};
    for (auto _ : state) {
        told.store(0);
        for (int i = 0; i < kRequests; ++i) {
            // Request i uses slot i % 10, so requests 0, 10 and 20 compete for the same semaphore.
            // The job copies the shared pointer to its semaphore but refers to the counters on
            // this stack.
            qor::platform::WorkerPool::shared().submit([&, slot = slots[static_cast<std::size_t>(i % kResources)]] {
                // A wait that runs out has taken no slot, so it must not signal one back.
                if (!slot->waitFor(30.0)) return;
                benchmark::DoNotOptimize(work += 1);
                // The slot is given back before the post, so it is not held while the main thread
                // gets round to counting.
                slot->signal();
                // Capturing told by reference here reaches the counter in the benchmark function
                // itself, not the worker's closure, so the post may run after the job has ended.
                qor::platform::DispatchQueue::main()->async([&] { told.fetch_add(1, std::memory_order_relaxed); });
            });
        }
        qor::platform::MainLoop::shared().runUntil([&] { return told.load() == kRequests; }, 60);
    }
}
BENCHMARK(BM_BarePoolAndSemaphores1000Requests)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// The main queue is served by the adopted thread, and both request benchmarks wait on it, so this
// comes before they run. In the pairs below, the request benchmarks carry the "/real_time" suffix
// because they use real time, while the id benchmarks do not.
int main(int argc, char** argv) {
    qor::platform::MainLoop::shared().adoptCurrentThread();
    return qor::bench::runWithMedianRatios(
        argc, argv,
        {{"BM_StableEventId", "BM_BareMd5OfTheSameText"},
         {"BM_Coordinator1000Requests/real_time", "BM_BarePoolAndSemaphores1000Requests/real_time"}});
}
