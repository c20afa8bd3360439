// The bidding core's hot paths beside the standard library doing the same work on the same data: the winner
// choice over 1,000 ads against std::max_element over their effective prices (read through the ads, and
// copied into one array), the map price reader against a bare
// strtod_l, a whole bidding round over 100 pooled ads against copying, filtering and picking the maximum of a
// plain vector, and a decision over 1,000 results against a plain loop over their prices. Prints SDK/bare time
// ratios at the end; the absolute goals are 20 µs per bidding round and 100 µs per decision.
// Also: filling the auction-price macros of 50 tracking URLs against one bare OpenSSL AES-128-ECB call and a plain
// replace loop, and the centralized processing of 1,000 suppliers against deriving their prices and a
// std::stable_sort.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <locale.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/BenchRatio.h"
#include "qor/base/QORSettings.h"
#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingDecisionContext.h"
#include "qor/bidding/BiddingDecisionEngine.h"
#include "qor/bidding/BiddingEnabledAdapter.h"
#include "qor/bidding/BiddingManager.h"
#include "qor/bidding/BiddingPrices.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/CentralizedProcessingController.h"
#include "qor/bidding/CentralizedProcessingResult.h"
#include "qor/bidding/PriceEncryptionHelper.h"
#include "testing/BiddingFixtures.h"
#include "qor/bidding/APIAdDataReader.h"
#include "qor/compat/QORAPILoadedAdBuilder.h"

