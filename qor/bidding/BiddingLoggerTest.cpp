/*
 * Runs the session registry and the performance monitor through their public calls and checks
 * counters, log lines and reports. The session tests set up suppliers and results by hand and,
 * where a duration matters, move a manual clock. The monitor tests cover rates, ignored input,
 * saturation and reset. Both classes also get a test with eight threads whose final totals would
 * come out short if an update were lost.
 */
#include "qor/bidding/BiddingLogger.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "qor/bidding/BiddingPerformanceMonitor.h"
#include "qor/bidding/BiddingResult.h"
#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;
using testkit::BiddingFixtures::DebugLogs;
using testkit::BiddingFixtures::ManualClockAt;
using testkit::BiddingFixtures::supplier;

// Sets validity and supplier directly after construction, so a test can combine any price with
// either outcome. The response time is fixed at 30, which the report checks expect.
std::shared_ptr<BiddingResult> supplierResult(const std::string& tag, std::int64_t priority, double price, bool valid) {
    auto made = std::make_shared<BiddingResult>(nullptr, "r", price, 0);
    auto entry = supplier(tag);
    entry->setPriority(priority);
    made->supplier = entry;
    made->valid = valid;
    made->responseTime = 30;
    return made;
}

// Follows one session with a valid, an anonymous and a failed result, then checks the counters,
// the log and the full report.
TEST(BiddingLoggerTest, ASessionFromStartToReport) {
    DebugLogs logs;
    // Replaces the running time, so start time and duration have exact values.
    ManualClockAt clock;
    BiddingLogger logger;
    logger.startBiddingSession("r1", {supplier("KS"), supplier("GDT")}, 50);
    const auto winner = supplierResult("KS", 2, 300.9, true);
    logger.recordBiddingResult("r1", winner);
    // Has no supplier and a price of 0, so it is invalid and is counted under "unknown" with the
    // reason "timeout".
    auto failed = std::make_shared<BiddingResult>(nullptr, "r1", 0, 0);
    failed->putExtraData("error", JsonValue("timeout"));
    logger.recordBiddingResult("r1", failed);
    auto numericError = supplierResult("GDT", 1, 0, false);
    // A number instead of text: the failure still counts, but its logged reason stays empty.
    numericError->putExtraData("error", JsonValue(5));
    logger.recordBiddingResult("r1", numericError);
    clock.advanceMillis(25);
    logger.completeBiddingSession("r1", winner);
    // Time goes on after completion; the duration must stay at 25 instead of growing to 1025.
    clock.advanceMillis(1000);

    // The total counts the one started session, while success and failure count supplier results:
    // one from KS, two failed. Completing with a winner does not raise the successes to 2.
    EXPECT_EQ(logger.getStatistics().getStatistics(), "竞价统计 - 总数: 1, 成功: 1, 失败: 2");
    EXPECT_EQ(logger.getStatistics().getTotalDuration(), 25);
    EXPECT_EQ(logs.linesOf("biddingLogger"),
              std::vector<std::string>{
                  "[INFO][module=sdk][op=biddingLogger] bidding session start requestId=r1 suppliers=2 bidFloor=50"});
    const std::string head = "[DEBUG][module=sdk][op=biddingStatistics] ";
    // The lines must appear in call order. The last one comes from completion, where the winning
    // price 300.9 is already cut to 300.
    EXPECT_EQ(logs.linesOf("biddingStatistics"), (std::vector<std::string>{
                                                     head + "bidding start supplierCount=2",
                                                     head + "bidding success supplier=KS",
                                                     head + "bidding failure supplier=unknown reason=timeout",
                                                     head + "bidding failure supplier=GDT reason=",
                                                     head + "bidding session success valid=1 winnerPrice=300",
                                                 }));

    const auto report = logger.getBiddingSessionReport("r1");
    // Ends the test here if there is no report, since the checks below dereference it.
    ASSERT_TRUE(report);
    // The result without a supplier appears with an empty name and priority 0 rather than being
    // left out, so "results" has three entries in the order they were recorded.
    EXPECT_EQ(
        *report,
        (JsonObject{
            {"requestId", "r1"},
            {"startTime", ManualClockAt::kStartMillis},
            {"duration", 25},
            {"supplierCount", 2},
            {"validResultCount", 1},
            {"invalidResultCount", 2},
            {"bidFloor", 50},
            {"winner", JsonObject{{"supplier", "KS"}, {"priority", 2}, {"price", 300}, {"responseTime", 30}}},
            {"results",
             JsonArray{
                 JsonObject{{"supplier", "KS"}, {"priority", 2}, {"price", 300}, {"responseTime", 30}, {"valid", true}},
                 JsonObject{{"supplier", ""}, {"priority", 0}, {"price", 0}, {"responseTime", 0}, {"valid", false}},
                 JsonObject{{"supplier", "GDT"}, {"priority", 1}, {"price", 0}, {"responseTime", 30}, {"valid", false}},
             }},
        }));
    // Pins the key order too, which follows the order in which the report sets its entries.
    EXPECT_EQ(report->keys(),
              (std::vector<std::string>{"requestId", "startTime", "duration", "supplierCount", "validResultCount",
                                        "invalidResultCount", "bidFloor", "winner", "results"}));
}

