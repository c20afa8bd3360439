/*
 * Checks supplier request results and bidding reports through their builders. The cases cover how
 * times are filled in and durations computed, that built objects keep their values when the
 * builder changes, the exact summary text, and deferred candidates. Tests that depend on the time
 * create a manual clock first, so expected times are exact numbers.
 */
#include "qor/bidding/BiddingReport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/bidding/BiddingCandidate.h"
#include "qor/bidding/SupplierRequestResult.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using testkit::BiddingFixtures::ManualClockAt;
using testkit::BiddingFixtures::supplier;

constexpr std::int64_t kReportStart = ManualClockAt::kStartMillis;

TEST(SupplierRequestResultTest, ReadyMadeOutcomesStartAtTheBuilderAndEndNow) {
    // Created before the results so that their times come from it. It is not advanced in this
    // test, which is why request and response time are equal and the duration is 0.
    ManualClockAt clock;
    const auto entry = supplier("api");

    const auto success = SupplierRequestResult::success(entry, "payload", 320);
    EXPECT_EQ(success->getSupplier(), entry);
    EXPECT_TRUE(success->isValid());
    EXPECT_EQ(success->getResultData(), "payload");
    EXPECT_EQ(success->getPrice(), 320);
    EXPECT_EQ(success->getRequestTime(), kReportStart);
    EXPECT_EQ(success->getResponseTime(), kReportStart);
    EXPECT_EQ(success->getResponseDuration(), 0);
    EXPECT_EQ(success->getErrorMessage(), std::nullopt);

    const auto failure = SupplierRequestResult::failure(entry, "boom");
    EXPECT_FALSE(failure->isValid());
    EXPECT_EQ(failure->getErrorMessage(), "boom");
    EXPECT_EQ(failure->getPrice(), 0);
    EXPECT_EQ(failure->getResultData(), std::nullopt);

    // A result without a supplier is accepted and returns null for it.
    const auto timeout = SupplierRequestResult::timeout(nullptr);
    EXPECT_EQ(timeout->getSupplier(), nullptr);
    EXPECT_FALSE(timeout->isValid());
    EXPECT_EQ(timeout->getPrice(), 0);
    EXPECT_EQ(timeout->getErrorMessage(), "request_timeout");
}

TEST(SupplierRequestResultTest, BuilderFillsAMissingResponseTimeAndCopiesItsFields) {
    ManualClockAt clock;
    SupplierRequestResult::Builder builder(supplier("sdk"));
    // Moves time on after the builder was made, so the request time stays at the start while a
    // response time filled in by the build lies 40 ms later.
    clock.advanceMillis(40);

    // A response time below 1 is "not recorded": the build records now, in the builder too.
    const auto unset = builder.setResponseTime(0).setValid(true).setPrice(7).build();
    EXPECT_EQ(unset->getRequestTime(), kReportStart);
    EXPECT_EQ(unset->getResponseTime(), kReportStart + 40);
    EXPECT_EQ(unset->getResponseDuration(), 40);

    // A response time before the start is kept and gives a negative duration.
    const auto early = builder.setResponseTime(5).setErrorMessage("late").build();
    EXPECT_EQ(early->getResponseTime(), 5);
    // The start is far greater than 5, so the difference is negative and is expected as it is, not
    // clamped to 0.
    EXPECT_EQ(early->getResponseDuration(), 5 - kReportStart);
    // The first result did not change with the builder.
    EXPECT_EQ(unset->getResponseTime(), kReportStart + 40);
    // The message was set on the same builder after this result was built, so finding it here
    // would mean the two share state.
    EXPECT_EQ(unset->getErrorMessage(), std::nullopt);

    // Extreme times saturate instead of overflowing.
    const auto extreme = SupplierRequestResult::Builder().setRequestTime(INT64_MIN).setResponseTime(INT64_MAX).build();
    // The true difference, INT64_MAX minus INT64_MIN, is about twice what 64 signed bits can hold,
    // so the duration stops at the largest value.
    EXPECT_EQ(extreme->getResponseDuration(), INT64_MAX);
}

