#pragma once

// A whole load through the SDK object beside the bare replay of the exchange it made, timed in one loop,
// alternating the order each round so neither side always runs on a warm machine. The bare side runs twice: on
// the calling thread, and on a pool thread with its end awaited on the main loop, as the SDK's load runs
// (ratio_async). CPU is the process's, so the service must run in another process (bench/ChildService.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include "bench/BenchRatio.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"

namespace qor::bench {

// Runs `job` (returning bool) on a pool thread while the main loop waits for its end.
template <class Job>
bool runAwaited(Job job) {
    std::atomic<bool> done{false};
    bool ok = false;
    platform::Task<void>::run([&] {
        ok = job();
        done.store(true, std::memory_order_release);
        platform::MainLoop::shared().post([] {});
    });
    platform::MainLoop::shared().runUntil([&] { return done.load(std::memory_order_acquire); }, 10.0);
    return done.load(std::memory_order_acquire) && ok;
}

// `sdkLoad()` and `bareRun()` return whether their load succeeded.
template <class SdkLoad, class BareRun>
void sideBySideLoad(benchmark::State& state, SdkLoad sdkLoad, BareRun bareRun) {
    using Clock = std::chrono::steady_clock;
    Clock::duration sdkTime{};
    Clock::duration bareTime{};
    Clock::duration bareAsyncTime{};
    double sdkCpu = 0;
    double bareCpu = 0;
    double bareAsyncCpu = 0;
    const auto timed = [&](Clock::duration& time, double& cpu, auto&& body, const char* failure) {
        const double cpuStart = cpuMicros(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = Clock::now();
        const bool ok = body();
        time += Clock::now() - start;
        cpu += cpuMicros(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        if (!ok) state.SkipWithError(failure);
    };
    const auto sdk = [&] { timed(sdkTime, sdkCpu, sdkLoad, "the SDK load failed"); };
    const auto plain = [&] { timed(bareTime, bareCpu, bareRun, "bare exchange failed"); };
    const auto plainAsync = [&] {
        timed(
            bareAsyncTime, bareAsyncCpu, [&] { return runAwaited(bareRun); }, "bare exchange failed");
    };
    bool sdkFirst = true;
    for (auto _ : state) {
        if (sdkFirst) {
            sdk();
            plain();
            plainAsync();
        } else {
            plainAsync();
            plain();
            sdk();
        }
        sdkFirst = !sdkFirst;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto micros = [n](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / n; };
    const double sdkMicros = micros(sdkTime);
    reportSideBySide(state, sdkMicros, micros(bareTime));
    const double bareAsyncMicros = micros(bareAsyncTime);
    state.counters["bare_async_us"] = bareAsyncMicros;
    state.counters["ratio_async"] = bareAsyncMicros > 0 ? sdkMicros / bareAsyncMicros : 0;
    state.counters["sdk_cpu_us"] = sdkCpu / n;
    state.counters["bare_cpu_us"] = bareCpu / n;
    state.counters["bare_async_cpu_us"] = bareAsyncCpu / n;
    state.counters["ratio_cpu"] = bareAsyncCpu > 0 ? sdkCpu / bareAsyncCpu : 0;
}

}  // namespace qor::bench
