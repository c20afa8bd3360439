#pragma once

// Runs the registered benchmarks and prints, for each pair of (SDK path, bare library) benchmark names, the
// ratio of their real times per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qor::bench {

// CPU time of `clock` (the process's or the calling thread's), in microseconds.
inline double cpuMicros(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// What a benchmark that times both sides in one loop reports; RatioReporter prints its "ratio".
inline void reportSideBySide(benchmark::State& state, double sdkMicros, double bareMicros) {
    state.counters["sdk_us"] = sdkMicros;
    state.counters["bare_us"] = bareMicros;
    state.counters["ratio"] = bareMicros > 0 ? sdkMicros / bareMicros : 0;
}

// A counting run (make bench-count) runs each row under callgrind with a fixed iteration count and one side at a
// time: QOR_BENCH_ITERATIONS registers the rows named by registerCounted as "counted/<name>" with that many
// iterations, and QOR_BENCH_SIDE ("sdk" or "bare") keeps a benchmark that times both sides in one loop to one.
enum class CountedSide { both, sdk, bare };

inline CountedSide countedSide() {
    static const CountedSide side = [] {
        const char* value = std::getenv("QOR_BENCH_SIDE");
        if (value != nullptr && std::strcmp(value, "sdk") == 0) return CountedSide::sdk;
        if (value != nullptr && std::strcmp(value, "bare") == 0) return CountedSide::bare;
        return CountedSide::both;
    }();
    return side;
}

inline bool runsSide(CountedSide side) { return countedSide() == CountedSide::both || countedSide() == side; }

inline void registerCounted(const char* name, void (*run)(benchmark::State&), std::vector<std::int64_t> args = {}) {
    const char* iterations = std::getenv("QOR_BENCH_ITERATIONS");
    if (iterations == nullptr) return;
    const long count = std::strtol(iterations, nullptr, 10);
    if (count <= 0) return;
    auto* counted = benchmark::RegisterBenchmark((std::string("counted/") + name).c_str(), run);
    for (const auto arg : args) counted->Arg(arg);
    counted->Iterations(count)->UseRealTime();
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
                if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) {
                    sideBySide_[run.benchmark_name()] = ratio->second.value;
                }
                if (const auto ratio = run.counters.find("ratio_async"); ratio != run.counters.end()) {
                    sideBySideAsync_[run.benchmark_name()] = ratio->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        std::printf("\n%-48s %-48s %8s\n", "SDK path", "bare library", "ratio");
        for (const auto& [sdk, bare] : pairs) {
            const auto s = times_.find(sdk);
            const auto b = times_.find(bare);
            if (s == times_.end() || b == times_.end() || b->second <= 0) {
                std::printf("%-48s %-48s %8s\n", sdk.c_str(), bare.c_str(), "n/a");
                continue;
            }
            std::printf("%-48s %-48s %7.2fx\n", sdk.c_str(), bare.c_str(), s->second / b->second);
        }
        // Benchmarks that time both sides in one loop report their own ratio (last repetition).
        for (const auto& [name, ratio] : sideBySide_) {
            std::printf("%-48s %-48s %7.2fx\n", name.c_str(), "(same loop)", ratio);
        }
        // And, where they time it, beside the bare side run asynchronously as the SDK's path runs.
        for (const auto& [name, ratio] : sideBySideAsync_) {
            std::printf("%-48s %-48s %7.2fx\n", name.c_str(), "(same loop, asynchronous bare)", ratio);
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> sideBySide_;
    std::map<std::string, double> sideBySideAsync_;
};

// A main() body: run everything, then print the ratios of the given name pairs.
inline int runWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(pairs);
    benchmark::Shutdown();
    return 0;
}

// The counter in which a benchmark over the network reports the process's CPU per iteration, beside the wall time.
inline constexpr const char* kCpuCounter = "cpu_us";

// Measures the process's CPU over a benchmark's loop and reports it per iteration as kCpuCounter. The work that
// is not the client's (a loopback service) must then run in another process.
class ProcessCpuMeter {
public:
    explicit ProcessCpuMeter(benchmark::State& state) : state_(state), start_(cpuMicros(CLOCK_PROCESS_CPUTIME_ID)) {}
    ~ProcessCpuMeter() { stop(); }
    // Ends the measure before the loop's tear-down; later calls do nothing.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state_.iterations(), 1));
        state_.counters[kCpuCounter] = (cpuMicros(CLOCK_PROCESS_CPUTIME_ID) - start_) / iterations;
    }
    ProcessCpuMeter(const ProcessCpuMeter&) = delete;
    ProcessCpuMeter& operator=(const ProcessCpuMeter&) = delete;

private:
    benchmark::State& state_;
    double start_;
    bool stopped_ = false;
};

