/*
 * Pins down how an ad's price is found and used, from the price record through the ad's fields to
 * the choice of a winner and the parsing of a price out of ad data. The AdInfo tests set fields
 * both directly and through setters, because the two routes have different side effects. Tests
 * that check times hold a manual clock, so they can compare exact milliseconds. Winner tests
 * compare shared pointers, which tells apart two ads with equal price and source.
 */
#include "qor/bidding/AdInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor/bidding/BiddingPrices.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;
using testkit::BiddingFixtures::kInf;
using testkit::BiddingFixtures::kNaN;
using testkit::BiddingFixtures::ManualClockAt;
using testkit::BiddingFixtures::pricedAd;

// The advertiser price is tried first and the strategy price second; one that is not finite or not
// above zero is passed over, and 0 is the result when neither will do.
TEST(PriceInfoTest, EffectivePriceTakesTheFirstUsablePrice) {
    struct Case {
        double advertiser;
        double strategy;
        double effective;
        bool valid;
    };
    const Case cases[] = {
        {kInf, 5, 5, true},   // an infinite bid is no price
        {kNaN, 0, 0, false},  // nor is NaN
        {3, 900, 3, true},    // the advertiser wins whatever the sizes
        {0, 120, 120, true},  // the strategy fills in
        {-4, -1, 0, false},   // negatives never count
        {-kInf, kNaN, 0, false},
    };
    for (const Case& c : cases) {
        const PriceInfo price(c.advertiser, c.strategy, "分", "CNY", 0);
        EXPECT_EQ(price.getEffectivePrice(), c.effective) << c.advertiser << " / " << c.strategy;
        // In this table a price is valid exactly where the effective price is above zero.
        EXPECT_EQ(price.hasValidPrice(), c.valid) << c.advertiser << " / " << c.strategy;
    }
}

TEST(PriceInfoTest, TextFormShowsShortestFloats) {
    // A whole number keeps one decimal, so 100 prints as 100.0, while 12.5 gets no padding.
    const PriceInfo price(100, 12.5, "分", "CNY", 1700000000123);
    EXPECT_EQ(price.toString(),
              "PriceInfo{advertiserPrice=100.0, strategyPrice=12.5, priceUnit='分', priceCurrency='CNY', "
              "priceTimestamp=1700000000123}");
}

TEST(AdInfoTest, InitializersReadTheClockAndAttachTheirPrice) {
    // Declared before the ads so that their constructors read kStartMillis.
    ManualClockAt clock;
    const AdInfo bare("a1", std::nullopt);
    EXPECT_EQ(bare.adSource, std::nullopt);
    EXPECT_EQ(bare.supplierName, std::nullopt);
    EXPECT_EQ(bare.getSupplierName(), std::nullopt);
    EXPECT_EQ(bare.loadTime, ManualClockAt::kStartMillis);
    EXPECT_EQ(bare.timestamp, ManualClockAt::kStartMillis);
    EXPECT_EQ(bare.priceInfo, nullptr);

    AdInfo priced("a2", "site", "KS", 250);
    EXPECT_EQ(priced.adSource, "KS");
    EXPECT_EQ(priced.supplierName, "KS");
    EXPECT_EQ(priced.mediaSiteId, "site");
    EXPECT_EQ(priced.price, 250);
    // ASSERT ends the test here on null, before the lines below dereference the record.
    ASSERT_NE(priced.priceInfo, nullptr);
    EXPECT_EQ(priced.priceInfo->advertiserPrice, 250);
    EXPECT_EQ(priced.priceInfo->strategyPrice, 0);
    EXPECT_EQ(priced.priceInfo->priceUnit, "分");
    EXPECT_EQ(priced.priceInfo->priceCurrency, "CNY");
    // The price of 250 is valid, but ready starts false, so the ad becomes eligible after
    // setReady(true).
    EXPECT_FALSE(priced.isEligibleForBidding());
    priced.setReady(true);
    EXPECT_TRUE(priced.isEligibleForBidding());
}

// A setter fills its partner field only when that is absent: "Name" survives setAdSource("x"),
// while an ad without a name takes "x".
TEST(AdInfoTest, MethodSettersKeepSourceAndNameInStepWhilePropertiesDoNot) {
    AdInfo named("a", std::nullopt);
    named.supplierName = "Name";
    named.setAdSource("x");
    EXPECT_EQ(named.adSource, "x");
    EXPECT_EQ(named.supplierName, "Name");

    AdInfo unnamed("a", std::nullopt);
    unnamed.setAdSource("x");
    EXPECT_EQ(unnamed.supplierName, "x");

    AdInfo direct("a", std::nullopt);
    // A direct write skips the setter, so supplierName stays absent and "x" comes from the
    // fallback in getSupplierName().
    direct.adSource = "x";
    EXPECT_EQ(direct.supplierName, std::nullopt);
    EXPECT_EQ(direct.getSupplierName(), "x");

    AdInfo sourceless("a", std::nullopt);
    sourceless.setSupplierName("y");
    EXPECT_EQ(sourceless.adSource, "y");
}

