/*
 * Runs lists of suppliers through the shared controller's processBidding and checks the winner,
 * its whole price and the report. The tests follow the course of a bidding: a price is derived for
 * each supplier, those without a usable one drop out, the rest are ranked, and the result carries
 * either a winner with a report or an error message. Winners are compared as shared pointers, so
 * entries with the same tag and price can still be told apart.
 */
#include "qor/bidding/CentralizedProcessingController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/bidding/BiddingCandidate.h"
#include "qor/bidding/BiddingReport.h"
#include "qor/bidding/CentralizedProcessingResult.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using testkit::BiddingFixtures::DebugLogs;
using testkit::BiddingFixtures::kInf;
using testkit::BiddingFixtures::kNaN;
using testkit::BiddingFixtures::ManualClockAt;
using testkit::BiddingFixtures::supplier;

using Suppliers = std::vector<std::shared_ptr<SdkSupplier>>;

// The placement id is built from the tag, so two entries made with the same tag also share a
// placement and differ only as objects.
std::shared_ptr<SdkSupplier> centralizedSupplier(const std::string& tag, std::int64_t biddingPrice, double price = 0,
                                                 float ecpm = 0) {
    auto entry = supplier(tag, "spot-" + tag, biddingPrice);
    entry->setPrice(price);
    entry->setEcpm(ecpm);
    return entry;
}

std::vector<std::string> centralizedCandidateNames(const BiddingReport& report) {
    std::vector<std::string> names;
    for (const auto& candidate : report.getCandidates()) {
        names.push_back(candidate.getSupplierName() + "@" + std::to_string(candidate.getBidPrice()));
    }
    return names;
}

TEST(CentralizedProcessingControllerTest, DerivesWholePricesAndDropsSuppliersWithoutOne) {
    struct Case {
        std::int64_t biddingPrice;
        double price;
        float ecpm;
        std::optional<std::int64_t> derived;  // none: dropped
    };
    // The rows pin the order of the sources: biddingPrice from 1 up, then price, then ecpm. The
    // fraction is cut off, not rounded: 2.7 gives 2 and 0.9 gives 0, which is no price. 1e19 is
    // out of range because a signed 64-bit integer ends near 9.22e18.
    const Case cases[] = {
        {0, 0.9, 0, std::nullopt},    // price below 1 after truncation
        {0, 2.7, 0, 2},               //
        {0, 0, 15.8F, 15},            // ecpm when there is no price
        {0, 0, -3, std::nullopt},     // negative ecpm
        {0, -4, 12, 12},              // a negative price falls through to the ecpm
        {1, 900, 900, 1},             // a bidding price of 1 or more wins over everything
        {0, 1e19, 0, std::nullopt},   // beyond the 64-bit range
        {0, kNaN, 40, std::nullopt},  // an unreadable price is not a zero price
        {0, kInf, 40, std::nullopt},
        {0, 0, static_cast<float>(kNaN), std::nullopt},
        {0, 0, static_cast<float>(kInf), std::nullopt},
    };
    DebugLogs logs;
    for (const Case& c : cases) {
        const auto entry = centralizedSupplier("api", c.biddingPrice, c.price, c.ecpm);
        // Each supplier bids alone, so dropping it leaves nothing to rank and the whole bidding
        // fails. That makes the drop visible from outside.
        const auto result = CentralizedProcessingController::shared().processBidding({entry}, "api_only");
        // Tests whether a price is expected at all, not whether it is nonzero.
        if (c.derived) {
            ASSERT_TRUE(result->isSuccess()) << c.price << " " << c.ecpm;
            EXPECT_EQ(result->getWinnerPrice(), *c.derived);
            EXPECT_EQ(result->getWinnerSupplier(), entry);
        } else {
            EXPECT_FALSE(result->isSuccess()) << c.price << " " << c.ecpm;
            EXPECT_EQ(result->getErrorMessage(), "no_valid_suppliers");
        }
    }
    EXPECT_TRUE(logs.anyLineContains("[WARNING][module=sdk][op=centralizedProcessing]"));
    EXPECT_TRUE(logs.anyLineContains("no valid suppliers for centralized bidding"));
}

