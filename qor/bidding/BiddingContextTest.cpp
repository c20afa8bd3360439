/*
 * Checks the inputs of a bidding decision: strategy names, the platform performance score, and the
 * two contexts with their builders. The context tests build first and set values afterwards, then
 * read through the pointer they got earlier, which proves that builder and context share one
 * object. Score tests mix tolerant and exact comparisons, because one expected value lies a single
 * rounding step below the cap.
 */
#include "qor/bidding/BiddingContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor/bidding/BiddingDecisionContext.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/PlatformPerformanceDataUnified.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using testkit::BiddingFixtures::ManualClockAt;
using testkit::BiddingFixtures::supplier;

// Matching is case-sensitive, and an unknown or empty text gives no value rather than a default
// strategy.
TEST(BiddingStrategyTest, RawValuesMatchExactly) {
    EXPECT_EQ(fromString<BiddingStrategy>("PLATFORM_PRIORITY"), BiddingStrategy::platformPriority);
    EXPECT_EQ(fromString<BiddingStrategy>("platform_priority"), std::nullopt);
    EXPECT_EQ(fromString<BiddingStrategy>(""), std::nullopt);
    EXPECT_EQ(toString(BiddingStrategy::userTargeting), "USER_TARGETING");
}

TEST(PlatformPerformanceDataTest, ScoreSumsItsTermsInOrderAndCapsAtOne) {
    struct Case {
        double success;
        double fill;
        std::int64_t responseTime;
        double price;
        double score;
    };
    // The rows fit 0.4 x success + 0.3 x fill + 0.1 / milliseconds + 0.2 x price / 100. The first
    // is 0.36 + 0.24 + 0.0005 + 0.1 = 0.7005, the last 0.05 - 2 = -1.95.
    const Case cases[] = {
        {0.9, 0.8, 200, 50, 0.7005},
        {1, 1, 1, 100, 0.9999999999999999},  // summed in order, just under one: not capped
        {1, 1, 0, 100, 0.9999999999999999},  // no time counts as one millisecond
        {1, 1, -50, 100, 0.9999999999999999},
        {1, 1, 1, 500, 1.0},
        {0, 0, 2, -1000, -1.95},  // no lower bound
    };
    for (const Case& c : cases) {
        const PlatformPerformanceDataUnified data(c.success, c.fill, c.responseTime, c.price, 0, 0);
        EXPECT_DOUBLE_EQ(data.calculatePerformanceScore(), c.score) << c.success << " " << c.responseTime;
    }
    // EXPECT_DOUBLE_EQ above allows a few rounding steps and would accept 1.0 too, so the exact
    // value is checked here. Adding the terms in another order could change the last digit and
    // break this.
    EXPECT_EQ(PlatformPerformanceDataUnified(1, 1, 1, 100, 0, 0).calculatePerformanceScore(), 0.9999999999999999);
    EXPECT_LT(PlatformPerformanceDataUnified(1, 1, 1, 100, 0, 0).calculatePerformanceScore(), 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal even to itself, hence isnan. The cap at one must let it through rather than
    // turn it into 1.
    EXPECT_TRUE(std::isnan(PlatformPerformanceDataUnified(nan, 1, 1, 1, 0, 0).calculatePerformanceScore()));
}

TEST(PlatformPerformanceDataTest, AliasesTimestampAndDescription) {
    ManualClockAt clock;
    const PlatformPerformanceDataUnified data(0.5, 0.25, 120, 3.456, 10, 5);
    // Two names for one figure: the click rate getter returns the success rate, and the eCPM
    // getter the average price.
    EXPECT_EQ(data.getCtr(), data.getSuccessRate());
    EXPECT_EQ(data.getEcpm(), data.getAvgPrice());
    EXPECT_EQ(data.getAverageResponseTime(), 120);
    EXPECT_EQ(data.getRequestCount(), 10);
    EXPECT_EQ(data.getSuccessfulRequests(), 5);
    EXPECT_EQ(data.getTimestamp(), ManualClockAt::kStartMillis);
    // Rates and price are rounded to two decimals, so 3.456 shows as 3.46, while the time stays a
    // whole number.
    EXPECT_EQ(data.description(),
              "PlatformPerformanceData{successRate=0.50, fillRate=0.25, avgResponseTime=120, avgPrice=3.46}");
}

TEST(BiddingContextTest, MapHoldsTheSixFieldsThenTheExtras) {
    BiddingContext::Builder builder;
    // Only the floor is set, so the expected map shows the defaults: 0 for the timestamp and null
    // for the absent fields.
    const auto context = builder.setBidFloor(100).build();
    EXPECT_EQ(context->toMap(), (JsonObject{{"supplier", nullptr},
                                            {"bidFloor", 100},
                                            {"timestamp", 0},
                                            {"userId", nullptr},
                                            {"deviceId", nullptr},
                                            {"networkType", nullptr}}));

    // The builder keeps writing into what it built.
    builder.setSupplier(supplier("KS"))
        .setUserId("u")
        .addExtraData("bidFloor", JsonValue(5))
        .addExtraData("x", JsonValue(true));
    // Compares the pointers, not the contents: a second build() must not make a new context.
    EXPECT_EQ(builder.build(), context);
    const JsonObject map = context->toMap();
    // Six fixed keys plus "x". The extra "bidFloor" replaces a fixed key and so adds none.
    EXPECT_EQ(map.size(), 7u);
    EXPECT_EQ(map["supplier"], JsonValue("KS"));
    EXPECT_EQ(map["bidFloor"], JsonValue(5));
    EXPECT_EQ(map["userId"], JsonValue("u"));
    // The extra changes the map alone; the field behind the getter keeps 100.
    EXPECT_EQ(context->getBidFloor(), 100);
    EXPECT_EQ(context->getExtraData("x"), JsonValue(true));
    builder.addExtraData("x", std::nullopt);
    EXPECT_EQ(context->getExtraData("x"), std::nullopt);
}

TEST(BiddingContextTest, DecisionContextStartsOpenAndKeepsWhatItIsGiven) {
    BiddingDecisionContext::Builder builder;
    const auto fresh = builder.build();
    EXPECT_EQ(fresh->getStrategy(), BiddingStrategy::priceFirst);
    EXPECT_EQ(fresh->getBidFloor(), 0);
    // The largest 64-bit value as the default means that no price is above the limit until one is
    // set.
    EXPECT_EQ(fresh->getMaxPrice(), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(fresh->getResults().empty());
    EXPECT_EQ(fresh->getPerformanceData("KS"), nullptr);
    // An absent name is accepted and finds nothing, just like an unknown one.
    EXPECT_EQ(fresh->getPerformanceData(std::nullopt), nullptr);

    // Two separate records go in under the same key, so the pointer check below shows that the
    // later one replaced the earlier.
    auto first = std::make_shared<PlatformPerformanceDataUnified>(0.1, 0.1, 1, 1, 1, 1);
    auto second = std::make_shared<PlatformPerformanceDataUnified>(0.2, 0.2, 1, 1, 1, 1);
    auto result = std::make_shared<BiddingResult>(nullptr, 5);
    builder.setStrategy(BiddingStrategy::timeSensitive)
        .setMaxPrice(900)
        .setResults({result})
        .addPerformanceData("KS", first)
        .addPerformanceData("KS", second)
        .addExtraParam("k", JsonValue("v"));
    // fresh was built before these setters ran, yet it shows their values.
    EXPECT_EQ(fresh->getStrategy(), BiddingStrategy::timeSensitive);
    EXPECT_EQ(fresh->getMaxPrice(), 900);
    EXPECT_EQ(fresh->getResults(), std::vector<std::shared_ptr<BiddingResult>>{result});
    EXPECT_EQ(fresh->getPerformanceData("KS"), second);
    EXPECT_EQ(fresh->getExtraParam("k"), JsonValue("v"));
    // Passing no value erases the entry, so the lookup gives nullopt and not a JSON null.
    builder.addExtraParam("k", std::nullopt);
    EXPECT_EQ(fresh->getExtraParam("k"), std::nullopt);
}

}  // namespace
}  // namespace qor