namespace {

using qor::AdInfo;
using qor::BiddingResult;
using qor::testkit::BiddingFixtures::pricedAd;
using qor::testkit::BiddingFixtures::supplier;

// Ids are the indices as text, and the sources repeat in a cycle of five. Two calls with different
// counts agree on their common prefix, because each call starts a new generator from the same
// seed.
std::vector<std::shared_ptr<AdInfo>> makeAds(int count) {
    // The fixed seed gives the same prices on each run, so timings from separate runs compare the
    // same data.
    std::mt19937 random(42);
    // Starts at 1, so no drawn price is zero; after the division by 100 the prices run from 0.01
    // to 1000.00.
    std::uniform_int_distribution<int> cents(1, 100000);
    const char* sources[] = {"GDT", "YLH", "CSJ", "KS", "JD"};
    std::vector<std::shared_ptr<AdInfo>> ads;
    for (int i = 0; i < count; ++i) {
        // Some ads price through the strategy only, as suppliers without a bid do.
        const double price = cents(random) / 100.0;
        // Ads 0, 7, 14 and so on pass 0 as their first price and the drawn one as their second.
        // Seven and five share no factor, so these ads fall on all five sources: 0 takes GDT, 7
        // takes CSJ, 14 takes JD.
        ads.push_back(i % 7 == 0 ? pricedAd(std::to_string(i), sources[i % 5], 0, price)
                                 : pricedAd(std::to_string(i), sources[i % 5], price));
    }
    return ads;
}

const std::vector<std::shared_ptr<AdInfo>>& thousandAds() {
    // Built on the first call and shared afterwards. The benchmarks fetch it ahead of their timed
    // loops, so making the ads is not measured, and both sides read the very same objects.
    static const auto ads = makeAds(1000);
    return ads;
}

void BM_SdkSelectBiddingWinner(benchmark::State& state) {
    const auto& ads = thousandAds();
    // DoNotOptimize makes the compiler treat the winner as used; without it the call could be
    // dropped as having no effect.
    for (auto _ : state) benchmark::DoNotOptimize(qor::selectBiddingWinner(ads));
}
BENCHMARK(BM_SdkSelectBiddingWinner);

// The same prices read where they live, through each ad's price record.
void BM_BareMaxElement(benchmark::State& state) {
    const auto& ads = thousandAds();
    for (auto _ : state) {
        // Each comparison follows the pointer to the ad and then to its price record, so memory
        // access is part of the measured cost. Of equal prices the first ad is kept.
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
    // Copied ahead of the timed loop, so only the scan over the array is measured.
    for (const auto& ad : thousandAds()) prices.push_back(ad->priceInfo->getEffectivePrice());
    for (auto _ : state) benchmark::DoNotOptimize(*std::max_element(prices.begin(), prices.end()));
}
BENCHMARK(BM_BareMaxElementContiguous);

const qor::platform::JsonObject& priceMap() {
    // The price is stored as text, with the same digits BM_BareStrtodL converts, so the SDK side
    // pays for the key lookup as well as for reading the number.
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
    // Made once, outside the loop, since creating a locale would outweigh the conversion being
    // timed. The explicit "C" locale keeps the point as decimal separator whatever the process's
    // locale is; freelocale below releases it.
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
    // The same seed makes these equal in content to the first 100 of thousandAds(), though they
    // are separate objects.
    static const auto ads = makeAds(100);
    return ads;
}

void BM_SdkExecuteBidding(benchmark::State& state) {
    qor::BiddingManager manager;
    const auto& ads = hundredAds();
    for (auto _ : state) {
        // The pool is filled inside the timed loop, so one iteration costs 100 additions plus the
        // round itself. The manager and the request id stay the same across iterations.
        for (const auto& ad : ads) manager.addToBiddingPool("request-1", ad);
        benchmark::DoNotOptimize(manager.executeBidding("request-1"));
    }
}
BENCHMARK(BM_SdkExecuteBidding);

// Mirrors a round on a pool guarded by a mutex: 100 locks to add the ads one by one, one to copy
// the list and one to erase it, 102 in all. Filtering and choosing run on the copy, outside the
// lock.
void BM_BareBiddingRound(benchmark::State& state) {
    std::mutex mutex;
    std::unordered_map<std::string, std::vector<std::shared_ptr<AdInfo>>> pool;
    const auto& ads = hundredAds();
    for (auto _ : state) {
        for (const auto& ad : ads) {
            // Locked once per ad and not once around the loop, to match a caller that adds its ads
            // one call at a time.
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
        // Dereferences best, so at least one ad must have passed the hasValidPrice filter; for an
        // empty list max_element returns the end iterator.
        auto result = std::make_shared<BiddingResult>(*best, "request-1", (*best)->priceInfo->getEffectivePrice(), 0);
        {
            std::lock_guard lock(mutex);
            // Empties the pool for the next iteration; otherwise the list would grow by 100 ads a
            // round and each iteration would take longer than the last.
            pool.erase("request-1");
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BareBiddingRound);

const std::vector<std::shared_ptr<BiddingResult>>& thousandResults() {
    static const auto results = [] {
        std::vector<std::shared_ptr<BiddingResult>> made;
        // The last two tags, "ks" and "API", are absent from the priority table in
        // BM_BareDecisionLoop, so that its fallback rank is exercised too.
        const char* tags[] = {"GDT", "YLH", "CSJ", "KS", "JD", "ks", "API"};
        for (const auto& ad : thousandAds()) {
            auto result = std::make_shared<BiddingResult>(nullptr, "r", ad->priceInfo->getEffectivePrice() * 100, 0);
            // made.size() is the index of the result about to be appended, so the tags go round in
            // order: result 0 gets GDT, result 6 API, result 7 GDT again.
            result->setSupplier(supplier(tags[made.size() % 7]));
            made.push_back(std::move(result));
        }
        return made;
    }();
    return results;
}

void BM_SdkExecuteDecision(benchmark::State& state) {
    const qor::BiddingDecisionEngine engine;
    // Built once, so the loop times the decision alone. The bare loop applies neither the floor
    // nor the maximum price.
    const auto context = qor::BiddingDecisionContext::Builder().setBidFloor(100).setMaxPrice(9000000).build();
    const auto& results = thousandResults();
    for (auto _ : state) benchmark::DoNotOptimize(engine.executeDecision(results, *context));
}
BENCHMARK(BM_SdkExecuteDecision);

void BM_BareDecisionLoop(benchmark::State& state) {
    // A lower number ranks higher. GDT and YLH share rank 1, so between those two only the price
    // decides.
    const std::unordered_map<std::string, std::int64_t> priority{
        {"GDT", 1}, {"YLH", 1}, {"CSJ", 2}, {"KS", 3}, {"JD", 4}};
    const auto& results = thousandResults();
    for (auto _ : state) {
        // The comparator answers whether a is worse than b, so max_element yields the best rank
        // first and the highest price within it. On a full tie the earlier result stays.
        const auto best = std::max_element(results.begin(), results.end(), [&](const auto& a, const auto& b) {
            const auto pa = priority.find(a->supplier->getTag());
            const auto pb = priority.find(b->supplier->getTag());
            // An unlisted tag sorts behind all listed ones. The lookup is case-sensitive: "KS" has
            // rank 3, while "ks" gets INT64_MAX.
            const std::int64_t ra = pa == priority.end() ? INT64_MAX : pa->second;
            const std::int64_t rb = pb == priority.end() ? INT64_MAX : pb->second;
            if (ra != rb) return ra > rb;
            // Prices compare as whole numbers: 150.9 and 150.2 both become 150 and count as a tie.
            return static_cast<std::int64_t>(a->winningPrice) < static_cast<std::int64_t>(b->winningPrice);
        });
        benchmark::DoNotOptimize(*best);
    }
}
BENCHMARK(BM_BareDecisionLoop);

// A typical supplier ad: texts, one image, an app, show and click URLs with the price macros, tracking entries.
const std::string& apiAdDataJson() {
    // A raw string, so the quotes and the ${...} macros stand unescaped. Both the SDK and the
    // nlohmann benchmark parse this same text.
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
        // Parsing belongs to the timed work, as on the bare side. The bare side stops there, so
        // the ratio also charges the SDK for building the bid and the loaded ad.
        const auto parsed = qor::platform::JsonValue::parse(json);
        // Dereferenced unchecked, which relies on the fixed text being valid JSON with an object
        // at the top.
        const qor::platform::JsonObject& adData = *parsed->ifObject();
        const qor::Bid bid = reader.buildBid(adData, nullptr);
        benchmark::DoNotOptimize(
            qor::QORAPILoadedAdBuilder::buildLoadedAd(bid, adData, nullptr, qor::QORAdType::native));
    }
}
BENCHMARK(BM_SdkAPIAdDataToNativeAd);

void BM_BareNlohmannAdDataParse(benchmark::State& state) {
    const std::string& json = apiAdDataJson();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(json));
}
BENCHMARK(BM_BareNlohmannAdDataParse);

// ---- auction-price macros: 50 tracking URLs filled with the plain and the encrypted price ----

std::vector<std::string> macroUrls(const char* kind) {
    std::vector<std::string> urls;
    for (int i = 0; i < 25; ++i) {
        // Each URL holds both macros once, so the 50 URLs of the two kinds take 100 replacements
        // per iteration.
        urls.push_back("https://track.example.com/" + std::string(kind) + "?ad=" + std::to_string(i) +
                       "&price=${AUCTION_PRICE}&enc=${AUCTION_PRICE_ENC}&ts=1700000000000&dev=ab12cd34");
    }
    return urls;
}

const qor::platform::JsonObject& macroAdData() {
    static const qor::platform::JsonObject data = [] {
        qor::platform::JsonArray show;
        qor::platform::JsonArray click;
        // The temporary list lives until the loop ends, so its strings can be moved out instead of
        // copied.
        for (auto& url : macroUrls("imp")) show.push_back(std::move(url));
        for (auto& url : macroUrls("clk")) click.push_back(std::move(url));
        return qor::platform::JsonObject{
            {"showMurls", std::move(show)}, {"clickMurls", std::move(click)}, {"title", "ad"}, {"price", 12345}};
    }();
    return data;
}

void BM_SdkProcessAdDataWithPrice(benchmark::State& state) {
    // Copied into the optional once, before the loop, so this copy is not part of the measured
    // time.
    const std::optional<qor::platform::JsonObject> data = macroAdData();
    for (auto _ : state) benchmark::DoNotOptimize(qor::PriceEncryptionHelper::processAdDataWithPrice(data, 12345.6));
}
BENCHMARK(BM_SdkProcessAdDataWithPrice);

void macroReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is not scanned again, even if
    // it contained the macro. In "p=${AUCTION_PRICE}" with "12345" the match is at 2 and the next
    // search starts at 7. `from` must not be empty, since an empty pattern matches at every
    // position and the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// One AES-128-ECB encryption of the price text under the same key, Base64 made URL-safe, then each of the 50 URLs
// copied and both macros replaced.
void BM_BareAesEcbAndReplace(benchmark::State& state) {
    // AES-128 reads 16 bytes from key.data(), so the key must be at least that long.
    const std::string key = qor::QORSettings::biddingEncryptionKey();
    std::vector<std::string> urls = macroUrls("imp");
    for (auto& url : macroUrls("clk")) urls.push_back(std::move(url));
    for (auto _ : state) {
        // The cast cuts 12345.6 down to 12345, so the plain text is the five characters "12345".
        const std::string plain = std::to_string(static_cast<std::int64_t>(12345.6));
        unsigned char cipher[64];
        int length = 0;
        int tail = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           nullptr);
        EVP_EncryptUpdate(ctx, cipher, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
        // Finishing writes the padded last block behind what the update produced, so it must come
        // second. For five bytes the update yields length 0 and this call 16, which makes one
        // block.
        EVP_EncryptFinal_ex(ctx, cipher + length, &tail);
        EVP_CIPHER_CTX_free(ctx);
        unsigned char base64[96];
        // Sixteen cipher bytes become 24 characters plus a terminating zero, well within the
        // 96-byte buffer.
        const int encodedLength = EVP_EncodeBlock(base64, cipher, length + tail);
        std::string encrypted;
        for (int i = 0; i < encodedLength; ++i) {
            const char c = static_cast<char>(base64[i]);
            // URL-safe form: '+' becomes '-', '/' becomes '_', and the padding is dropped. One
            // block ends in two '=', so 22 of its 24 characters remain.
            if (c != '=') encrypted.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
        }
        std::vector<std::string> filled;
        filled.reserve(urls.size());
        for (const std::string& url : urls) {
            // Works on a copy, so `urls` keeps its macros for the next iteration.
            std::string out = url;
            // The two replacements do not interfere: "${AUCTION_PRICE}" ends in a brace where the
            // longer macro goes on with "_ENC".
            macroReplaceAll(out, "${AUCTION_PRICE_ENC}", encrypted);
            macroReplaceAll(out, "${AUCTION_PRICE}", plain);
            filled.push_back(std::move(out));
        }
        benchmark::DoNotOptimize(filled);
    }
}
BENCHMARK(BM_BareAesEcbAndReplace);

// ---- centralized processing over 1,000 suppliers ----

const std::vector<std::shared_ptr<qor::SdkSupplier>>& thousandSuppliers() {
    static const auto suppliers = [] {
        std::mt19937 random(7);
        // Zero is a possible draw here, so a supplier may end up without a usable price.
        std::uniform_int_distribution<int> cents(0, 100000);
        const char* tags[] = {"api", "gdt", "csj", "API", "ks", "jd"};
        std::vector<std::shared_ptr<qor::SdkSupplier>> made;
        for (int i = 0; i < 1000; ++i) {
            auto entry = supplier(tags[i % 6], "spot-" + std::to_string(i));
            // Some suppliers bid, some carry a price, some only an ecpm.
            if (i % 3 == 0) entry->setBiddingPrice(cents(random));
            // The tag cycle of six is a multiple of this cycle of three, so each tag has one kind
            // of price: "api" and "API" bid, "gdt" and "ks" carry a price, "csj" and "jd" an ecpm.
            if (i % 3 == 1) entry->setPrice(cents(random) / 10.0);
            if (i % 3 == 2) entry->setEcpm(static_cast<float>(cents(random)) / 10.0F);
            made.push_back(std::move(entry));
        }
        return made;
    }();
    return suppliers;
}

void BM_SdkProcessBidding(benchmark::State& state) {
    const auto& suppliers = thousandSuppliers();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qor::CentralizedProcessingController::shared().processBidding(suppliers, "api_only"));
    }
}
BENCHMARK(BM_SdkProcessBidding);

// The same prices derived and the same order taken with std::stable_sort.
void BM_BareStableSort(benchmark::State& state) {
    struct Ranked {
        std::int64_t price;
        bool api;
        // Points at the supplier's own text to spare a string copy per entry, so that text must
        // outlive the sort.
        const std::string* tag;
        std::size_t index;
    };
    const auto& suppliers = thousandSuppliers();
    for (auto _ : state) {
        std::vector<Ranked> ranked;
        ranked.reserve(suppliers.size());
        for (std::size_t i = 0; i < suppliers.size(); ++i) {
            const qor::SdkSupplier& s = *suppliers[i];
            // The first usable source wins: a bidding price of at least 1, then a positive price,
            // then the ecpm, the last two cut to whole numbers. A price of 250.7 gives 250; one of
            // 0.5 gives 0 and the supplier is skipped below, without falling back to its ecpm.
            const std::int64_t price = s.getBiddingPrice() >= 1 ? s.getBiddingPrice()
                                       : s.getPrice() > 0       ? static_cast<std::int64_t>(s.getPrice())
                                                                : static_cast<std::int64_t>(s.getEcpm());
            if (price < 1) continue;
            const std::string& tag = s.getTag();
            // Setting bit 0x20 turns an ASCII capital into its small letter, so "API" and "api"
            // both match without a lowered copy of the tag.
            const bool api =
                tag.size() == 3 && (tag[0] | 0x20) == 'a' && (tag[1] | 0x20) == 'p' && (tag[2] | 0x20) == 'i';
            ranked.push_back({price, api, &tag, i});
        }
        // Highest price first, then API suppliers before others, then the tag in byte order, which
        // puts "API" before "api". Entries equal in all three keep their supplier order, which is
        // why the sort must be stable.
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.price != b.price) return a.price > b.price;
            if (a.api != b.api) return a.api;
            return *a.tag < *b.tag;
        });
        // front() needs at least one supplier with a price of 1 or more.
        benchmark::DoNotOptimize(suppliers[ranked.front().index]);
    }
}
BENCHMARK(BM_BareStableSort);

}  // namespace

int main(int argc, char** argv) {
    // Each name must match its registered benchmark exactly, because the times are looked up by
    // it. A pair with a side that did not run, for example under a benchmark filter, prints "n/a".
    // The winner choice is measured once and set against two bare versions.
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkSelectBiddingWinner", "BM_BareMaxElement"},
                                      {"BM_SdkSelectBiddingWinner", "BM_BareMaxElementContiguous"},
                                      {"BM_SdkGetDoubleFromMap", "BM_BareStrtodL"},
                                      {"BM_SdkExecuteBidding", "BM_BareBiddingRound"},
                                      {"BM_SdkExecuteDecision", "BM_BareDecisionLoop"},
                                      {"BM_SdkAPIAdDataToNativeAd", "BM_BareNlohmannAdDataParse"},
                                      {"BM_SdkProcessAdDataWithPrice", "BM_BareAesEcbAndReplace"},
                                      {"BM_SdkProcessBidding", "BM_BareStableSort"}});
}
