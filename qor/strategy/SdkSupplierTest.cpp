/*
 * Pins down the behaviour of a supplier row: its defaults and printed form, the fallback chains
 * for price and request id, bidding state, cache expiry, and equality and ordering. Two helpers
 * build rows and sort them down to their placement ids, so ordering tests compare short lists of
 * names. Edge values such as NaN, infinity and the 64-bit limits are covered beside the ordinary
 * cases.
 */
#include "qor/strategy/SdkSupplier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

// Sets just the identity and the three sort keys; everything else keeps its default.
SdkSupplier supplier(std::string adSpotId, std::int64_t priority, double price, float ecpm = 0) {
    SdkSupplier s;
    s.setAdSpotId(std::move(adSpotId));
    s.setPriority(priority);
    s.setPrice(price);
    s.setEcpm(ecpm);
    return s;
}

// Takes the rows by value, so sorting leaves the caller's untouched. std::sort does not keep the
// order of tied rows, so the expected lists need inputs without full ties.
std::vector<std::string> sortedIds(std::vector<SdkSupplier> suppliers) {
    std::sort(suppliers.begin(), suppliers.end());
    std::vector<std::string> ids;
    for (const auto& s : suppliers) ids.push_back(s.getAdSpotId());
    return ids;
}

TEST(SdkSupplier, DefaultsMarkTheUnsetFields) {
    SdkSupplier s;
    EXPECT_EQ(s.getInteractionType(), 1);
    EXPECT_EQ(s.getIndex(), -1);
    EXPECT_EQ(s.getVersionTag(), -1);
    EXPECT_EQ(s.getAdStatus(), -1);
    EXPECT_EQ(s.getId(), 0);
    EXPECT_EQ(s.getEcpm(), 0.0f);
    EXPECT_EQ(s.getPrice(), 0.0);
    EXPECT_FALSE(s.getAdvJsonData().has_value());
    // Compares the whole text, so adding, renaming or reordering a printed field breaks this test.
    // The zero ecpm shows the ".0" kept on whole floats.
    EXPECT_EQ(s.toString(),
              "SdkSupplier{id=0, upstreamId=0, adSpotId='', tag='', adType=0, exposureTime=0, parallelType=0, "
              "adBusiness=0, ecpm=0.0, priority=0, cacheTime=0, timeOut=0, distributionRatio=0, time=0, "
              "biddingPrice=0, isBiddingWinner=false, biddingRequestId='', biddingTimestamp=0}");
}

TEST(SdkSupplier, UnifiedPricePrefersBiddingThenPriceThenEcpm) {
    struct Case {
        std::int64_t bidding;
        double price;
        float ecpm;
        std::int64_t expected;
    };
    // In order: bidding wins over price; 9.9 is cut to 9; ecpm 3.7 is cut to 3; a price of -2 is
    // skipped and ecpm -4.5 is cut toward zero to -4; infinity clamps to the largest integer; a
    // NaN price falls through to the ecpm; a NaN ecpm gives 0.
    const std::vector<Case> cases = {
        {5, 9.9, 0, 5},
        {0, 9.9, 0, 9},
        {0, 0, 3.7f, 3},
        {0, -2, -4.5f, -4},
        {0, std::numeric_limits<double>::infinity(), 0, std::numeric_limits<std::int64_t>::max()},
        {0, std::nan(""), 2.0f, 2},
        {0, 0, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SdkSupplier s;
        s.setBiddingPrice(c.bidding);
        s.setPrice(c.price);
        s.setEcpm(c.ecpm);
        EXPECT_EQ(s.getUnifiedPrice(), c.expected) << c.bidding << " " << c.price << " " << c.ecpm;
    }
}

TEST(SdkSupplier, RequestIdFallsBackToTheTimeStampThenTheClock) {
    // Fixes the time while this object is in scope, making the clock fallback predictable. The
    // fraction .25 is exact in binary, so the milliseconds come out as exactly 1700000000250.
    platform::ScopedClock clock(
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.25)));
    SdkSupplier s;
    EXPECT_EQ(s.getRequestId(), "1700000000250");
    // The fallbacks are checked from last to first: each value set here takes over from the source
    // asserted before it.
    s.setTime(1'690'000'000'123);
    EXPECT_EQ(s.getRequestId(), "1690000000123");
    s.setBiddingRequestId("bid-1");
    EXPECT_EQ(s.getRequestId(), "bid-1");
}

TEST(SdkSupplier, BiddingSupportNeedsBusinessTwoAndAKnownChannel) {
    struct Case {
        std::int64_t business;
        const char* tag;
        bool expected;
    };
    // Mixed case is accepted, but the leading space in " gdt" is not trimmed and so fails. The
    // last row has a known channel and fails on the business type alone.
    for (const Case& c : std::vector<Case>{{2, "GDT", true},
                                           {2, "csj", true},
                                           {2, "Jd", true},
                                           {2, " gdt", false},
                                           {2, "baidu", false},
                                           {1, "gdt", false}}) {
        SdkSupplier s;
        s.setAdBusiness(c.business);
        s.setTag(c.tag);
        EXPECT_EQ(s.supportsBidding(), c.expected) << c.business << " '" << c.tag << "'";
    }
}

