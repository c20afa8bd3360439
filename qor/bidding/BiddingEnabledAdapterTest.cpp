/*
 * Checks the adapter base directly and through a small subclass that reads its price from an
 * opaque ad object. The reader tests use -1 or "d" as the default, values that no entry in their
 * tables yields, so a fallback is easy to tell from a real reading. The time and log tests rely on
 * fixtures for a manual clock and for the collected log lines.
 */
#include "qor/bidding/BiddingEnabledAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/PriceInfo.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonOpaque;
using platform::JsonValue;
using testkit::BiddingFixtures::DebugLogs;
using testkit::BiddingFixtures::kInf;
using testkit::BiddingFixtures::kNaN;
using testkit::BiddingFixtures::ManualClockAt;

// A platform adapter whose ads carry a strategy price in their own record.
struct PlatformAd {
    double strategyPrice = 0;
};

// Overrides price extraction alone, so hasValidBiddingPrice runs in its inherited form.
class PlatformAdapter : public BiddingEnabledAdapter {
public:
    std::shared_ptr<PriceInfo> extractPriceInfo(const JsonValue& ad) override {
        // The cast yields null for a value that holds no PlatformAd, and the price then becomes 0.
        const auto platformAd = ad.asOpaque<PlatformAd>();
        return createPriceInfo(0, platformAd ? platformAd->strategyPrice : 0);
    }
};

TEST(BiddingEnabledAdapterTest, BaseAnswersNeutrallyAndSubclassesDecideThePrice) {
    // The manual clock makes the timestamp of the price record predictable.
    ManualClockAt clock;
    BiddingEnabledAdapter base;
    const auto price = base.extractPriceInfo(JsonValue());
    EXPECT_EQ(price->advertiserPrice, 0);
    EXPECT_EQ(price->priceUnit, "分");
    EXPECT_EQ(price->priceTimestamp, ManualClockAt::kStartMillis);
    // The base never looks into the ad, so even a map with a price of 500 has no valid price.
    EXPECT_FALSE(base.hasValidBiddingPrice(JsonValue(JsonObject{{"price", 500}})));
    EXPECT_EQ(base.getAdSourceName(), "unknown");

    PlatformAdapter platform;
    const JsonValue ad = JsonOpaque(std::make_shared<PlatformAd>(PlatformAd{120}));
    EXPECT_TRUE(platform.hasValidBiddingPrice(ad));
    // An empty value holds no PlatformAd, so both prices are 0 and the check fails.
    EXPECT_FALSE(platform.hasValidBiddingPrice(JsonValue()));
}

TEST(BiddingEnabledAdapterTest, ValidPricesArePositiveAndFinite) {
    BiddingEnabledAdapter adapter;
    for (double price : {0.01, 1.0, 1e300}) EXPECT_TRUE(adapter.isValidPrice(price)) << price;
    // Zero and negative numbers fail the sign test, as does NaN; positive infinity passes it and
    // fails as not finite.
    for (double price : {0.0, -5.0, kInf, -kInf, kNaN}) EXPECT_FALSE(adapter.isValidPrice(price)) << price;
}

TEST(BiddingEnabledAdapterTest, DoubleReadingFollowsTheCLibraryOnWholeTexts) {
    BiddingEnabledAdapter adapter;
    struct Case {
        JsonValue value;
        double expected;
    };
    // Blanks before or after the number give the default, since the text must be read whole.
    // "0x1p3" is hexadecimal 1 times 2 to the power 3, so 8. The last rows are types without a
    // numeric reading.
    const Case cases[] = {
        {"12.5", 12.5},
        {" 12.5", -1},
        {"\t1", -1},
        {"12.5 ", -1},
        {"1e3", 1000},
        {"0x1p3", 8},
        {"-2.5e-1", -0.25},
        {"abc", -1},
        {"", -1},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {7, 7},
        {2.25, 2.25},
        {true, 1},
        {false, 0},
        {JsonArray{1}, -1},
        {JsonObject{}, -1},
        {nullptr, -1},
        {JsonOpaque(std::make_shared<PlatformAd>()), -1},
    };
    for (const Case& c : cases) {
        const JsonObject map{{"k", c.value}};
        EXPECT_EQ(adapter.getDoubleFromMap(&map, "k", -1), c.expected) << c.value.write().value_or("?");
    }
    const JsonObject nan{{"k", "nan"}};
    // NaN never equals itself, so this case cannot go into the table compared with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(adapter.getDoubleFromMap(&nan, "k", -1)));
    // The literal is split because "\02" would be read as one octal escape. The length 3 keeps the
    // NUL, at which a C string would end.
    const std::string withNul(
        "1\0"
        "2",
        3);
    const JsonObject nul{{"k", withNul}, {"z", std::string("\0", 1)}};
    // A reader that stopped at the NUL would answer 1 here; the default shows that the characters
    // after it count as leftovers.
    EXPECT_EQ(adapter.getDoubleFromMap(&nul, "k", -1), -1);
    EXPECT_EQ(adapter.getDoubleFromMap(&nul, "z", -1), -1);

    const JsonObject map{{"k", 1}};
    EXPECT_EQ(adapter.getDoubleFromMap(&map, std::nullopt, -1), -1);
    EXPECT_EQ(adapter.getDoubleFromMap(&map, "missing", -1), -1);
    EXPECT_EQ(adapter.getDoubleFromMap(nullptr, "k", -1), -1);
}

