// The feed API's hot paths. A supplier's ad data (about 1 KB of JSON, as API suppliers send it) decoded into the
// SDK's JSON value, stored on a supplier row and validated for a feed ad, beside a bare nlohmann parse of the same
// bytes; the same data decoded and passed through the compatibility fix, beside the same parse. Then the style
// matcher and the V2 cell height over a spread of screens, whose goal is under 100 ns a call. Prints SDK/bare time
// ratios at the end (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "bench/BenchRatio.h"
#include "qor/formats/native/FeedAdConfig.h"
#include "qor/formats/native/FeedAdDataValidator.h"
#include "qor/formats/native/FeedStyleMatcher.h"
#include "qor/formats/native/FeedV2Config.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/SdkSupplier.h"

namespace {

using qor::platform::JsonValue;

const std::string& feedAdData() {
    static const std::string text = R"({
  "us": "u-20251217-8f3a2c",
  "price": " 1250 ",
  "adid": "api-ad-77123",
  "title": "夏季新品 限时优惠",
  "desc": "精选好物，全场包邮，今日下单立减二十元",
  "brand": "Example Store",
  "type": 1,
  "img": "",
  "images": ["https://img.example.com/feed/77123/1.jpg", "https://img.example.com/feed/77123/2.jpg",
             "https://img.example.com/feed/77123/3.jpg"],
  "w": 1080, "h": 607,
  "clickurl": "https://landing.example.com/p/77123?from=feed&uid=__UID__",
  "deeplink": "examplestore://product/77123",
  "imp": ["https://t.example.com/imp?id=77123&ts=__TS__", "https://t2.example.com/i?ad=77123"],
  "clk": ["https://t.example.com/clk?id=77123&x=__X__&y=__Y__"],
  "video": {"url": "", "duration": 0},
  "ext": {"bundle": "com.example.store", "score": 4.7, "downloads": 1200000, "tags": ["sale", "free shipping"]}
})";
    return text;
}

void BM_SdkFeedAdDataValidate(benchmark::State& state) {
    const std::string& bytes = feedAdData();
    qor::SdkSupplier supplier;
    for (auto _ : state) {
        auto parsed = JsonValue::parse(bytes);
        if (auto* object = parsed ? parsed->ifObject() : nullptr) supplier.setAdvJsonData(std::move(*object));
        benchmark::DoNotOptimize(qor::FeedAdDataValidator::validateFeedAPIAdData(&supplier));
    }
    if (!qor::FeedAdDataValidator::validateFeedAPIAdData(&supplier))
        state.SkipWithError("the sample ad data is not valid");
}
BENCHMARK(BM_SdkFeedAdDataValidate);

void BM_SdkFeedAdDataFix(benchmark::State& state) {
    const std::string& bytes = feedAdData();
    for (auto _ : state) {
        auto parsed = JsonValue::parse(bytes);
        std::optional<qor::platform::JsonObject> data;
        if (auto* object = parsed ? parsed->ifObject() : nullptr) data = std::move(*object);
        auto fixed = qor::FeedAdDataValidator::fixFeedAdDataCompatibility(std::move(data));
        benchmark::DoNotOptimize(fixed);
    }
}
BENCHMARK(BM_SdkFeedAdDataFix);

void BM_BareFeedAdDataParse(benchmark::State& state) {
    const std::string& bytes = feedAdData();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_BareFeedAdDataParse);

struct FeedScreen {
    std::int64_t width;
    std::int64_t height;
    bool landscape;
    std::int64_t images;
    float density;
};

// Phones and tablets both ways round, with 0 to 5 images.
constexpr std::array<FeedScreen, 8> kFeedScreens{{
    {1080, 2340, false, 3, 3.0f},
    {2400, 1080, true, 1, 2.0f},
    {750, 1334, false, 2, 2.0f},
    {1170, 2532, false, 4, 3.0f},
    {240, 400, false, 0, 1.0f},
    {2732, 2048, true, 5, 2.0f},
    {1284, 2778, false, 1, 3.0f},
    {1440, 3200, false, 3, 2.75f},
}};

void BM_SdkFeedStyleMatch(benchmark::State& state) {
    const auto config = qor::FeedAdConfig::Builder().setPadding(16, 0, 16, 0).build();
    std::size_t at = 0;
    for (auto _ : state) {
        const FeedScreen& screen = kFeedScreens[at++ % kFeedScreens.size()];
        benchmark::DoNotOptimize(qor::FeedStyleMatcher::matchOptimalStyle(screen.width, screen.height, screen.landscape,
                                                                          screen.images, *config));
    }
}
BENCHMARK(BM_SdkFeedStyleMatch);

void BM_SdkFeedCellHeight(benchmark::State& state) {
    const auto config = qor::FeedV2Config::Builder().build();
    std::size_t at = 0;
    for (auto _ : state) {
        const FeedScreen& screen = kFeedScreens[at++ % kFeedScreens.size()];
        benchmark::DoNotOptimize(config->sizeSpec()->calcHeightPxForAspect(screen.width, screen.height, screen.density,
                                                                           config->aspectW(), config->aspectH()));
    }
}
BENCHMARK(BM_SdkFeedCellHeight);

}  // namespace

int main(int argc, char** argv) {
    return qor::bench::runWithRatios(
        argc, argv,
        {{"BM_SdkFeedAdDataValidate", "BM_BareFeedAdDataParse"}, {"BM_SdkFeedAdDataFix", "BM_BareFeedAdDataParse"}});
}
