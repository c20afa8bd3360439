/*
 * Checks the tolerance, fallback order and rewriting rules of PriceConsistencyValidator, together
 * with the warnings they log. Table rows get a fresh supplier from priceConsistencySupplier,
 * because the fixing methods change the supplier in place and a shared one would carry values from
 * row to row. Warnings are compared as complete lists gathered by DebugLogs, so a call that should
 * be silent is tested by the absence of its line.
 */
#include "qor/bidding/PriceConsistencyValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qor/strategy/SdkSupplier.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using testkit::BiddingFixtures::DebugLogs;

// The bidding price goes in through the fixture, the ecpm and price through setters, so NaN and
// infinity can be mixed with ordinary values. The price can stay at 0 where validation or the
// final price is tested, as neither reads it.
std::shared_ptr<SdkSupplier> priceConsistencySupplier(std::int64_t bidding, float ecpm, double price = 0) {
    auto supplier = testkit::BiddingFixtures::supplier("KS", "spot-1", bidding);
    supplier->setEcpm(ecpm);
    supplier->setPrice(price);
    return supplier;
}

TEST(PriceConsistencyValidatorTest, ValidatesWithinTheTolerance) {
    const auto supplier = priceConsistencySupplier(105, 100.0f);
    DebugLogs logs;
    // 110 is 5 from the bidding price and exactly 10 from the ecpm, so it sits on the limit. 111
    // is still within reach of 105 but 11 from the ecpm, and one disagreement is enough to fail.
    EXPECT_TRUE(PriceConsistencyValidator::validatePriceConsistency(supplier, " 110 \n", "show"));
    EXPECT_FALSE(PriceConsistencyValidator::validatePriceConsistency(supplier, "111", "show"));
    EXPECT_FALSE(PriceConsistencyValidator::validatePriceConsistency(supplier, "12a", "click"));
    EXPECT_FALSE(PriceConsistencyValidator::validatePriceConsistency(supplier, std::nullopt, "click"));
    EXPECT_FALSE(PriceConsistencyValidator::validatePriceConsistency(nullptr, "110", "show"));
    // Subtracting 100 from the smallest 64-bit number already overflows, so this fails at the ecpm
    // comparison; the warning must still print both extremes in full.
    EXPECT_FALSE(PriceConsistencyValidator::validatePriceConsistency(priceConsistencySupplier(INT64_MAX, 100.0f),
                                                                     "-9223372036854775808", "edge"));
    // The SDK and bidding prices are equal here, so only the NaN ecpm can make the check fail.
    EXPECT_FALSE(PriceConsistencyValidator::validatePriceConsistency(
        priceConsistencySupplier(5, testkit::BiddingFixtures::kNaN), "5", "nan"));
    // Six lines for seven calls: the passing one logs nothing and each failing one logs once, in
    // call order.
    EXPECT_EQ(logs.linesOf("priceConsistency"),
              (std::vector<std::string>{
                  "[WARNING][module=sdk][op=priceConsistency] price inconsistent context=show supplier=KS sdk=111 "
                  "ecpm=100 bidding=105",
                  "[WARNING][module=sdk][op=priceConsistency] SDK price format invalid value=12a context=click",
                  "[WARNING][module=sdk][op=priceConsistency] SDK price format invalid value=nil context=click",
                  "[WARNING][module=sdk][op=priceConsistency] supplier is nil, skip price validation",
                  "[WARNING][module=sdk][op=priceConsistency] price inconsistent context=edge supplier=KS "
                  "sdk=-9223372036854775808 ecpm=100 bidding=9223372036854775807",
                  "[WARNING][module=sdk][op=priceConsistency] price inconsistent context=nan supplier=KS sdk=5 "
                  "ecpm=nan bidding=5",
              }));
}

TEST(PriceConsistencyValidatorTest, ChoosesTheFinalPrice) {
    struct Case {
        std::int64_t bidding;
        std::optional<std::string_view> sdk;
        const char* expected;
    };
    // All rows use an ecpm of 42.9, so "42" marks the fallback to the cut ecpm. "0" and "-5" parse
    // but are not above zero, and " 9 " must return with its blanks, because the method hands back
    // the text and not the parsed number.
    const Case cases[] = {
        {0, "250", "250"},          {0, "0", "42"},    {0, "-5", "42"},
        {0, std::nullopt, "42"},    {0, " 9 ", " 9 "}, {300, "250", "300"},
        {300, std::nullopt, "300"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PriceConsistencyValidator::determineFinalPrice(priceConsistencySupplier(c.bidding, 42.9f), c.sdk),
                  c.expected)
            << c.bidding << " " << c.sdk.value_or("(absent)");
    }
    // Without a supplier the text is returned unparsed, and "0" stands in only when there is no
    // text.
    EXPECT_EQ(PriceConsistencyValidator::determineFinalPrice(nullptr, " 7 "), " 7 ");
    EXPECT_EQ(PriceConsistencyValidator::determineFinalPrice(nullptr, std::nullopt), "0");
    // Infinity has no whole value and the SDK text is not above zero, so this reaches the last
    // fallback, 0.
    const auto infinite = priceConsistencySupplier(0, testkit::BiddingFixtures::kInf);
    EXPECT_EQ(PriceConsistencyValidator::determineFinalPrice(infinite, "0"), "0");
}