// Covers ids that were never started, sessions completed with no winner, and a winner that has no
// supplier.
TEST(BiddingLoggerTest, SessionsWithoutWinnerOrUnknownIds) {
    DebugLogs logs;
    BiddingLogger logger;
    // The result itself is valid, so the zero counters below show that the unknown id stops it
    // before anything is counted.
    logger.recordBiddingResult("nope", supplierResult("KS", 1, 1, true));
    logger.completeBiddingSession("nope", nullptr);
    EXPECT_EQ(logger.getStatistics().getStatistics(), "竞价统计 - 总数: 0, 成功: 0, 失败: 0");
    EXPECT_FALSE(logger.getBiddingSessionReport("nope"));

    logger.startBiddingSession("empty", {}, 0);
    // A report is available before completion, and with no results it holds an empty array rather
    // than lacking the key.
    const auto fresh = logger.getBiddingSessionReport("empty");
    EXPECT_EQ((*fresh)["results"], JsonValue(JsonArray{}));
    EXPECT_EQ((*fresh)["invalidResultCount"], JsonValue(0));
    logger.completeBiddingSession("empty", nullptr);
    // Completion leaves the session in the registry, so the report still exists and merely lacks
    // the winner.
    EXPECT_FALSE(logger.getBiddingSessionReport("empty")->contains("winner"));

    logger.startBiddingSession("anonymous", {}, 0);
    // This winner has a price but no supplier. The session is completed with it, yet the report
    // leaves "winner" out because its fields are read from the supplier.
    logger.completeBiddingSession("anonymous", std::make_shared<BiddingResult>(nullptr, "x", 5, 0));
    const auto anonymous = logger.getBiddingSessionReport("anonymous");
    EXPECT_FALSE(anonymous->contains("winner"));
    EXPECT_TRUE(anonymous->contains("results"));

    const std::string warn = "[WARNING][module=sdk][op=biddingLogger] bidding session missing requestId=nope";
    std::vector<std::string> lines = logs.linesOf("biddingLogger");
    // Guards the two indexed reads below. The warnings come first because both calls with the
    // unknown id ran before any session was started; asking for the report added no third one.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], warn);
    EXPECT_EQ(lines[1], warn);
    EXPECT_TRUE(logs.anyLineContains("bidding session failure valid=0"));
}