TEST(BiddingReportTest, FreshReportIsEmptyAndSummarisesWithoutWinnerOrReason) {
    const auto report = BiddingReport::Builder().build();
    EXPECT_EQ(report->getWinner(), std::nullopt);
    EXPECT_TRUE(report->getCandidates().empty());
    EXPECT_EQ(report->getCompletionReason(), std::nullopt);
    // Covers every numeric getter, since a field left without its default would hold an arbitrary
    // value.
    for (std::int64_t number : {report->getTotalCandidates(), report->getSdkCount(), report->getApiCount(),
                                report->getMaxPrice(), report->getMinPrice()}) {
        EXPECT_EQ(number, 0);
    }
    EXPECT_EQ(report->getSummary(), "竞价报告 - 候选者: 0, 获胜者: 无, 完成原因: ");
}

TEST(BiddingReportTest, SummaryNamesTheWinnerAndReportsAreIndependentOfTheirBuilder) {
    ManualClockAt clock;
    const BiddingCandidate winner("api", "api", 500.0, "success");
    // Without a fifth argument the candidate takes its timestamp from the clock; with one, as in
    // the next line, it keeps the given 77.
    EXPECT_EQ(winner.getTimestamp(), kReportStart);
    EXPECT_EQ(BiddingCandidate("c", "n", 1.5, "lost", 77).getTimestamp(), 77);
    BiddingReport::Builder builder;
    // The total is set to 3 while one candidate is added: the report stores the number as given
    // and does not derive it from the list.
    builder.setCompletionReason("api_only").setTotalCandidates(3).setWinner(winner).addCandidate(winner);

    const auto first = builder.build();
    const auto second = builder.build();
    // Changes the builder after both builds; the checks below expect 1 candidate and a total of 3,
    // not 2 and 9.
    builder.addCandidate(BiddingCandidate("b", "b", 1.0, "success")).setTotalCandidates(9);

    // Compares pointers: each build makes a separate report, even from an unchanged builder.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getSummary(), "竞价报告 - 候选者: 3, 获胜者: api, 完成原因: api_only");
    EXPECT_EQ(first->getCandidates().size(), 1U);
    EXPECT_EQ(second->getCandidates().size(), 1U);
    EXPECT_EQ(second->getTotalCandidates(), 3);

    // A moved-from builder hands its list over.
    const auto moved = std::move(builder).build();
    EXPECT_EQ(moved->getCandidates().size(), 2U);
    EXPECT_EQ(moved->getTotalCandidates(), 9);
}

TEST(BiddingReportTest, DeferredCandidatesAreMadeOnceInTheirPlaceWhenFirstRead) {
    // Atomic because the maker runs on whichever reader thread comes first.
    std::atomic<int> made{0};
    BiddingReport::Builder builder;
    // Puts the group between two ready-made candidates so that a wrong merge order would show. The
    // final group, with no count and no maker, must leave no trace.
    builder.addCandidate(BiddingCandidate("first", "first", 1, "success", 1))
        .addDeferredCandidates(3,
                               [&made](std::size_t i) {
                                   ++made;
                                   return BiddingCandidate("d" + std::to_string(i), "d", 2, "success", 2);
                               })
        .addCandidate(BiddingCandidate("last", "last", 3, "success", 3))
        .addDeferredCandidates(0, nullptr);
    const auto report = builder.build();
    // Neither adding the group nor building the report may call the maker.
    EXPECT_EQ(made, 0);

    // Read from several threads at once: made once, complete for every reader.
    std::vector<std::thread> readers;
    // Sized before the threads start, so the outer vector does not reallocate under them and each
    // thread writes only to its own slot.
    std::vector<std::vector<std::string>> seen(4);
    for (std::size_t r = 0; r < seen.size(); ++r) {
        readers.emplace_back([&report, &seen, r] {
            for (const BiddingCandidate& candidate : report->getCandidates()) {
                seen[r].push_back(candidate.getCandidateId());
            }
        });
    }
    // Joining comes before the checks, so all writes to the slots are finished and visible here.
    for (auto& reader : readers) reader.join();
    for (const auto& ids : seen) EXPECT_EQ(ids, (std::vector<std::string>{"first", "d0", "d1", "d2", "last"}));
    // Four readers but three calls: one for each position of the group, not one set per reader.
    EXPECT_EQ(made, 3);

    // Another report of the same builder makes its own.
    EXPECT_EQ(builder.build()->getCandidates().size(), 5U);
    // The second report runs the maker for its three positions again, 3 + 3 = 6. This also shows
    // that reading the first report left the builder's group intact.
    EXPECT_EQ(made, 6);
}

}  // namespace
}  // namespace qor
