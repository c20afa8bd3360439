// Reading and writing an ad-response-sized document: the SDK's JsonValue against a bare nlohmann/json doing the
// same work in the same run. Prints SDK/bare time ratios at the end.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <string>

#include "qor/platform/json/JsonValue.h"

using qor::platform::JsonValue;

namespace {

// The markup contains quotes, which dump must escape, and Chinese text, so both parsers have to
// handle escapes and multi-byte characters as well as plain runs.
std::string makeDocument() {
    nlohmann::json bids = nlohmann::json::array();
    for (int i = 0; i < 40; ++i) {
        // nlohmann turns a braced list into an object when each element is a pair starting with a
        // string, and into an array otherwise. So the bid and its video become objects, while the
        // two imptrackers URLs become an array.
        bids.push_back({{"id", "bid-" + std::to_string(i)},
                        {"impid", "imp-" + std::to_string(i)},
                        {"price", 1234 + i},
                        {"adm", "<div class=\"ad\">creative " + std::to_string(i) + " \u4e2d\u6587</div>"},
                        {"w", 640},
                        {"h", 360},
                        {"ratio", 0.5625},
                        {"landing", "https://ads.example.com/landing?id=" + std::to_string(i)},
                        {"imptrackers", {"https://t.example.com/i?a=1", "https://t.example.com/i?b=2"}},
                        {"clicktrackers", {"https://t.example.com/c?a=1"}},
                        {"video", {{"url", "https://v.example.com/v.mp4"}, {"duration", 15}, {"skip", true}}}});
    }
    return nlohmann::json{{"id", "resp-1"}, {"seatbid", {{{"bid", bids}}}}}.dump();
}

// Built once; both libraries parse this same string, and the write benchmarks start from its
// parsed form.
const std::string& document() {
    static const std::string text = makeDocument();
    return text;
}

void BM_SdkJsonParse(benchmark::State& state) {
    for (auto _ : state) {
        auto value = JsonValue::parse(document());
        benchmark::DoNotOptimize(value);
    }
    // Iterations times the document's size lets the table show throughput in bytes per second as
    // well as time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_SdkJsonParse);

void BM_BareJsonParse(benchmark::State& state) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(document());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_BareJsonParse);

void BM_SdkJsonWrite(benchmark::State& state) {
    // Parsed before the loop, so only writing is timed. The unchecked dereference relies on the
    // document being valid JSON, which dump produces.
    const JsonValue value = *JsonValue::parse(document());
    for (auto _ : state) {
        auto text = value.write();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SdkJsonWrite);

void BM_BareJsonWrite(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(document());
    for (auto _ : state) {
        auto text = value.dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BareJsonWrite);

// Keeps each benchmark's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints the table row as usual, then stores the time under the run's name. If a name is
    // reported again, the later time replaces the earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void printRatios() const {
        for (const char* work : {"Parse", "Write"}) {
            // These benchmarks don't use UseRealTime, so their names carry no suffix and the
            // prefix plus "Parse" or "Write" matches in full.
            const auto sdk = times_.find(std::string("BM_SdkJson") + work);
            const auto bare = times_.find(std::string("BM_BareJson") + work);
            // A command-line filter can leave out either side; the ratio is then skipped, as it is
            // when the bare time can't be divided by.
            if (sdk == times_.end() || bare == times_.end() || bare->second <= 0) continue;
            // Above 1 means the SDK is slower: 30 against 20 prints 1.5.
            std::cout << "ratio " << work << " sdk/bare: " << sdk->second / bare->second << "\n";
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is a mistake and ends the
    // program before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
