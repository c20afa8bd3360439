#pragma once

// Runs the registered benchmarks and prints, for each pair of (SDK path, bare library) benchmark names, the
// ratio of their real times per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qor::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
                if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) {
                    sideBySide_[run.benchmark_name()] = ratio->second.value;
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
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> sideBySide_;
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

}  // namespace qor::bench