TEST(PriceConsistencyValidatorTest, BringsPricesInLineWithTheBiddingPrice) {
    struct Case {
        std::int64_t bidding;
        float ecpm;
        double price;
        float ecpmAfter;
        double priceAfter;
    };
    // Each row holds the values before and after. 189 is 11 from 200 and is replaced; 210.9 is cut
    // to 210 only for the comparison and keeps its fraction. In the last row the NaN price stays
    // while the ecpm beside it is still corrected.
    const Case cases[] = {
        {200, 150.0f, 195.0, 200.0f, 195.0},  // price within 5 stays
        {200, 150.0f, 189.0, 200.0f, 200.0},
        {200, 210.9f, 210.0, 210.9f, 210.0},  // 210 agrees with 200
        {0, 150.0f, 10.0, 150.0f, 10.0},      // no bidding price: nothing
        {200, 150.0f, testkit::BiddingFixtures::kNaN, 200.0f, testkit::BiddingFixtures::kNaN},
    };
    for (const Case& c : cases) {
        const auto supplier = priceConsistencySupplier(c.bidding, c.ecpm, c.price);
        PriceConsistencyValidator::validateAndFixPriceConsistency(supplier);
        EXPECT_EQ(supplier->getEcpm(), c.ecpmAfter) << c.bidding << " " << c.ecpm << " " << c.price;
        // NaN is unequal to itself, so EXPECT_EQ would fail on a price that was rightly left
        // untouched.
        if (std::isnan(c.priceAfter)) {
            EXPECT_TRUE(std::isnan(supplier->getPrice()));
        } else {
            EXPECT_EQ(supplier->getPrice(), c.priceAfter) << c.bidding << " " << c.ecpm << " " << c.price;
        }

        // Needs a new supplier, as the first one is already aligned. Its price of 1.0 is far from
        // 200, so a method that also fixed the price would show up here.
        const auto ecpmOnly = priceConsistencySupplier(c.bidding, c.ecpm, 1.0);
        PriceConsistencyValidator::fixPriceInconsistency(ecpmOnly);
        EXPECT_EQ(ecpmOnly->getEcpm(), c.ecpmAfter);
        EXPECT_EQ(ecpmOnly->getPrice(), 1.0);  // only the ecpm
    }
    const auto infinite = priceConsistencySupplier(200, testkit::BiddingFixtures::kInf);
    PriceConsistencyValidator::fixPriceInconsistency(infinite);
    EXPECT_TRUE(std::isinf(infinite->getEcpm()));

    // Only the second call may log: fixPriceInconsistency ignores null silently.
    DebugLogs logs;
    PriceConsistencyValidator::fixPriceInconsistency(nullptr);
    PriceConsistencyValidator::validateAndFixPriceConsistency(nullptr);
    EXPECT_EQ(logs.linesOf("priceConsistency"),
              std::vector<std::string>{"[WARNING][module=sdk][op=priceConsistency] supplier is nil, skip price fix"});
}

TEST(PriceConsistencyValidatorTest, UnifiedPrice) {
    struct Case {
        std::int64_t bidding;
        double price;
        float ecpm;
        std::int64_t expected;
    };
    // 0.5 and infinity are above 0, so the price branch is taken and gives 0, not the ecpm of 60
    // or 1. A price of -1 is passed over, and -4.5 is cut toward zero to -4, as the last fallback
    // is not checked for sign.
    const Case cases[] = {
        {7, 50.0, 60.0f, 7},
        {0, 0.5, 60.0f, 0},
        {0, 0, 33.7f, 33},
        {0, -1, -4.5f, -4},
        {0, testkit::BiddingFixtures::kInf, 1.0f, 0},
        {0, 0, testkit::BiddingFixtures::kNaN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PriceConsistencyValidator::getUnifiedPrice(priceConsistencySupplier(c.bidding, c.ecpm, c.price)),
                  c.expected)
            << c.bidding << " " << c.price << " " << c.ecpm;
    }
    DebugLogs logs;
    EXPECT_EQ(PriceConsistencyValidator::getUnifiedPrice(nullptr), 0);
    // A supplier can also yield 0, as rows above show, so the warning is what sets the null case
    // apart.
    EXPECT_EQ(logs.linesOf("priceConsistency"),
              std::vector<std::string>{"[WARNING][module=sdk][op=priceConsistency] supplier is nil, return price 0"});
}

}  // namespace
}  // namespace qor