// Checks that a restart replaces the session and moves its id to the newest place in the eviction
// order.
TEST(BiddingLoggerTest, ARestartDropsTheResultsAndOnlyTheNewestThousandStay) {
    BiddingLogger logger;
    logger.startBiddingSession("r", {}, 0);
    logger.recordBiddingResult("r", supplierResult("KS", 1, 1, true));
    logger.startBiddingSession("r", {}, 7);
    EXPECT_EQ((*logger.getBiddingSessionReport("r"))["results"], JsonValue(JsonArray{}));
    EXPECT_EQ((*logger.getBiddingSessionReport("r"))["bidFloor"], JsonValue(7));

    // Together with "r" this makes 1,001 ids, so the start of id-999 pushes out "r". Its earlier
    // restart does not help, as all these starts are newer.
    for (std::size_t i = 0; i < BiddingLogger::kMaxSessions; ++i) {
        logger.startBiddingSession("id-" + std::to_string(i), {}, 0);
    }
    EXPECT_FALSE(logger.getBiddingSessionReport("r"));  // the oldest start goes first
    // The registry is full, but replacing id-0 keeps the size at 1,000 and evicts nothing. That
    // leaves id-1 as the oldest, and "one-more" pushes it out.
    logger.startBiddingSession("id-0", {}, 0);          // a restart counts as the newest
    logger.startBiddingSession("one-more", {}, 0);
    EXPECT_TRUE(logger.getBiddingSessionReport("id-0"));
    EXPECT_FALSE(logger.getBiddingSessionReport("id-1"));
    EXPECT_TRUE(logger.getBiddingSessionReport("id-999"));
    EXPECT_TRUE(logger.getBiddingSessionReport("one-more"));
}

// Each thread uses its own ids, so the threads share the registry and the counters but no session.
// The 8 × 50 = 400 sessions stay below the limit, so none is evicted during the test.
TEST(BiddingLoggerTest, EightThreadsLoseNothing) {
    BiddingLogger logger;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
                logger.startBiddingSession(id, {supplier("KS")}, 0);
                logger.recordBiddingResult(id, supplierResult("KS", 1, 10, true));
                logger.recordBiddingResult(id, supplierResult("GDT", 1, 0, false));
                // Completing without a winner adds no failure to the totals: the 400 failures
                // expected below are the GDT results alone.
                logger.completeBiddingSession(id, nullptr);
                logger.getBiddingSessionReport(id);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(logger.getStatistics().getStatistics(), "竞价统计 - 总数: 400, 成功: 400, 失败: 400");
    // Takes the last session of each thread and checks that it got exactly its own two results.
    for (int t = 0; t < 8; ++t) {
        const auto report = logger.getBiddingSessionReport("t" + std::to_string(t) + "-49");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["validResultCount"], JsonValue(1));
        EXPECT_EQ((*report)["invalidResultCount"], JsonValue(1));
    }
}

