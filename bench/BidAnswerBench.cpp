// One answer of N bids through the whole road a banner load takes with it: the answer decoded into the ad
// response, its bids ranked (price descending, then id), the winner mapped into the banner's display model and
// every later bid mapped and dropped, as the loader does. Beside it the bare libraries doing the same work on the
// same bytes: an nlohmann parse, a std::sort of the bids' places by the same key, and a copy of the fields the
// model reads into one plain record a bid. At 100 and 1,000 bids; ns_per_bid (and bare_ns_per_bid) is the time
// per bid, and the goal is that a bid at 1,000 costs at most 1.2 times what it costs at 100.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/core/QORSdk.h"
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
        const auto candidates = qor::QORSdk::rankedBids(*response);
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
BENCHMARK(BM_SdkBidAnswer)->Arg(100)->Arg(1000);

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
BENCHMARK(BM_BareBidAnswer)->Arg(100)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qor::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(
        {{"BM_SdkBidAnswer/100", "BM_BareBidAnswer/100"}, {"BM_SdkBidAnswer/1000", "BM_BareBidAnswer/1000"}});
    benchmark::Shutdown();
    return 0;
}