TEST(AdInfoTest, PriceFallsBackToThePriceRecord) {
    AdInfo ad("a", "s");
    auto record = std::make_shared<PriceInfo>(120, 0, "分", "CNY", 0);
    // Assigned directly, the record leaves price at 0, and getPrice() reads 120 from the record.
    // The same record passed to setPriceInfo() below copies 120 into price.
    ad.priceInfo = record;
    EXPECT_EQ(ad.getPrice(), 120);
    EXPECT_EQ(ad.price, 0);
    ad.setPriceInfo(record);
    EXPECT_EQ(ad.price, 120);

    AdInfo preset("b", "s");
    preset.price = 50;
    preset.setPriceInfo(record);
    EXPECT_EQ(preset.price, 50);
    EXPECT_EQ(preset.getPrice(), 50);

    AdInfo unpriced("c", "s");
    // A NaN bid gives an effective price of 0, which fails the above-zero test in setPriceInfo(),
    // so price is not touched.
    unpriced.setPriceInfo(std::make_shared<PriceInfo>(kNaN, 0, "分", "CNY", 0));
    EXPECT_EQ(unpriced.price, 0);
}

TEST(AdInfoTest, ExposureAndTextForm) {
    ManualClockAt clock;
    AdInfo ad("a", "s");
    ad.setExposed(true);
    EXPECT_EQ(ad.exposureTime, 0);
    // Moves time on so that the stamp can be told from the start time: markAsExposed() must store
    // start + 5.
    clock.advanceMillis(5);
    ad.markAsExposed();
    EXPECT_TRUE(ad.isExposedAd());
    EXPECT_EQ(ad.exposureTime, ManualClockAt::kStartMillis + 5);

    AdInfo shown("id1", std::nullopt);
    EXPECT_EQ(
        shown.toString(),
        "AdInfo{adId='id1', adSource='', adType='', priceInfo=nil, requestId='', isReady=false, isExposed=false}");
    shown.priceInfo = std::make_shared<PriceInfo>(1, 0, "分", "CNY", 7);
    shown.ready = true;
    EXPECT_EQ(shown.toString(),
              "AdInfo{adId='id1', adSource='', adType='', priceInfo=PriceInfo{advertiserPrice=1.0, strategyPrice=0.0, "
              "priceUnit='分', priceCurrency='CNY', priceTimestamp=7}, requestId='', isReady=true, isExposed=false}");
}

TEST(SelectBiddingWinnerTest, HighestEffectivePriceThenGreatestSourceThenEarliest) {
    auto a100 = pricedAd("1", "a", 100);
    auto b100 = pricedAd("2", "b", 100);
    auto b100again = pricedAd("3", "b", 100);
    auto z80 = pricedAd("4", "z", 80);
    auto a100byStrategy = pricedAd("5", "a", 0, 100);
    // Equal at 100, so the greater source "b" wins; the next line swaps the order to show that
    // position does not decide it.
    EXPECT_EQ(selectBiddingWinner({a100, b100}), b100);
    EXPECT_EQ(selectBiddingWinner({b100, a100}), b100);
    // Price and source both tie here, so the earlier entry stays the winner.
    EXPECT_EQ(selectBiddingWinner({b100, b100again}), b100);
    // Price is compared before source: 100 beats 80 although "z" is greater than "a".
    EXPECT_EQ(selectBiddingWinner({z80, a100}), a100);
    // The strategy price of 100 counts as much as an advertiser price of 100, which leaves a full
    // tie and the first entry as winner.
    EXPECT_EQ(selectBiddingWinner({a100byStrategy, a100}), a100byStrategy);
    EXPECT_EQ(selectBiddingWinner({}), nullptr);

    // The ad's own price is not consulted, and an ad without a record counts 0.
    auto direct = std::make_shared<AdInfo>("6", "zz");
    direct->price = 1000;
    EXPECT_EQ(selectBiddingWinner({a100, direct}), a100);
    auto unpricedA = std::make_shared<AdInfo>("7", "a");
    auto unpricedB = std::make_shared<AdInfo>("8", std::nullopt);
    // Both count 0, and an absent source ranks below "a". The winner is listed second, so order
    // cannot explain the result.
    EXPECT_EQ(selectBiddingWinner({unpricedB, unpricedA}), unpricedA);
    // A null entry is passed over, and an ad that counts 0 can still win.
    EXPECT_EQ(selectBiddingWinner({nullptr, unpricedB}), unpricedB);
}

// Text must be a whole number once outer whitespace is trimmed, so "12.5" and "1e3" give 0,
// whereas the number 9.9 is cut to 9. Too large a text gives 0, but too large a number is capped
// at the 64-bit maximum. Negatives give 0 in both forms.
TEST(ParseAdDataPriceTest, ReadsWholeFenFromTextsAndNumbers) {
    struct Case {
        JsonValue price;
        std::int64_t expected;
    };
    const Case cases[] = {
        {" 42 ", 42},
        {"\n42\t", 42},
        {"+7", 7},
        {"-5", 0},
        {"12.5", 0},
        {"1e3", 0},
        {"4 2", 0},
        {"", 0},
        {"   ", 0},
        {"99999999999999999999", 0},  // beyond 64 bits
        {7, 7},
        {9.9, 9},
        {-3, 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {kNaN, 0},
        {-kInf, 0},
        {true, 1},
        {JsonArray{1}, 0},
        {JsonObject{{"price", 3}}, 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        const JsonObject data{{"price", c.price}};
        // The label falls back to "?" when write() yields no text for the value.
        EXPECT_EQ(parseAdDataPrice(data), c.expected) << c.price.write().value_or("?");
    }
    // Another key is not read as a price, and an empty object or a null argument gives 0 as well.
    EXPECT_EQ(parseAdDataPrice(JsonObject{{"cost", 5}}), 0);
    EXPECT_EQ(parseAdDataPrice(JsonObject{}), 0);
    EXPECT_EQ(parseAdDataPrice(nullptr), 0);
}

}  // namespace
}  // namespace qor