TEST(CentralizedProcessingControllerTest, RanksByPriceThenApiThenTagKeepingInputOrder) {
    struct Case {
        const char* name;
        Suppliers suppliers;
        std::size_t winner;  // index into suppliers
    };
    // All prices here are set as bidding prices, so only the ranking is under test. In the last
    // row both tags count as api, and "API" wins because uppercase letters sort before lowercase
    // ones in a byte comparison.
    const Case cases[] = {
        {"api beats sdk at a tie", {centralizedSupplier("sdk_a", 300), centralizedSupplier("API", 300)}, 1},
        {"smaller tag without api", {centralizedSupplier("b", 300), centralizedSupplier("a", 300)}, 1},
        {"earlier of two equal api", {centralizedSupplier("api", 300), centralizedSupplier("api", 300)}, 0},
        {"price first", {centralizedSupplier("api", 299), centralizedSupplier("zzz", 300)}, 1},
        {"API before api by tag", {centralizedSupplier("api", 300), centralizedSupplier("API", 300)}, 1},
    };
    for (const Case& c : cases) {
        const auto result = CentralizedProcessingController::shared().processBidding(c.suppliers, std::nullopt);
        ASSERT_TRUE(result->hasWinner()) << c.name;
        EXPECT_EQ(result->getWinnerSupplier(), c.suppliers[c.winner]) << c.name;
        // The losers stay in the report; ranking removes nobody.
        EXPECT_EQ(result->getBiddingReport()->getCandidates().size(), c.suppliers.size()) << c.name;
    }
}

TEST(CentralizedProcessingControllerTest, EqualCandidatesKeepTheirInputOrderInLongLists) {
    // Long enough that the sort partitions rather than inserts.
    for (std::size_t winnerAt : {0U, 17U, 63U}) {
        Suppliers suppliers;
        for (std::size_t i = 0; i < 64; ++i) {
            // Entries before winnerAt cost 299 and the rest 300. With winnerAt 17, entries 0 to 16
            // are the cheaper ones, and the api entries at 300 are the odd ones from 17 to 63.
            suppliers.push_back(centralizedSupplier(i % 2 == 0 ? "sdk" : "api", i < winnerAt ? 299 : 300));
        }
        // Matters for position 0, which the parity rule above tagged "sdk"; 17 and 63 are odd and
        // already "api".
        suppliers[winnerAt]->setTag("api");
        const auto result = CentralizedProcessingController::shared().processBidding(suppliers, std::nullopt);
        ASSERT_TRUE(result->hasWinner());
        // The first api supplier at the highest price, which is the one at winnerAt.
        EXPECT_EQ(result->getWinnerSupplier(), suppliers[winnerAt]) << winnerAt;
        const auto& candidates = result->getBiddingReport()->getCandidates();
        ASSERT_EQ(candidates.size(), 64U);
        // api before sdk at each price, higher price first.
        std::vector<std::string> expected;
        // Builds the expected order without sorting, by one pass over the input per price and tag.
        // For winnerAt 17 the groups hold 24 api and 23 sdk at 300, then 8 api and 9 sdk at 299,
        // 64 in all.
        for (std::int64_t price : {300, 299}) {
            for (const char* tag : {"api", "sdk"}) {
                for (std::size_t i = 0; i < 64; ++i) {
                    if ((i < winnerAt ? 299 : 300) == price && suppliers[i]->getTag() == tag) {
                        expected.push_back(std::string(tag) + "@" + std::to_string(static_cast<double>(price)));
                    }
                }
            }
        }
        // Entries of one group print alike, so this proves the grouping; the order inside a group
        // shows through the winner's identity checked above.
        EXPECT_EQ(centralizedCandidateNames(*result->getBiddingReport()), expected) << winnerAt;
    }
}

