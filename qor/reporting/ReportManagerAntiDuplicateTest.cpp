/*
 * Checks the 30-minute window, the trimming of identifiers and the cleanup by moving a manual
 * clock to either side of each limit. The remembered statuses are shared by the whole process, so
 * the fixture clears the placements it knows before and after each test. The placement count in
 * the statistics text shows whether a status was created or dropped.
 */
#include "qor/reporting/ReportManagerAntiDuplicate.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using A = ReportManagerAntiDuplicate;
using testkit::ManualClockAt;

constexpr std::int64_t kMinute = 60'000;

std::string placementCount(int n) { return "ReportManagerAntiDuplicate - 活跃媒体广告位数: " + std::to_string(n); }

class ReportManagerAntiDuplicateTest : public ::testing::Test {
protected:
    ManualClockAt clock_;
    void SetUp() override { clearAll(); }
    void TearDown() override { clearAll(); }
    static void clearAll() {
        // There is no call that clears everything, so a placement used by a new test must be added
        // to this list or it will leak into the counts of others.
        for (const char* placement : {"p", "q", "fresh"}) A::clearAntiDuplicateStatus(placement);
    }
};

TEST_F(ReportManagerAntiDuplicateTest, TwentyNineMinutesIsADuplicateThirtyIsNot) {
    A::markEventReported(" p ", "r1", "show");
    // 29 minutes is 1,740,000 ms, below the window of 1,800,000 ms; one more minute reaches it
    // exactly.
    clock_.advanceMillis(29 * kMinute);
    EXPECT_TRUE(A::isDuplicateEvent("p", " r1\n", "show"));
    EXPECT_FALSE(A::isDuplicateEvent("p", "r1", "click"));
    EXPECT_FALSE(A::isDuplicateEvent("p", "r2", "show"));
    clock_.advanceMillis(kMinute);
    EXPECT_FALSE(A::isDuplicateEvent("p", "r1", "show"));
    // The old record went with that answer: even a clock set back does not bring it back.
    clock_.setMillis(ManualClockAt::kStartMillis);
    EXPECT_FALSE(A::isDuplicateEvent("p", "r1", "show"));
}

TEST_F(ReportManagerAntiDuplicateTest, MarkingAgainRefreshesTheTime) {
    A::markEventReported("p", "r", "show");
    clock_.advanceMillis(20 * kMinute);
    A::markEventReported("p", "r", "show");
    clock_.advanceMillis(20 * kMinute);
    // The first record would be 40 minutes old by now, but the second is only 20.
    EXPECT_TRUE(A::isDuplicateEvent("p", "r", "show"));
}

TEST_F(ReportManagerAntiDuplicateTest, AnyBlankIdentifierDoesNothing) {
    EXPECT_EQ(A::getStatistics(), placementCount(0));
    A::markEventReported("p", " ", "show");
    A::markEventReported(std::nullopt, "r", "show");
    EXPECT_FALSE(A::isDuplicateEvent("p", "r", ""));
    EXPECT_EQ(A::getStatistics(), placementCount(0));
    A::clearAntiDuplicateStatus("  ");

    // A first look at a placement creates its status.
    EXPECT_FALSE(A::isDuplicateEvent("fresh", "r", "show"));
    EXPECT_EQ(A::getStatistics(), placementCount(1));
    A::clearAntiDuplicateStatus(" fresh ");
    EXPECT_EQ(A::getStatistics(), placementCount(0));
}

TEST_F(ReportManagerAntiDuplicateTest, CleanupDropsStatusesThirtyMinutesAfterCreationEvenWhenBusy) {
    A::markEventReported("p", "old", "show");
    clock_.advanceMillis(10 * kMinute);
    A::markEventReported("q", "r", "show");
    clock_.advanceMillis(20 * kMinute);
    // This record is brand new, yet its placement's status dates from the start of the test, 30
    // minutes ago.
    A::markEventReported("p", "recent", "show");
    A::cleanupExpiredStatus();
    EXPECT_EQ(A::getStatistics(), placementCount(2));  // exactly 30 minutes old stays

    // Now p's status is 1 ms past the window, while q's is only 20 minutes and 1 ms old.
    clock_.advanceMillis(1);
    A::cleanupExpiredStatus();
    EXPECT_EQ(A::getStatistics(), placementCount(1));
    EXPECT_FALSE(A::isDuplicateEvent("p", "recent", "show"));  // gone with its placement's status
    EXPECT_TRUE(A::isDuplicateEvent("q", "r", "show"));

    // A record older than the window goes from a status that stays (here the wall clock was set back meanwhile).
    A::clearAntiDuplicateStatus("p");
    clock_.setMillis(ManualClockAt::kStartMillis - 40 * kMinute);
    A::markEventReported("q", "back", "show");
    // The record is now 31 minutes old. The status of q was created at start + 10 minutes, which
    // lies ahead of this clock, so it stays.
    clock_.setMillis(ManualClockAt::kStartMillis - 9 * kMinute);
    A::cleanupExpiredStatus();
    EXPECT_EQ(A::getStatistics(), placementCount(1));
    EXPECT_FALSE(A::isDuplicateEvent("q", "back", "show"));
}

}  // namespace
}  // namespace qor