// Follows one platform through its rates, then adds input that counts only in part or not at all,
// and finally resets the monitor.
TEST(BiddingPerformanceMonitorTest, RatesAndAveragesPerPlatform) {
    BiddingPerformanceMonitor monitor;
    monitor.recordBiddingAttempt("KS", true, 100);
    monitor.recordBiddingAttempt("KS", false, 300);
    monitor.recordBiddingSuccess("KS", 500);
    // Keeps the platform's live object: checks further down see later events through this same
    // pointer.
    const auto ks = monitor.getPlatformStats("KS");
    ASSERT_NE(ks, nullptr);
    EXPECT_EQ(ks->getPlatform(), "KS");
    // One success in two attempts gives 50, (100 + 300) / 2 gives 200 for the response time, and
    // one win in two attempts gives a win rate of 50.
    EXPECT_EQ(ks->getSuccessRate(), 50);
    EXPECT_EQ(ks->getAverageResponseTime(), 200);
    EXPECT_EQ(ks->getWinRate(), 50);
    EXPECT_EQ(ks->getAverageWinPrice(), 500);

    // A win without an attempt counts only globally; empty platforms count nothing.
    monitor.recordBiddingSuccess("GDT", 300);
    monitor.recordBiddingAttempt("", true, 5);
    monitor.recordBiddingAttempt(std::nullopt, true, 5);
    monitor.recordBiddingSuccess("", 5);
    // The win for GDT created no platform entry, as only an attempt does that.
    EXPECT_EQ(monitor.getPlatformStats("GDT"), nullptr);
    EXPECT_EQ(monitor.getPlatformStats(std::nullopt), nullptr);
    // Global figures include the GDT win: two wins over the two KS attempts give 100, and (500 +
    // 300) / 2 gives 400. The ignored platforms would have raised the attempts above 2.
    const auto global = monitor.getGlobalStats();
    EXPECT_EQ(global.getTotalAttempts(), 2);
    EXPECT_EQ(global.getWinCount(), 2);
    EXPECT_EQ(global.getTotalWinPrice(), 800);
    EXPECT_EQ(global.getWinRate(), 100);
    EXPECT_EQ(global.getAverageWinPrice(), 400);

    // Negative times and prices count as nothing but still count the event.
    monitor.recordBiddingAttempt("KS", true, -50);
    monitor.recordBiddingSuccess("KS", -10);
    // The third attempt and second win count, while the -10 leaves the price total at 500.
    EXPECT_EQ(ks->getAttemptCount(), 3);
    EXPECT_EQ(ks->getTotalWinPrice(), 500);
    EXPECT_EQ(ks->getWinCount(), 2);

    monitor.reset();
    EXPECT_EQ(monitor.getPlatformStats("KS"), nullptr);
    EXPECT_EQ(monitor.getGlobalStats().getTotalAttempts(), 0);
    // With no attempts and no wins the rates are 0, so an empty divisor has to be handled.
    EXPECT_EQ(monitor.getGlobalStats().getSuccessRate(), 0);
    EXPECT_EQ(monitor.getGlobalStats().getAverageWinPrice(), 0);
    EXPECT_EQ(ks->getAttemptCount(), 3);  // handed out earlier: keeps its counts
}

// The second attempt and the second win would each overflow the signed 64-bit total, so the sums
// must stay at the maximum. The win of 1 tests the smallest possible step past it.
TEST(BiddingPerformanceMonitorTest, TotalsStopAtTheLargestValue) {
    BiddingPerformanceMonitor monitor;
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    monitor.recordBiddingAttempt("KS", true, max);
    monitor.recordBiddingAttempt("KS", true, max);
    monitor.recordBiddingSuccess("KS", max);
    monitor.recordBiddingSuccess("KS", 1);
    EXPECT_EQ(monitor.getGlobalStats().getTotalResponseTime(), max);
    EXPECT_EQ(monitor.getGlobalStats().getTotalWinPrice(), max);
    EXPECT_EQ(monitor.getPlatformStats("KS")->getTotalWinPrice(), max);
}

// Four threads write to each platform, so they compete for the same entry as well as for the
// global totals.
TEST(BiddingPerformanceMonitorTest, EightThreadsLoseNothing) {
    BiddingPerformanceMonitor monitor;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const std::string platform = t % 2 == 0 ? "KS" : "GDT";
            for (int i = 0; i < 500; ++i) {
                monitor.recordBiddingAttempt(platform, i % 2 == 0, 10);
                monitor.recordBiddingSuccess(platform, 2);
                // Reads are mixed in with the writes, so both run against each other.
                monitor.getGlobalStats();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto global = monitor.getGlobalStats();
    // 8 × 500 = 4000 attempts, half of them with an even index and so successful. At 10 per
    // attempt the time is 40000, and at 2 per win the price total is 8000.
    EXPECT_EQ(global.getTotalAttempts(), 4000);
    EXPECT_EQ(global.getSuccessCount(), 2000);
    EXPECT_EQ(global.getTotalResponseTime(), 40000);
    EXPECT_EQ(global.getTotalWinPrice(), 8000);
    EXPECT_EQ(monitor.getPlatformStats("KS")->getAttemptCount() + monitor.getPlatformStats("GDT")->getAttemptCount(),
              4000);
    EXPECT_EQ(monitor.getPlatformStats("KS")->getWinCount() + monitor.getPlatformStats("GDT")->getWinCount(), 4000);
}

}  // namespace
}  // namespace qor
