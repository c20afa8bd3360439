// The bidding core's hot paths beside the standard library doing the same work on the same data: the winner
// choice over 1,000 ads against std::max_element over their effective prices (read through the ads, and
// copied into one array), the map price reader against a bare
// strtod_l, a whole bidding round over 100 pooled ads against copying, filtering and picking the maximum of a
// plain vector, and a decision over 1,000 results against a plain loop over their prices. Prints SDK/bare time
// ratios at the end; the absolute goals are 20 µs per bidding round and 100 µs per decision.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchRatio.h"
#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingDecisionContext.h"
#include "qor/bidding/BiddingDecisionEngine.h"
#include "qor/bidding/BiddingEnabledAdapter.h"
#include "qor/bidding/BiddingManager.h"
#include "qor/bidding/BiddingPrices.h"
#include "qor/bidding/BiddingResult.h"
#include "testing/BiddingFixtures.h"
#include "qor/bidding/APIAdDataReader.h"
#include "qor/compat/QORAPILoadedAdBuilder.h"

namespace {

using qor::AdInfo;
using qor::BiddingResult;
using qor::testkit::BiddingFixtures::pricedAd;
using qor::testkit::BiddingFixtures::supplier;

std::vector<std::shared_ptr<AdInfo>> makeAds(int count) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> cents(1, 100000);
    const char* sources[] = {"GDT", "YLH", "CSJ", "KS", "JD"};
    std::vector<std::shared_ptr<AdInfo>> ads;
    for (int i = 0; i < count; ++i) {
        // Some ads price through the strategy only, as suppliers without a bid do.
        const double price = cents(random) / 100.0;
        ads.push_back(i % 7 == 0 ? pricedAd(std::to_string(i), sources[i % 5], 0, price)
                                 : pricedAd(std::to_string(i), sources[i % 5], price));
    }
    return ads;
}

const std::vector<std::shared_ptr<AdInfo>>& thousandAds() {
    static const auto ads = makeAds(1000);
    return ads;
}

void BM_SdkSelectBiddingWinner(benchmark::State& state) {
    const auto& ads = thousandAds();
    for (auto _ : state) benchmark::DoNotOptimize(qor::selectBiddingWinner(ads));
}
BENCHMARK(BM_SdkSelectBiddingWinner);

// The same prices read where they live, through each ad's price record.
void BM_BareMaxElement(benchmark::State& state) {
    const auto& ads = thousandAds();
    for (auto _ : state) {
        const auto best = std::max_element(ads.begin(), ads.end(), [](const auto& a, const auto& b) {
            return a->priceInfo->getEffectivePrice() < b->priceInfo->getEffectivePrice();
        });
        benchmark::DoNotOptimize(*best);
    }
}
BENCHMARK(BM_BareMaxElement);

// The same prices copied into one contiguous array first: the floor no list of ads can reach.
void BM_BareMaxElementContiguous(benchmark::State& state) {
    std::vector<double> prices;
    for (const auto& ad : thousandAds()) prices.push_back(ad->priceInfo->getEffectivePrice());
    for (auto _ : state) benchmark::DoNotOptimize(*std::max_element(prices.begin(), prices.end()));
}
BENCHMARK(BM_BareMaxElementContiguous);

const qor::platform::JsonObject& priceMap() {
    static const qor::platform::JsonObject map{{"ad_id", "a-1"}, {"currency", "CNY"}, {"price", "1234.56"}};
    return map;
}

void BM_SdkGetDoubleFromMap(benchmark::State& state) {
    qor::BiddingEnabledAdapter adapter;
    const auto& map = priceMap();
    for (auto _ : state) benchmark::DoNotOptimize(adapter.getDoubleFromMap(&map, "price", 0));
}
BENCHMARK(BM_SdkGetDoubleFromMap);

void BM_BareStrtodL(benchmark::State& state) {
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string text = "1234.56";
    for (auto _ : state) {
        char* end = nullptr;
        benchmark::DoNotOptimize(strtod_l(text.c_str(), &end, c));
    }
    freelocale(c);
}
BENCHMARK(BM_BareStrtodL);

const std::vector<std::shared_ptr<AdInfo>>& hundredAds() {
    static const auto ads = makeAds(100);
    return ads;
}

void BM_SdkExecuteBidding(benchmark::State& state) {
    qor::BiddingManager manager;
    const auto& ads = hundredAds();
    for (auto _ : state) {
        for (const auto& ad : ads) manager.addToBiddingPool("request-1", ad);
        benchmark::DoNotOptimize(manager.executeBidding("request-1"));
    }
}
BENCHMARK(BM_SdkExecuteBidding);

