// Logging cost per line: the SDK logger (level gate, redaction, formatting, the hop to its serial queue) writing
// the lines of a typical ad load, against writing the same finished lines, unredacted, to the same sink.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qor/diagnostics/QORLogSanitizer.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/date/Iso8601.h"
#include "qor/platform/runtime/Date.h"

using qor::QORLogger;
using qor::QORLogLevel;

namespace {

// What one splash load logs with debug and verbose network logging on.
const std::vector<std::string>& typicalLoadLines() {
    static const std::vector<std::string> lines{
        "loadAd start mediaSiteId=10001 adType=splash",
        "preflight passed sdkEnabled=true placementEnabled=true consent=granted",
        "strategy decision source=localDefault supplier=api timeout=3s bidfloor=0.50",
        "request POST https://api.example.com/get/gzip/ads bytes=1834 timeout=3.0",
        "request headers Content-Type=application/octet-stream, token=tk_4f8a2c9e71, Authorization: Bearer "
        "eyJhbGciOiJIUzI1NiJ9.e30.sig",
        R"(request body {"app":{"id":"app1","bundle":"com.example.app"},"device":{"idfa":"6D92078A-8246-4BA4-AE5B-76104861E7DC","lat":31.2304,"lon":121.4737,"os":"linux"},"user":{"id":"u-42"}})",
        "response status=200 bytes=5120 durationMs=182",
        "bid selected impid=1 crid=c-9 seat=api",
        "tracking url https://track.example.com/imp?clickId=9f2c&price=AbCdEf123&ts=1700000000",
        "metric stage=request outcome=success durationMs=182",
        "render start adType=splash",
        "exposure reported visibleRatio=0.62 durationMs=1000",
    };
    return lines;
}

std::FILE* nullFile() {
    static std::FILE* file = std::fopen("/dev/null", "w");
    return file;
}

// The one sink both paths write to: the line and a line feed, to /dev/null.
void writeLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), nullFile());
    std::fputc('\n', nullFile());
}

qor::QORRequestContext loadContext() {
    return qor::QORRequestContext{.module = qor::QORErrorModule::ad,
                                  .operation = "loadAd",
                                  .traceId = "9b1deb4d3b7d4bad9bdd2b0d7b3dcb6d",
                                  .requestId = "req_1700000000000_1a2b3c4d",
                                  .startTime = qor::platform::Date::now()};
}

constexpr int kLoadsPerFlush = 8;

void BM_LoggerTypicalLoad(benchmark::State& state) {
    QORLogger& logger = QORLogger::shared();
    logger.configure(true, QORLogLevel::verbose, true, true, false, 200);
    logger.setSink(writeLine);
    const auto& lines = typicalLoadLines();
    const auto context = loadContext();
    const qor::QORLogMetadata metadata{.adType = qor::QORAdType::splash, .placementId = "10001"};
    for (auto _ : state) {
        for (int load = 0; load < kLoadsPerFlush; ++load) {
            for (const std::string& line : lines) {
                logger.log(QORLogLevel::debug, line, std::nullopt, std::nullopt, context, metadata);
            }
        }
        logger.flush();
    }
    logger.resetForTesting();
    state.SetItemsProcessed(state.iterations() * kLoadsPerFlush * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_LoggerTypicalLoad)->UseRealTime();

// The same lines as the logger would format them, without redaction, written straight to the same sink.
void BM_BareSinkTypicalLoad(benchmark::State& state) {
    const auto& lines = typicalLoadLines();
    const auto context = loadContext();
    for (auto _ : state) {
        for (int load = 0; load < kLoadsPerFlush; ++load) {
            for (const std::string& line : lines) {
                const std::string time = qor::platform::formatIso8601(qor::platform::Date::now());
                writeLine(QORLogger::formatLine(time, QORLogLevel::debug, "ad", context.operation, context.traceId,
                                                context.requestId, "splash", "10001", "-", "-", line));
            }
        }
        std::fflush(nullFile());
    }
    state.SetItemsProcessed(state.iterations() * kLoadsPerFlush * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_BareSinkTypicalLoad)->UseRealTime();

// Redaction alone, per line, to show its share of the logger's cost.
void BM_SanitizeTypicalLine(benchmark::State& state) {
    const auto& lines = typicalLoadLines();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qor::QORLogSanitizer::sanitize(lines[i]));
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SanitizeTypicalLine)->UseRealTime();

// Keeps the nanoseconds per line of each run so that main can print the ratio.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanosPerItem;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Single runs, or the mean when repetitions are asked for.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end() && items->second.value > 0) {
                nanosPerItem[run.run_name.str()] = 1e9 / items->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto sdk = reporter.nanosPerItem.find("BM_LoggerTypicalLoad/real_time");
    const auto bare = reporter.nanosPerItem.find("BM_BareSinkTypicalLoad/real_time");
    const auto redaction = reporter.nanosPerItem.find("BM_SanitizeTypicalLine/real_time");
    if (sdk != reporter.nanosPerItem.end() && bare != reporter.nanosPerItem.end()) {
        std::printf(
            "logger per typical line: %.0f ns (goal < 5000 ns); same line unredacted to the same sink: %.0f ns; "
            "ratio %.2f\n",
            sdk->second, bare->second, sdk->second / bare->second);
    }
    if (redaction != reporter.nanosPerItem.end()) {
        std::printf("redaction alone per typical line: %.0f ns\n", redaction->second);
    }
    return 0;
}
