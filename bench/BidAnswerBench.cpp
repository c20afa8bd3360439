// One answer of N bids through the whole road a banner load takes with it: the answer decoded into the ad
// response, its bids ranked (price descending, then id), the winner mapped into the banner's display model and
// every later bid mapped and dropped, as the loader does. Beside it the bare libraries doing the same work on the
// same bytes: an nlohmann parse, a std::sort of the bids' places by the same key, and a copy of the fields the
// model reads into one plain record a bid. At 100 and 1,000 bids; ns_per_bid is the time per bid, and the goal is
// that a bid at 1,000 costs at most 1.2 times what it costs at 100.
//
// Each side runs in short repetitions and reports the fastest: on a machine others load, a repetition is only ever
// slowed. The repetitions of all four benchmarks are interleaved, so that the two sizes (and the two sides) share
// the run's changes of load instead of being measured seconds apart. Both sides take the same repetitions and the
// same aggregate.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/formats/QORLoadRace.h"
#include "qor/formats/banner/QORBannerAdLoadRequest.h"
#include "qor/formats/banner/QORBannerDisplayModel.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/response/AdResponse.h"
#include "testing/EmbeddedAdService.h"

namespace {

using qor::platform::Bytes;

// The service's fill answer of `count` bids, with prices in no order and every price taken by two bids, so the
// ranking sorts for real and settles ties by id.
const Bytes& answerOf(std::size_t count) {
    static std::vector<std::pair<std::size_t, Bytes>> made;
    for (const auto& [size, bytes] : made) {
        if (size == count) return bytes;
    }
    auto json = nlohmann::json::parse(qor::testkit::EmbeddedAdService::fillResponseJson(count));
    auto& bids = json["seatbid"][0]["bid"];
    for (std::size_t i = 0; i < bids.size(); ++i) {
        bids[i]["price"] = 100 + (i * 7919) % ((count + 1) / 2);
    }
    const std::string text = json.dump();
    made.emplace_back(count, Bytes(text.begin(), text.end()));
    return made.back().second;
}

constexpr int kRepetitions = 20;
constexpr double kSecondsPerRepetition = 0.1;

double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// The same repetitions and aggregate for both sides, at both sizes.
void repeated(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(100)->Arg(1000)->Repetitions(kRepetitions)->MinTime(kSecondsPerRepetition);
    benchmark->ComputeStatistics("min", fastest)->DisplayAggregatesOnly(true);
}

void perBid(benchmark::State& state, std::size_t count) {
    state.counters["ns_per_bid"] = benchmark::Counter(static_cast<double>(state.iterations() * count) * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SdkBidAnswer(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Bytes& body = answerOf(count);
    const qor::QORBannerAdLoadRequest request;
    const qor::QORBannerRefreshPolicy refreshPolicy;
    const std::string requestId = "req-1";
    const std::string traceId = "trace-1";
    for (auto _ : state) {
        auto response = qor::AdResponse::decode(body);
        if (!response) {
            state.SkipWithError("decode failed");
            break;
        }
        const auto candidates = qor::QORSdkInternals::rankedBids(*response);
        std::optional<qor::QORBannerDisplayModel> kept;
        qor::mapEveryBid(candidates, kept, [&](auto& out, const qor::SharedValue<qor::Bid>& bid) {
            return qor::QORBannerDisplayModelMapper::mapInto(out, bid, requestId, traceId, request, refreshPolicy,
                                                             response->strategyDecision);
        });
        if (!kept) state.SkipWithError("no bid mapped");
        benchmark::DoNotOptimize(kept);
    }
    perBid(state, count);
}
BENCHMARK(BM_SdkBidAnswer)->Apply(repeated);

// What the banner model reads of a bid.
struct BareAd {
    std::string id;
    std::int64_t price = 0;
    std::string title;
    std::string description;
    std::string icon;
    std::vector<std::string> images;
    std::string clickURL;
    std::string deeplink;
    std::vector<std::string> showURLs;
    std::vector<std::string> clickURLs;
    std::vector<std::string> closeURLs;
};

std::string textOf(const nlohmann::json& bid, const char* key) {
    const auto found = bid.find(key);
    return found != bid.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<std::string> textsOf(const nlohmann::json& bid, const char* key) {
    std::vector<std::string> texts;
    const auto found = bid.find(key);
    if (found == bid.end() || !found->is_array()) return texts;
    texts.reserve(found->size());
    for (const auto& item : *found) {
        if (item.is_string()) texts.push_back(item.get<std::string>());
    }
    return texts;
}

void BM_BareBidAnswer(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Bytes& body = answerOf(count);
    for (auto _ : state) {
        const auto json = nlohmann::json::parse(body.begin(), body.end());
        const auto& bids = json["seatbid"][0]["bid"];
        std::vector<std::int64_t> prices(bids.size());
        std::vector<std::string_view> ids(bids.size());
        for (std::size_t i = 0; i < bids.size(); ++i) {
            prices[i] = bids[i]["price"].get<std::int64_t>();
            ids[i] = bids[i]["id"].get_ref<const std::string&>();
        }
        std::vector<std::size_t> order(bids.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (prices[a] != prices[b]) return prices[a] > prices[b];
            if (ids[a] != ids[b]) return ids[a] < ids[b];
            return a < b;
        });
        std::vector<BareAd> ads;
        ads.reserve(order.size());
        for (const std::size_t at : order) {
            const auto& bid = bids[at];
            ads.push_back({std::string(ids[at]), prices[at], textOf(bid, "title"), textOf(bid, "desc"),
                           textOf(bid, "icon"), textsOf(bid, "images"), textOf(bid, "clickurl"),
                           textOf(bid, "deeplink"), textsOf(bid, "showMurls"), textsOf(bid, "clickMurls"),
                           textsOf(bid, "closeMurls")});
        }
        benchmark::DoNotOptimize(ads);
    }
    perBid(state, count);
}
BENCHMARK(BM_BareBidAnswer)->Apply(repeated);

// The console's report, then each side's fastest repetition beside the other's, and how a bid's cost grows from
// 100 to 1,000 bids on each side.
class FastestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "min") continue;
            if (const auto perBid = run.counters.find("ns_per_bid"); perBid != run.counters.end()) {
                perBid_[run.run_name.function_name + "/" + run.run_name.args] = perBid->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print() const {
        std::printf("\nfastest of %d repetitions, ns per bid\n%-24s %10s %10s %8s\n", kRepetitions, "", "100", "1000",
                    "growth");
        for (const char* side : {"BM_SdkBidAnswer", "BM_BareBidAnswer"}) {
            const double at100 = at(std::string(side) + "/100");
            const double at1000 = at(std::string(side) + "/1000");
            std::printf("%-24s %10.0f %10.0f %7.2fx\n", side, at100, at1000, at100 > 0 ? at1000 / at100 : 0.0);
        }
        for (const char* size : {"/100", "/1000"}) {
            const double bare = at(std::string("BM_BareBidAnswer") + size);
            std::printf("SDK path / bare library at %-5s %7.2fx\n", size + 1,
                        bare > 0 ? at(std::string("BM_SdkBidAnswer") + size) / bare : 0.0);
        }
    }

private:
    double at(const std::string& name) const {
        const auto found = perBid_.find(name);
        return found != perBid_.end() ? found->second : 0.0;
    }

    std::map<std::string, double> perBid_;
};

}  // namespace

int main(int argc, char** argv) {
    // Interleaved unless the command line says otherwise: a later flag wins.
    std::vector<char*> args(argv, argv + argc);
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleaved);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print();
    benchmark::Shutdown();
    return 0;
}
