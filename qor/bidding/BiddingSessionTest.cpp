#include "qor/bidding/BiddingSession.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/BiddingStatistics.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using testkit::BiddingFixtures::DebugLogs;
using testkit::BiddingFixtures::ManualClockAt;
using testkit::BiddingFixtures::supplier;

std::shared_ptr<BiddingResult> resultValid(bool valid) {
    auto made = std::make_shared<BiddingResult>(nullptr, "r", 10, 0);
    made->valid = valid;
    return made;
}

TEST(BiddingSessionTest, CompletesOnceAndItsDurationStopsThere) {
    ManualClockAt clock;
    BiddingSession session("r", {supplier("KS"), supplier("GDT")}, 100);
    EXPECT_EQ(session.getStartTime(), ManualClockAt::kStartMillis);
    EXPECT_EQ(session.getSupplierCount(), 2);
    EXPECT_EQ(session.getEndTime(), 0);
    EXPECT_EQ(session.getDuration(), 0);  // same millisecond
    clock.advanceMillis(40);
    EXPECT_EQ(session.getDuration(), 40);  // grows while open
    session.complete();
    clock.advanceMillis(60);
    session.complete();
    EXPECT_TRUE(session.isCompleted());
    EXPECT_EQ(session.getEndTime(), ManualClockAt::kStartMillis + 40);
    EXPECT_EQ(session.getDuration(), 40);

    BiddingSession backwards("b", {}, 0);
    clock.setMillis(ManualClockAt::kStartMillis - 5000);
    EXPECT_EQ(backwards.getDuration(), 0);
    backwards.complete();
    EXPECT_EQ(backwards.getDuration(), 0);
}

TEST(BiddingSessionTest, CountsResultsAndKeepsAWinnerAfterCompletion) {
    BiddingSession session("r", {}, 0);
    EXPECT_EQ(session.getValidResultCount(), 0);
    EXPECT_EQ(session.getInvalidResultCount(), 0);
    session.complete();
    for (bool valid : {true, false, true}) session.addResult(resultValid(valid));
    session.addResult(nullptr);
    EXPECT_EQ(session.getAllResults().size(), 3u);
    EXPECT_EQ(session.getValidResultCount(), 2);
    EXPECT_EQ(session.getInvalidResultCount(), 1);
    const auto winner = resultValid(true);
    session.setWinner(winner);
    EXPECT_EQ(session.getWinner(), winner);
    session.setWinner(nullptr);
    EXPECT_EQ(session.getWinner(), nullptr);
}

TEST(BiddingStatisticsTest, CountsAndLinesPerStep) {
    DebugLogs logs;
    BiddingStatistics statistics;
    statistics.recordBiddingStart(3);
    statistics.recordBiddingStart(0);
    statistics.recordBiddingSuccess("KS");
    statistics.recordBiddingFailure(std::nullopt, std::nullopt);
    statistics.recordSessionSuccess(2, 300);
    statistics.recordSessionFailure(0);
    statistics.recordDuration(-5);
    statistics.recordDuration(12);
    EXPECT_EQ(statistics.getStatistics(), "竞价统计 - 总数: 2, 成功: 1, 失败: 1");
    EXPECT_EQ(statistics.getTotalDuration(), 12);
    const std::string head = "[DEBUG][module=sdk][op=biddingStatistics] ";
    EXPECT_EQ(logs.linesOf("biddingStatistics"), (std::vector<std::string>{
                                                     head + "bidding start supplierCount=3",
                                                     head + "bidding start supplierCount=0",
                                                     head + "bidding success supplier=KS",
                                                     head + "bidding failure supplier= reason=",
                                                     head + "bidding session success valid=2 winnerPrice=300",
                                                     head + "bidding session failure valid=0",
                                                 }));
}

TEST(BiddingStatisticsTest, DurationsStopAtTheLargestTotal) {
    BiddingStatistics statistics;
    statistics.recordDuration(std::numeric_limits<std::int64_t>::max());
    statistics.recordDuration(10);
    EXPECT_EQ(statistics.getTotalDuration(), std::numeric_limits<std::int64_t>::max());
}

TEST(BiddingSessionTest, EightThreadsLoseNoResultOrCount) {
    BiddingSession session("r", {}, 0);
    BiddingStatistics statistics;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                session.addResult(resultValid((i + t) % 2 == 0));
                if (i % 2 == 0) {
                    statistics.recordBiddingSuccess("S");
                } else {
                    statistics.recordBiddingFailure("S", "x");
                }
                statistics.recordDuration(1);
                session.getInvalidResultCount();
            }
            statistics.recordBiddingStart(1);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(session.getAllResults().size(), 2000u);
    EXPECT_EQ(session.getValidResultCount(), 1000);
    EXPECT_EQ(statistics.getStatistics(), "竞价统计 - 总数: 8, 成功: 1000, 失败: 1000");
    EXPECT_EQ(statistics.getTotalDuration(), 2000);
}

}  // namespace
}  // namespace qor