void BM_BareBiddingRound(benchmark::State& state) {
    std::mutex mutex;
    std::unordered_map<std::string, std::vector<std::shared_ptr<AdInfo>>> pool;
    const auto& ads = hundredAds();
    for (auto _ : state) {
        for (const auto& ad : ads) {
            std::lock_guard lock(mutex);
            pool["request-1"].push_back(ad);
        }
        std::vector<std::shared_ptr<AdInfo>> copy;
        {
            std::lock_guard lock(mutex);
            copy = pool["request-1"];
        }
        std::vector<std::shared_ptr<AdInfo>> priced;
        std::copy_if(copy.begin(), copy.end(), std::back_inserter(priced),
                     [](const auto& ad) { return ad->priceInfo->hasValidPrice(); });
        const auto best = std::max_element(priced.begin(), priced.end(), [](const auto& a, const auto& b) {
            return a->priceInfo->getEffectivePrice() < b->priceInfo->getEffectivePrice();
        });
        auto result = std::make_shared<BiddingResult>(*best, "request-1", (*best)->priceInfo->getEffectivePrice(), 0);
        {
            std::lock_guard lock(mutex);
            pool.erase("request-1");
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BareBiddingRound);

const std::vector<std::shared_ptr<BiddingResult>>& thousandResults() {
    static const auto results = [] {
        std::vector<std::shared_ptr<BiddingResult>> made;
        const char* tags[] = {"GDT", "YLH", "CSJ", "KS", "JD", "ks", "API"};
        for (const auto& ad : thousandAds()) {
            auto result = std::make_shared<BiddingResult>(nullptr, "r", ad->priceInfo->getEffectivePrice() * 100, 0);
            result->setSupplier(supplier(tags[made.size() % 7]));
            made.push_back(std::move(result));
        }
        return made;
    }();
    return results;
}

void BM_SdkExecuteDecision(benchmark::State& state) {
    const qor::BiddingDecisionEngine engine;
    const auto context = qor::BiddingDecisionContext::Builder().setBidFloor(100).setMaxPrice(9000000).build();
    const auto& results = thousandResults();
    for (auto _ : state) benchmark::DoNotOptimize(engine.executeDecision(results, *context));
}
BENCHMARK(BM_SdkExecuteDecision);

void BM_BareDecisionLoop(benchmark::State& state) {
    const std::unordered_map<std::string, std::int64_t> priority{{"GDT", 1}, {"YLH", 1}, {"CSJ", 2}, {"KS", 3}, {"JD", 4}};
    const auto& results = thousandResults();
    for (auto _ : state) {
        const auto best = std::max_element(results.begin(), results.end(), [&](const auto& a, const auto& b) {
            const auto pa = priority.find(a->supplier->getTag());
            const auto pb = priority.find(b->supplier->getTag());
            const std::int64_t ra = pa == priority.end() ? INT64_MAX : pa->second;
            const std::int64_t rb = pb == priority.end() ? INT64_MAX : pb->second;
            if (ra != rb) return ra > rb;
            return static_cast<std::int64_t>(a->winningPrice) < static_cast<std::int64_t>(b->winningPrice);
        });
        benchmark::DoNotOptimize(*best);
    }
}
BENCHMARK(BM_BareDecisionLoop);

// A typical supplier ad: texts, one image, an app, show and click URLs with the price macros, tracking entries.
const std::string& apiAdDataJson() {
    static const std::string json = R"({"id": "api-bid-1", "requestId": "req-1", "impid": "imp-1", "adid": "ad-1",
        "us": "ad-7", "price": 120, "title": "Summer sale", "desc": "Everything half price this week only",
        "icon": "https://cdn.example.com/icon.png", "logo": "https://cdn.example.com/logo.png", "actionType": 1,
        "images": ["https://cdn.example.com/main-1280x720.jpg"], "w": 1280, "h": 720,
        "clickurl": "https://ads.example.com/landing?id=1", "deeplink": "exampleapp://product/1",
        "app": {"name": "Example", "bundle": "com.example.app", "icon": "https://cdn.example.com/app.png",
                "developer": "Example Ltd", "appVersion": "2.3.1", "size": 5242880},
        "showMurls": ["https://t.example.com/show?p=${AUCTION_PRICE}", "https://t.example.com/show2?e=${AUCTION_PRICE_ENC}"],
        "clickMurls": ["https://t.example.com/click?p=${AUCTION_PRICE}"],
        "closeMurls": ["https://t.example.com/close"], "deeplinkSucc": ["https://t.example.com/dl-ok"],
        "tracking": [{"event": "videostart", "urls": ["https://t.example.com/vs"]}],
        "winUrls": ["https://t.example.com/win"], "lossUrls": ["https://t.example.com/loss"]})";
    return json;
}

void BM_SdkAPIAdDataToNativeAd(benchmark::State& state) {
    const qor::APIAdDataReader reader;
    const std::string& json = apiAdDataJson();
    for (auto _ : state) {
        const auto parsed = qor::platform::JsonValue::parse(json);
        const qor::platform::JsonObject& adData = *parsed->ifObject();
        const qor::Bid bid = reader.buildBid(adData, nullptr);
        benchmark::DoNotOptimize(qor::QORAPILoadedAdBuilder::buildLoadedAd(bid, adData, nullptr, qor::QORAdType::native));
    }
}
BENCHMARK(BM_SdkAPIAdDataToNativeAd);

void BM_BareNlohmannAdDataParse(benchmark::State& state) {
    const std::string& json = apiAdDataJson();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(json));
}
BENCHMARK(BM_BareNlohmannAdDataParse);

}  // namespace

int main(int argc, char** argv) {
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkSelectBiddingWinner", "BM_BareMaxElement"},
                                      {"BM_SdkSelectBiddingWinner", "BM_BareMaxElementContiguous"},
                                      {"BM_SdkGetDoubleFromMap", "BM_BareStrtodL"},
                                      {"BM_SdkExecuteBidding", "BM_BareBiddingRound"},
                                      {"BM_SdkExecuteDecision", "BM_BareDecisionLoop"},
                                      {"BM_SdkAPIAdDataToNativeAd", "BM_BareNlohmannAdDataParse"}});
}
