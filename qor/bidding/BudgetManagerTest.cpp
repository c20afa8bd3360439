/*
 * Checks the budget rules through the public interface: who may be charged, how reservations move
 * money, where arithmetic stops, and what gets logged. The tests build their own manager or status
 * objects, so amounts don't carry over from one to another. Where log lines are compared, the
 * whole list must match, so an extra, missing or reordered line fails the test. The last test runs
 * the same calls from several threads and checks that no money appears or vanishes.
 */
#include "qor/bidding/BudgetManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/BiddingFixtures.h"

namespace qor {
namespace {

using testkit::BiddingFixtures::DebugLogs;
using testkit::BiddingFixtures::ManualClockAt;

constexpr std::int64_t kMax = BudgetManager::kUnlimitedBudget;

TEST(BudgetManagerTest, StartsWithSixUnlimitedBudgetsAndNoBestSource) {
    // Set up before the manager, because a status takes its timestamp when it is constructed; the
    // text compared at the end relies on that.
    ManualClockAt clock;
    BudgetManager manager;
    for (const char* id : {"API", "GDT", "YLH", "CSJ", "KS", "JD"}) {
        const auto status = manager.getBudgetStatus(id);
        ASSERT_NE(status, nullptr) << id;
        EXPECT_EQ(status->getRemainingBudget(), kMax);
        EXPECT_EQ(status->getReservedBudget(), 0);
    }
    // Ids are matched by exact text, so the lower-case form finds nothing.
    EXPECT_EQ(manager.getBudgetStatus("ks"), nullptr);
    EXPECT_EQ(manager.getCurrentBestAdSourceId(), std::nullopt);
    EXPECT_EQ(manager.getBudgetStatus("KS")->toString(),
              "BudgetStatus{supplierId='KS', remainingBudget=9223372036854775807, reservedBudget=0, lastUpdateTime=" +
                  std::to_string(ManualClockAt::kStartMillis) + "}");
}

TEST(BudgetManagerTest, OnlyTheBestSourceIsCharged) {
    DebugLogs logs;
    BudgetManager manager;
    // No best source has been synced yet, so even a default supplier is rejected, and the log
    // shows an empty current id.
    EXPECT_FALSE(manager.deductBudget("KS", 10));
    manager.syncBestAdSourceId("KS");
    EXPECT_TRUE(manager.deductBudget("KS", 10));
    EXPECT_EQ(manager.getBudgetStatus("KS")->getRemainingBudget(), kMax - 10);
    EXPECT_FALSE(manager.deductBudget("GDT", 10));
    EXPECT_FALSE(manager.deductBudget("KS", 0));
    EXPECT_FALSE(manager.deductBudget(std::nullopt, 5));

    // "X" is not among the defaults: its first charge creates a budget at kMax and takes 5 from
    // it.
    manager.syncBestAdSourceId("X");
    EXPECT_TRUE(manager.deductBudget("X", 5));
    EXPECT_EQ(manager.getBudgetStatus("X")->getRemainingBudget(), kMax - 5);

    // Replacing the budget leaves "X" as the best source, so the refusal that follows comes from 3
    // not covering 4.
    manager.updateBudgetStatus("X", 3);
    EXPECT_FALSE(manager.deductBudget("X", 4));  // not enough budget: no line

    EXPECT_EQ(logs.linesOf("budget"),
              (std::vector<std::string>{
                  "[WARNING][module=sdk][op=budget] budget deduct rejected supplier=KS current=",
                  "[DEBUG][module=sdk][op=budget] sync best ad source id KS",
                  "[WARNING][module=sdk][op=budget] budget deduct rejected supplier=GDT current=KS",
                  "[WARNING][module=sdk][op=budget] budget deduct failed invalid cost=0",
                  "[WARNING][module=sdk][op=budget] budget deduct failed empty supplierId",
                  "[DEBUG][module=sdk][op=budget] sync best ad source id X",
              }));
}

TEST(BudgetManagerTest, ReservationsAreReleasedOrConfirmed) {
    DebugLogs logs;
    BudgetManager manager;
    manager.updateBudgetStatus("KS", 100);
    // Fetched after the update, which puts a new status object in the map; a pointer taken before
    // it would show the old amounts.
    const auto ks = manager.getBudgetStatus("KS");
    EXPECT_TRUE(manager.reserveBudget("KS", 60));
    EXPECT_EQ(ks->getRemainingBudget(), 40);
    EXPECT_EQ(ks->getReservedBudget(), 60);
    // Only 40 of the 100 remain after the first reservation, so 50 is not covered.
    EXPECT_FALSE(manager.reserveBudget("KS", 50));
    // One more than the 60 reserved: the release is refused whole, not cut down to 60.
    manager.releaseBudget("KS", 61);
    EXPECT_EQ(ks->getReservedBudget(), 60);
    manager.releaseBudget("KS", 60);
    EXPECT_EQ(ks->getRemainingBudget(), 100);
    EXPECT_EQ(ks->getReservedBudget(), 0);

    // From 100 and 0 the reservation gives 70 and 30, and confirming drops the 30 without
    // returning it.
    EXPECT_TRUE(manager.reserveBudget("KS", 30));
    ks->confirmReserved(30);
    EXPECT_EQ(ks->getRemainingBudget(), 70);
    EXPECT_EQ(ks->getReservedBudget(), 0);

    // Reserving needs no best source and makes an unlimited budget on first use; releasing never makes one.
    EXPECT_TRUE(manager.reserveBudget("NEW", 5));
    EXPECT_EQ(manager.getBudgetStatus("NEW")->getRemainingBudget(), kMax - 5);
    manager.releaseBudget("NONE", 5);
    EXPECT_EQ(manager.getBudgetStatus("NONE"), nullptr);
    EXPECT_FALSE(manager.reserveBudget("KS", 0));
    EXPECT_FALSE(manager.reserveBudget("", 5));
    // Two lines, both for invalid arguments; the earlier refusal of 50 against 40 was silent.
    EXPECT_EQ(logs.linesOf("budget"), (std::vector<std::string>{
                                          "[WARNING][module=sdk][op=budget] budget reserve failed supplier=KS price=0",
                                          "[WARNING][module=sdk][op=budget] budget reserve failed supplier= price=5",
                                      }));

    // The empty id is an ordinary key for lookups.
    EXPECT_EQ(manager.getBudgetStatus(""), nullptr);
    // An update with an empty id is ignored, so the lookup after it still finds nothing.
    manager.updateBudgetStatus("", 5);
    EXPECT_EQ(manager.getBudgetStatus(""), nullptr);
}

TEST(BudgetManagerTest, StatusArithmeticRefusesWhatItCannotCoverAndNeverOverflows) {
    BudgetManager::BudgetStatus status("S", 0);
    EXPECT_FALSE(status.isAvailable());
    EXPECT_FALSE(status.deduct(1));
    // Zero and negative amounts must leave the budget alone; adding -5 would otherwise take money
    // out.
    status.addBudget(0);
    status.addBudget(-5);
    EXPECT_EQ(status.getRemainingBudget(), 0);
    status.addBudget(10);
    EXPECT_TRUE(status.deduct(10));
    EXPECT_FALSE(status.deduct(-1));

    BudgetManager::BudgetStatus unlimited("U", kMax);
    unlimited.addBudget(1);
    EXPECT_EQ(unlimited.getRemainingBudget(), kMax);
    // Moves everything across, leaving 0 remaining and kMax reserved. The next addition refills
    // the remaining budget, so the refusal of 1 can come only from the reserved total. Releasing
    // kMax then overflows the remaining budget, which stays capped at kMax while the reservation
    // falls to 0.
    EXPECT_TRUE(unlimited.reserve(kMax));
    unlimited.addBudget(kMax);
    EXPECT_FALSE(unlimited.reserve(1));  // the reserved total is full
    unlimited.release(kMax);
    EXPECT_EQ(unlimited.getRemainingBudget(), kMax);
    EXPECT_EQ(unlimited.getReservedBudget(), 0);

    // A negative starting budget is kept as given, and the refused reservation must not alter it.
    BudgetManager::BudgetStatus negative("N", -10);
    EXPECT_FALSE(negative.reserve(1));
    EXPECT_EQ(negative.getRemainingBudget(), -10);
}

TEST(BudgetManagerTest, ChecksAndClearing) {
    DebugLogs logs;
    BudgetManager manager;
    // A budget of 0 shows that the availability check looks at the id and not at the amount.
    manager.updateBudgetStatus("KS", 0);
    EXPECT_TRUE(manager.checkBudgetAvailable("KS"));
    EXPECT_FALSE(manager.checkBudgetAvailable(""));
    EXPECT_FALSE(manager.checkBudgetAvailable(std::nullopt));
    EXPECT_EQ(logs.linesOf("budget"),
              std::vector<std::string>(2, "[WARNING][module=sdk][op=budget] budget check failed empty supplierId"));

    // Changes a default, adds an extra supplier and sets a best source, so that clearing has each
    // kind of state to undo.
    manager.updateBudgetStatus("OTHER", 7);
    manager.syncBestAdSourceId("KS");
    manager.clearBudgetStatus();
    EXPECT_EQ(manager.getBudgetStatus("KS")->getRemainingBudget(), kMax);
    EXPECT_EQ(manager.getBudgetStatus("OTHER"), nullptr);
    EXPECT_EQ(manager.getCurrentBestAdSourceId(), std::nullopt);
}

// Eight threads try 600 charges each, 4800 in all against a budget of 4000, so some must be
// refused.
TEST(BudgetManagerTest, ConcurrentChargesSpendExactlyTheBudget) {
    BudgetManager manager;
    manager.updateBudgetStatus("KS", 8 * 500);
    manager.syncBestAdSourceId("KS");
    std::vector<std::thread> threads;
    std::atomic<int> charged = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 600; ++i) {
                if (manager.deductBudget("KS", 1)) ++charged;
                // The result is ignored on purpose: if this reservation fails, the release may
                // return another thread's unit, and that thread's own release then finds nothing
                // to take. The total stays the same, and nothing is left reserved once all threads
                // finish.
                manager.reserveBudget("KS", 1);
                manager.releaseBudget("KS", 1);
            }
        });
    }
    // The totals are read after joining, when no reservation is still in progress.
    for (auto& thread : threads) thread.join();
    // The sum is compared rather than the charge count alone, because a charge can be refused
    // while other threads briefly hold the last units in reserve.
    EXPECT_EQ(charged.load() + manager.getBudgetStatus("KS")->getRemainingBudget() +
                  manager.getBudgetStatus("KS")->getReservedBudget(),
              8 * 500);
    EXPECT_EQ(manager.getBudgetStatus("KS")->getReservedBudget(), 0);
}

}  // namespace
}  // namespace qor