TEST(BiddingEnabledAdapterTest, StringReadingDescribesTheEntry) {
    BiddingEnabledAdapter adapter;
    // A whole float loses its fraction, 100.0 giving "100", and an array is written as compact
    // JSON.
    const JsonObject map{
        {"n", 5}, {"f", 12.5}, {"whole", 100.0}, {"t", "text"}, {"b", true}, {"a", JsonArray{1, "x"}}, {"nan", kNaN}};
    EXPECT_EQ(adapter.getStringFromMap(&map, "n", "d"), "5");
    EXPECT_EQ(adapter.getStringFromMap(&map, "f", "d"), "12.5");
    EXPECT_EQ(adapter.getStringFromMap(&map, "whole", "d"), "100");
    EXPECT_EQ(adapter.getStringFromMap(&map, "t", "d"), "text");
    EXPECT_EQ(adapter.getStringFromMap(&map, "b", "d"), "true");
    EXPECT_EQ(adapter.getStringFromMap(&map, "a", "d"), R"([1,"x"])");
    EXPECT_EQ(adapter.getStringFromMap(&map, "nan", "d"), "nan");
    EXPECT_EQ(adapter.getStringFromMap(&map, "missing", "d"), "d");
    EXPECT_EQ(adapter.getStringFromMap(&map, std::nullopt, "d"), "d");
    EXPECT_EQ(adapter.getStringFromMap(nullptr, "n", "d"), "d");
}

TEST(BiddingEnabledAdapterTest, LogLinesGoToTheGeneralModuleAtDebugLevel) {
    DebugLogs logs;
    BiddingEnabledAdapter adapter;
    const auto created = adapter.createPriceInfo(100, 0);
    EXPECT_EQ(created->advertiserPrice, 100);
    EXPECT_EQ(created->priceCurrency, "CNY");
    adapter.logPriceExtraction("KS", 12.345, 0);

    auto ad = std::make_shared<AdInfo>("ad-1", "KS");
    auto result = std::make_shared<BiddingResult>(nullptr, std::nullopt, 300.7, 0);
    // The owner price is left unset and the strategy price 250 is at least 1, so 250 is logged,
    // not the winning price 300.7.
    result->strategyPrice = 250;
    adapter.logExposureExecution(ad, result);
    // With no strategy price left, the winning price 300.7 is cut to 300. The null ad leaves the
    // id empty.
    result->strategyPrice = 0;
    adapter.logExposureExecution(nullptr, result);
    adapter.logExposureExecution(ad, nullptr);
    // NaN converts to 0, so the line shows 0.00, just like the null result before it.
    result->winningPrice = kNaN;
    adapter.logExposureExecution(ad, result);

    const std::string head = "[DEBUG][module=general][op=BiddingEnabledAdapter] ";
    // The creation line prints the shortest form with a decimal point (100.0), the other lines two
    // decimals, so 12.345 appears as 12.35.
    EXPECT_EQ(logs.linesOf("BiddingEnabledAdapter"),
              (std::vector<std::string>{
                  head + "Created price info - advertiser: 100.0, strategy: 0.0",
                  head + "Price extracted from KS - advertiser: 12.35, strategy: 0.00",
                  head + "Executing exposure for ad: ad-1, winning price: 250.00",
                  head + "Executing exposure for ad: , winning price: 300.00",
                  head + "Executing exposure for ad: ad-1, winning price: 0.00",
                  head + "Executing exposure for ad: ad-1, winning price: 0.00",
              }));
}

}  // namespace
}  // namespace qor