TEST(CentralizedProcessingControllerTest, ReportCountsAndOrdersTheCandidates) {
    ManualClockAt clock;
    // Five inputs leave three candidates: "none" has no price and the null entry is skipped
    // without failing the bidding. "Api" stands after "sdk" here but must overtake it at the
    // shared price of 200.
    const Suppliers suppliers = {centralizedSupplier("sdk", 200), centralizedSupplier("none", 0),
                                 centralizedSupplier("api", 500), centralizedSupplier("Api", 200), nullptr};
    const auto result = CentralizedProcessingController::shared().processBidding(suppliers, "api_only");
    ASSERT_TRUE(result->isSuccess());
    EXPECT_EQ(result->getWinnerTag(), "api");
    EXPECT_EQ(result->getWinnerPrice(), 500);
    EXPECT_EQ(result->getProcessingTime(), 0);  // the clock stands still

    const BiddingReport& report = *result->getBiddingReport();
    EXPECT_EQ(report.getCompletionReason(), "api_only");
    EXPECT_EQ(report.getTotalCandidates(), 3);
    // "api" and "Api" both count, so the count ignores case just as the ranking does.
    EXPECT_EQ(report.getApiCount(), 2);
    EXPECT_EQ(report.getSdkCount(), 1);
    EXPECT_EQ(report.getMaxPrice(), 500);
    EXPECT_EQ(report.getMinPrice(), 200);
    EXPECT_EQ(centralizedCandidateNames(report),
              (std::vector<std::string>{"api@500.000000", "Api@200.000000", "sdk@200.000000"}));
    // Stops the test here if there is no winner, since the next lines dereference it.
    ASSERT_TRUE(report.getWinner());
    EXPECT_EQ(report.getWinner()->getBidPrice(), 500.0);
    EXPECT_EQ(report.getWinner()->getCandidateId(), "api");
    EXPECT_EQ(report.getWinner()->getStatus(), "success");
    EXPECT_EQ(report.getWinner()->getTimestamp(), ManualClockAt::kStartMillis);
    // The text repeats the candidate count, the winner's tag and the completion reason passed to
    // processBidding.
    EXPECT_EQ(report.getSummary(), "竞价报告 - 候选者: 3, 获胜者: api, 完成原因: api_only");
}

// An empty tag does not disqualify a supplier with a price. Only the candidate id is replaced by
// "unknown"; the name and the winner tag stay empty, which keeps this case distinct from the
// "none" of a failure.
TEST(CentralizedProcessingControllerTest, EmptyTagWinsAsUnknownAndFailureHasNoWinner) {
    const auto result = CentralizedProcessingController::shared().processBidding({centralizedSupplier("", 10)}, "r");
    ASSERT_TRUE(result->hasWinner());
    EXPECT_EQ(result->getWinnerTag(), "");
    EXPECT_EQ(result->getBiddingReport()->getWinner()->getCandidateId(), "unknown");
    EXPECT_EQ(result->getBiddingReport()->getWinner()->getSupplierName(), "");

    DebugLogs logs;
    // An empty list takes the same way out as a list whose suppliers were all dropped.
    const auto failure = CentralizedProcessingController::shared().processBidding({}, "r");
    EXPECT_FALSE(failure->hasWinner());
    EXPECT_EQ(failure->getWinnerTag(), "none");
    EXPECT_EQ(failure->getBiddingReport(), nullptr);
    EXPECT_EQ(failure->getWinnerPrice(), 0);
    EXPECT_EQ(failure->getProcessingTime(), 0);
    // Compares the full list of lines, so a second warning for the same failure would be caught
    // too.
    EXPECT_EQ(logs.linesOf("centralizedProcessing"),
              std::vector<std::string>{
                  "[WARNING][module=sdk][op=centralizedProcessing] no valid suppliers for centralized bidding"});
}

TEST(CentralizedProcessingControllerTest, ApiTagIgnoresCaseOnly) {
    for (const char* tag : {"api", "API", "aPi"}) EXPECT_TRUE(CentralizedProcessingController::isApiTag(tag)) << tag;
    // The match covers the whole tag: nothing is trimmed, and neither a prefix nor a longer word
    // passes. The accented letter is not folded to a plain one.
    for (const char* tag : {"", " api", "api ", "apis", "ap", "ápi", "sdk"}) {
        EXPECT_FALSE(CentralizedProcessingController::isApiTag(tag)) << tag;
    }
}

}  // namespace
}  // namespace qor