TEST(SdkSupplier, BiddingStateIsKeptAndReset) {
    SdkSupplier s;
    s.setBiddingPrice(7);
    // A price without a time stamp is not yet bidding information; both must be above 0.
    EXPECT_FALSE(s.hasBiddingInfo());
    s.setBiddingTimestamp(99);
    s.setBiddingWinner(true);
    s.setBiddingRequestId("r");
    s.setPrice(3.5);
    EXPECT_TRUE(s.hasBiddingInfo());
    s.resetBiddingState();
    EXPECT_FALSE(s.hasBiddingInfo());
    EXPECT_FALSE(s.isBiddingWinner());
    EXPECT_EQ(s.getBiddingRequestId(), "");
    EXPECT_EQ(s.getBiddingTimestamp(), 0);
    // The ordinary price is not part of the bidding state and survives the reset.
    EXPECT_EQ(s.getPrice(), 3.5);
}

TEST(SdkSupplier, IsDueComparesTheCachePeriodWithTheElapsedTimeWithoutOverflow) {
    SdkSupplier s;
    s.setTime(1000);
    s.setCacheTime(500);
    // At 1500 exactly 500 have elapsed, which equals the cache period and is not yet past it; one
    // more makes the row due.
    EXPECT_FALSE(s.isDue(1500));
    EXPECT_TRUE(s.isDue(1501));
    // The two extremes overflow the subtraction in opposite directions: the first must count as a
    // huge elapsed time, the second as a hugely negative one.
    s.setTime(std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(s.isDue(std::numeric_limits<std::int64_t>::max()));
    s.setTime(std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(s.isDue(std::numeric_limits<std::int64_t>::min()));
}

TEST(SdkSupplier, AdvertiserDataSetsANumericPrice) {
    SdkSupplier s;
    s.setAdvJsonData(platform::JsonObject{{"price", 12}});
    EXPECT_EQ(s.getPrice(), 12.0);
    s.setAdvJsonData(platform::JsonObject{{"price", 4.25}});
    EXPECT_EQ(s.getPrice(), 4.25);
    // Neither a numeric string nor a boolean counts as a number, so the 4.25 from the previous
    // call stays.
    s.setAdvJsonData(platform::JsonObject{{"price", "20"}});
    EXPECT_EQ(s.getPrice(), 4.25);
    s.setAdvJsonData(platform::JsonObject{{"price", true}});
    EXPECT_EQ(s.getPrice(), 4.25);
    ASSERT_TRUE(s.getAdvJsonData().has_value());
    // Removing the data does not take back the price it once set.
    s.setAdvJsonData(std::nullopt);
    EXPECT_FALSE(s.getAdvJsonData().has_value());
    EXPECT_EQ(s.getPrice(), 4.25);
}

TEST(SdkSupplier, EqualityIsTheSupplierPlacementAlone) {
    // The rows differ in priority and price yet are equal, because they share the placement id
    // "a".
    EXPECT_EQ(supplier("a", 1, 5), supplier("a", 9, 0));
    EXPECT_NE(supplier("a", 1, 5), supplier("b", 1, 5));
}

TEST(SdkSupplier, OrderIsPriorityThenHigherPriceThenHigherEcpm) {
    // "p2" comes last on priority alone; the other two share priority 1, so price 5 goes before 3.
    EXPECT_EQ(sortedIds({supplier("p2", 2, 0), supplier("p1-3", 1, 3), supplier("p1-5", 1, 5)}),
              (std::vector<std::string>{"p1-5", "p1-3", "p2"}));
    // Priority and price tie here, which leaves the ecpm to decide: 8 before 1.
    EXPECT_EQ(sortedIds({supplier("low", 1, 2, 1), supplier("high", 1, 2, 8)}),
              (std::vector<std::string>{"high", "low"}));

    const SdkSupplier a = supplier("a", 1, 5);
    const SdkSupplier b = supplier("b", 1, 3);
    // "Less" means sorted earlier, so the row with the higher price is the smaller one.
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(a >= b);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= a);
}

TEST(SdkSupplier, PricesThatAreNotNumbersSortLastSoSortingIsDefined) {
    const double nan = std::nan("");
    const SdkSupplier n = supplier("nan", 1, nan);
    const SdkSupplier x = supplier("x", 1, 1);
    EXPECT_TRUE(x < n);
    EXPECT_FALSE(n < x);
    // A NaN row must not sort before itself; a strict weak ordering requires this.
    EXPECT_FALSE(n < n);
    // "p0" leads through priority 0 despite its NaN price. Then come prices 3 and 1, and last the
    // two NaN prices, which tie with each other and are settled by ecpm 9 against 0.
    EXPECT_EQ(sortedIds({supplier("nan1", 1, nan), supplier("one", 1, 1), supplier("nan2", 1, nan, 9),
                         supplier("three", 1, 3), supplier("p0", 0, nan)}),
              (std::vector<std::string>{"p0", "three", "one", "nan2", "nan1"}));
}

}  // namespace
}  // namespace qor
