// Decoding a large strategy answer (hundreds of placements) against a bare nlohmann/json parse of the same
// bytes, and one placement decision over the decoded document against a bare lookup of that placement in the
// parsed tree. Prints SDK/bare time ratios at the end.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "bench/BenchRatio.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORStrategyDecisionEngine.h"
#include "qor/strategy/QORStrategyEnvelope.h"

namespace {

// Changing this count also moves kDecided and can change its type: 400 gives 398, and 398 % 3 is
// 2, a feed placement, while 401 would give 399, a banner, which no longer matches the native
// request of the decision benchmark.
constexpr int kPlacements = 400;
// Near the end of the list, typed "feed" (native) like every placement whose index is not a multiple of 3.
constexpr int kDecided = kPlacements - 2;

// Numbers and flags are written in mixed forms on purpose of the load (strings such as "1" and
// "yes" beside plain numbers and booleans), so the SDK's decode meets both kinds, while the bare
// parse keeps each value as it stands.
std::string makeAnswer() {
    nlohmann::json placements = nlohmann::json::array();
    for (int i = 0; i < kPlacements; ++i) {
        const std::string id = "site-" + std::to_string(i);
        nlohmann::json mapping = nlohmann::json::array();
        for (int s = 0; s < 3; ++s) {
            // nlohmann reads a brace list made up only of string-keyed pairs as an object, so each
            // push adds one supplier object. For placement 398 the three share ecpm "148" (100 +
            // 398 % 50) and have timeOut 500, 600 and 700.
            mapping.push_back({{"upstreamId", std::to_string(1000 + s)},
                               {"channelCode", s == 1 ? "API" : "sdk_" + std::to_string(s)},
                               {"upstreamAppId", "app-" + std::to_string(s)},
                               {"upstreamSiteId", "up-" + id},
                               {"ecpm", std::to_string(100 + i % 50)},
                               {"priority", s},
                               {"timeOut", 500 + s * 100},
                               {"cacheTime", 5},
                               {"biddingEnabled", "yes"}});
        }
        nlohmann::json placement = {{"mediaSiteId", id},
                                    {"adType", i % 3 == 0 ? "banner" : "feed"},
                                    {"enabled", "1"},
                                    {"ss", "3"},
                                    {"mapping", mapping}};
        // Even indexes take the flat form and odd ones the nested policies, so half the placements
        // exercise each. The decided placement, 398, is a flat one.
        if (i % 2 == 0) {
            // The older flat form: settings on the placement itself, in other units.
            placement["timeOut"] = "2500";
            placement["exposureTime"] = 2;
            // A percentage here, where the nested form below gives a ratio: 50 against 0.5.
            placement["exposureMinVisiblePercent"] = 50;
            placement["w"] = 640;
            placement["h"] = 100;
            placement["allowStaleCache"] = "y";
        } else {
            placement["requestPolicy"] = {{"requestTimeoutSeconds", 2.5}, {"adCount", 1}, {"supportDeeplink", true}};
            placement["displayPolicy"] = {{"exposureRatio", 0.5}, {"exposureDurationMs", 1000}, {"autoPlay", false}};
            placement["reportPolicy"] = {{"enableClose", false}, {"requiredMacros", {"AUCTION_PRICE"}}};
            placement["frequencyPolicy"] = {{"maxShowPerSession", 10}};
            placement["fallbackPolicy"] = {{"allowStaleCache", true}};
        }
        placements.push_back(placement);
    }
    nlohmann::json answer = {
        {"code", "0"},
        {"msg", "ok"},
        {"data",
         {{"version", "2024.05.01"},
          {"pc", 30},
          {"global", {{"reportPolicy", {{"enableWinLoss", false}}}, {"fallbackPolicy", {{"allowLocalDefault", true}}}}},
          {"placements", placements}}}};
    return answer.dump();
}

// Built on the first call and kept for the whole process, so both sides of each ratio work on
// identical bytes.
const std::string& answer() {
    static const std::string text = makeAnswer();
    return text;
}

void BM_SdkStrategyDecode(benchmark::State& state) {
    for (auto _ : state) {
        auto body = qor::platform::JsonValue::parse(answer());
        // The parsed tree is not used again, so it is moved. Freeing the tree and the envelope at
        // the end of each pass is part of the measured time, as freeing the tree is on the bare
        // side.
        auto envelope = qor::QORStrategyEnvelope::decode(std::move(*body));
        benchmark::DoNotOptimize(envelope);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_SdkStrategyDecode)->UseRealTime();

void BM_BareStrategyParse(benchmark::State& state) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(answer());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_BareStrategyParse)->UseRealTime();

void BM_SdkStrategyDecision(benchmark::State& state) {
    const auto envelope = qor::QORStrategyEnvelope::decode(*qor::platform::JsonValue::parse(answer()));
    // Refers into the envelope, which must therefore outlive the loop.
    const qor::QORStrategyData& data = *envelope->data;
    auto frequency = std::make_shared<qor::QORFrequencyController>();
    const qor::QORStrategyDecisionEngine engine(frequency);
    qor::QORRequestContext context;
    qor::AdLoadRequest request;
    request.mediaSiteId = "site-" + std::to_string(kDecided);
    request.adType = 1;
    const qor::QORConfiguration config;
    for (auto _ : state) {
        // The engine holds this same controller, so resetting it keeps session state from one pass
        // out of the next decision. The reset is inside the timed loop and counts towards the
        // SDK's time.
        frequency->resetSession();
        auto decision = engine.resolve(context, request, qor::QORAdType::native, &data, qor::QORStrategySource::remote,
                                       std::nullopt, std::nullopt, config);
        if (!decision) state.SkipWithError("decision refused");
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_SdkStrategyDecision)->UseRealTime();

// The bare library's share of a decision: finding the placement in the parsed tree and reading its suppliers.
void BM_BarePlacementLookup(benchmark::State& state) {
    // Parsed once, outside the loop. On a const tree operator[] cannot insert a missing key and
    // requires it to exist, so makeAnswer must keep writing every key read here.
    const nlohmann::json tree = nlohmann::json::parse(answer());
    const std::string id = "site-" + std::to_string(kDecided);
    for (auto _ : state) {
        const nlohmann::json* found = nullptr;
        // A linear scan: site-398 is matched on the 399th comparison.
        for (const auto& placement : tree["data"]["placements"]) {
            if (placement["mediaSiteId"] == id) {
                found = &placement;
                break;
            }
        }
        // Copies the three suppliers out of the tree, so the lookup also pays for allocating its
        // result.
        nlohmann::json copy = found != nullptr ? (*found)["mapping"] : nlohmann::json();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_BarePlacementLookup)->UseRealTime();

}  // namespace

// Each pair names the SDK side first and the bare side second. UseRealTime() adds "/real_time" to
// a registered name, so renaming a benchmark or dropping that call means changing its entry here
// too.
int main(int argc, char** argv) {
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkStrategyDecode/real_time", "BM_BareStrategyParse/real_time"},
                                      {"BM_SdkStrategyDecision/real_time", "BM_BarePlacementLookup/real_time"}});
}