// An absolute time a benchmark's iteration must stay within (its real time, in the benchmark's time unit: ns).
struct PerCallGoal {
    std::string benchmark;
    double goalNanos;
};

// Network timings swing with the machine's load, so the repetitions of both sides run interleaved in random
// order and the ratio is taken between their medians (a single run of each, as other benchmarks print it,
// compares two different moments of the machine).
class MedianRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && !(run.run_type == Run::RT_Iteration && run.iterations > 0)) continue;
            (median ? medians_ : singles_)[run.run_name.str()] = run.GetAdjustedRealTime();
            if (const auto cpu = run.counters.find(kCpuCounter); cpu != run.counters.end()) {
                (median ? cpuMedians_ : cpuSingles_)[run.run_name.str()] = cpu->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The wall-time ratio, and the CPU ratio where both sides report their CPU.
    void printRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        std::printf("\n%-44s %-44s %8s %10s\n", "SDK path (median)", "bare library (median)", "ratio", "cpu ratio");
        const auto ratio = [](double s, double b) {
            char text[16] = "n/a";
            if (s > 0 && b > 0) std::snprintf(text, sizeof text, "%.2fx", s / b);
            return std::string(text);
        };
        for (const auto& [sdk, bare] : pairs) {
            const std::string wall = ratio(find(medians_, singles_, sdk), find(medians_, singles_, bare));
            const std::string cpu = ratio(find(cpuMedians_, cpuSingles_, sdk), find(cpuMedians_, cpuSingles_, bare));
            std::printf("%-44s %-44s %8s %10s\n", sdk.c_str(), bare.c_str(), wall.c_str(), cpu.c_str());
        }
    }

    // The median time per iteration of each named benchmark beside its absolute goal.
    void printGoals(const std::vector<PerCallGoal>& goals) const {
        if (goals.empty()) return;
        std::printf("\n%-44s %12s %12s %6s\n", "per call (median)", "time", "goal", "met");
        for (const auto& goal : goals) {
            const double nanos = find(medians_, singles_, goal.benchmark);
            if (nanos <= 0) {
                std::printf("%-44s %12s %10.0f ns %6s\n", goal.benchmark.c_str(), "n/a", goal.goalNanos, "n/a");
                continue;
            }
            std::printf("%-44s %9.0f ns %9.0f ns %6s\n", goal.benchmark.c_str(), nanos, goal.goalNanos,
                        nanos <= goal.goalNanos ? "yes" : "NO");
        }
    }

private:
    using Table = std::map<std::string, double>;
    static double find(const Table& medians, const Table& singles, const std::string& name) {
        if (auto it = medians.find(name); it != medians.end()) return it->second;
        if (auto it = singles.find(name); it != singles.end()) return it->second;
        return 0;
    }
    Table medians_;
    Table singles_;
    Table cpuMedians_;
    Table cpuSingles_;
};

// A main() body for benchmarks over the network: five interleaved repetitions of at least 0.3 s each unless the
// command line says otherwise, then the ratios of the medians of the given name pairs.
inline int runWithMedianRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs,
                               const std::vector<PerCallGoal>& goals = {}) {
    std::vector<char*> args(argv, argv + argc);
    const auto given = [&](const char* flag) {
        return std::any_of(args.begin() + 1, args.end(),
                           [&](char* arg) { return std::strncmp(arg, flag, std::strlen(flag)) == 0; });
    };
    static char repetitions[] = "--benchmark_repetitions=5";
    static char minTime[] = "--benchmark_min_time=0.3";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    // The console shows the aggregates; a file report (--benchmark_out) keeps every run, so a repetition that
    // errored still shows there.
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    if (!given("--benchmark_repetitions")) args.push_back(repetitions);
    if (!given("--benchmark_min_time")) args.push_back(minTime);
    if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
    if (!given("--benchmark_report_aggregates_only") && !given("--benchmark_display_aggregates_only")) {
        args.push_back(aggregates);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    MedianRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(pairs);
    reporter.printGoals(goals);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qor::bench
