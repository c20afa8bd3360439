// Main-loop round trip: a worker hands a job to the main thread and waits for it, through the runtime and
// through a bare mutex + condition-variable hand-off doing the same work.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "bench/BenchRatio.h"
#include "qor/platform/runtime/MainLoop.h"

using qor::platform::MainLoop;

namespace {

void BM_RuntimeMainRoundTrip(benchmark::State& state) {
    std::thread mainThread([] { MainLoop::shared().run(); });
    // Wait until the loop thread has adopted the main role.
    while (!qor::platform::runOnMainSync([] { return MainLoop::isMainThread(); })) {
    }
    long counter = 0;
    for (auto _ : state) {
        qor::platform::runOnMainSync([&] { ++counter; });
    }
    benchmark::DoNotOptimize(counter);
    MainLoop::shared().stop();
    mainThread.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RuntimeMainRoundTrip)->UseRealTime();

// The same hand-off with nothing but a queue, a mutex and two condition variables.
void BM_BareMutexCondvarRoundTrip(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::deque<std::function<void()>> jobs;
    bool stop = false;
    std::thread loop([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stop || !jobs.empty(); });
            if (stop) return;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    });
    long counter = 0;
    for (auto _ : state) {
        bool finished = false;
        {
            std::lock_guard lock(mutex);
            jobs.push_back([&] {
                ++counter;
                std::lock_guard inner(mutex);
                finished = true;
                done.notify_all();
            });
        }
        work.notify_one();
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    work.notify_all();
    loop.join();
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareMutexCondvarRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_RuntimeMainRoundTrip/real_time", "BM_BareMutexCondvarRoundTrip/real_time"}});
}
