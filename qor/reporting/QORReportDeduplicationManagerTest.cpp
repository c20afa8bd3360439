/*
 * Tests the classification of reports and the forgetting of old ones. A table of call sequences
 * checks results and counters, and the tests after it move a manual clock to reach the exact edges
 * of the window and the capacity. The statistics string serves as the view into the manager, since
 * its last number is the count of remembered records. The final test covers the names and
 * descriptions of the results and the shared instance.
 */
#include "qor/reporting/QORReportDeduplicationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using R = DeduplicationResult;
using testkit::ManualClockAt;

// One report and the result expected for it. An empty optional is an absent argument, which
// differs from a blank one although both can be refused.
struct Call {
    std::optional<std::string_view> requestId;
    std::optional<std::string_view> eventType;
    std::optional<std::string_view> platform;
    std::optional<std::string_view> placement;
    R expected;
};

TEST(QORReportDeduplicationManagerTest, ClassificationTable) {
    // Calls run in order against one manager, and the statistics are compared once after the last
    // of them.
    struct Sequence {
        const char* name;
        std::vector<Call> calls;
        const char* statistics;
    };
    // Later calls in a row depend on the earlier ones. In the second row, platform B is suspicious
    // because A is stored, and its repeat is exact because the suspicious report was stored too: 3
    // reports, 1 counted duplicate, 2 records. Incomplete reports do count as duplicates but are
    // not stored, hence 6 reports, 5 duplicates and 1 record in the row on blank ids.
    const std::vector<Sequence> sequences = {
        {"exact repeat of a show",
         {{"r1", "6", "A", "p", R::allowed}, {"r1", "6", "A", "p", R::duplicateExact}},
         "ReportDeduplication统计 - 总上报:2, 重复:1, 多平台:0, 当前记录:1"},
        {"show from a second platform is suspicious, recorded and not counted",
         {{"r9", "6", "A", "p", R::allowed},
          {"r9", "6", "B", "p", R::duplicateSuspicious},
          {"r9", "6", "B", "p", R::duplicateExact}},
         "ReportDeduplication统计 - 总上报:3, 重复:1, 多平台:0, 当前记录:2"},
        {"click for a second placement",
         {{"r", "7", "A", "p1", R::allowed}, {"r", "7", "A", "p2", R::duplicateSuspicious}},
         "ReportDeduplication统计 - 总上报:2, 重复:0, 多平台:0, 当前记录:2"},
        {"requests down and fill counts",
         {{"r", "1", "A", "p", R::allowed},
          {"r", "1", "B", "p", R::duplicateSuspicious},
          {"r", "4", "A", "p", R::allowed},
          {"r", "4", "B", std::nullopt, R::duplicateSuspicious}},
         "ReportDeduplication统计 - 总上报:4, 重复:0, 多平台:0, 当前记录:4"},
        {"fills and upper requests are legitimate from every platform",
         {{"r", "3", "A", "p", R::legitimateMultiPlatform},
          {"r", "3", "B", "p", R::legitimateMultiPlatform},
          {"r", "2", "A", "p", R::legitimateMultiPlatform}},
         "ReportDeduplication统计 - 总上报:3, 重复:0, 多平台:3, 当前记录:3"},
        {"other types are allowed from every platform",
         {{"r", "5", "A", "p", R::allowed}, {"r", "5", "B", "p", R::allowed}, {"r", "close", "B", "q", R::allowed}},
         "ReportDeduplication统计 - 总上报:3, 重复:0, 多平台:0, 当前记录:3"},
        {"another request or type does not match",
         {{"r", "6", "A", "p", R::allowed},
          {"r2", "6", "B", "p", R::allowed},
          {"r", "66", "B", "p", R::allowed},
          {"r|6", "6", "B", "p", R::allowed}},
         "ReportDeduplication统计 - 总上报:4, 重复:0, 多平台:0, 当前记录:4"},
        {"blank or null request ids and event types",
         {{std::nullopt, "6", "A", "p", R::duplicateSuspicious},
          {" \n", "6", "A", "p", R::duplicateSuspicious},
          {" null ", "6", "A", "p", R::duplicateSuspicious},
          {"r", "null", "A", "p", R::duplicateSuspicious},
          {"r", std::nullopt, "A", "p", R::duplicateSuspicious},
          {"NULL", "6", "A", "p", R::allowed}},
         "ReportDeduplication统计 - 总上报:6, 重复:5, 多平台:0, 当前记录:1"},
        {"absent platform and placement are written as null",
         {{"r", "6", std::nullopt, std::nullopt, R::allowed}, {"r", "6", "null", "null", R::duplicateExact}},
         "ReportDeduplication统计 - 总上报:2, 重复:1, 多平台:0, 当前记录:1"},
    };
    for (const Sequence& sequence : sequences) {
        // A fresh manager per sequence starts the counters at zero and lets the rows reuse the
        // same request ids.
        QORReportDeduplicationManager manager(60, 1000);
        for (std::size_t i = 0; i < sequence.calls.size(); ++i) {
            const Call& c = sequence.calls[i];
            EXPECT_EQ(manager.checkAndRecord(c.requestId, c.eventType, c.platform, c.placement), c.expected)
                << sequence.name << ", call " << i;
        }
        EXPECT_EQ(manager.getStatistics(), sequence.statistics) << sequence.name;
    }
}

TEST(QORReportDeduplicationManagerTest, RecordsLiveForTheWindowThenThePruneForgetsThem) {
    ManualClockAt clock;
    QORReportDeduplicationManager manager(10, 1000);
    EXPECT_EQ(manager.checkAndRecord("r", "6", "A", "p"), R::allowed);
    clock.advanceMillis(10'000);
    // This repeat is not stored and does not renew the first record's stamp, which the next step
    // relies on.
    EXPECT_EQ(manager.checkAndRecord("r", "6", "A", "p"), R::duplicateExact);  // an age equal to the window
    clock.advanceMillis(1);
    // At 10.001 s the record of platform A has expired, so B finds no other report of this request
    // and type. Had the repeat at 10 s renewed it, B would be suspicious.
    EXPECT_EQ(manager.checkAndRecord("r", "6", "B", "p"), R::allowed);
    // A was forgotten, so this is no exact repeat, but B's fresh record now makes it suspicious.
    EXPECT_EQ(manager.checkAndRecord("r", "6", "A", "p"), R::duplicateSuspicious);
}

TEST(QORReportDeduplicationManagerTest, ConstructionKeepsAtLeastOneSecondAndOneHundredRecords) {
    ManualClockAt clock;
    // Both values are below their minimum and become 1 s and 100 records.
    QORReportDeduplicationManager manager(0, 10);
    manager.checkAndRecord("r", "5", "A", "p");
    clock.advanceMillis(1000);
    // An age of exactly 1 s is still inside the raised window; one more millisecond puts it
    // outside.
    EXPECT_EQ(manager.checkAndRecord("r", "5", "A", "p"), R::duplicateExact);
    clock.advanceMillis(1);
    EXPECT_EQ(manager.checkAndRecord("r", "5", "A", "p"), R::allowed);

    // NaN also gives the 1 s window. The clock is not moved while the 100 records go in, so none
    // of them ages out.
    QORReportDeduplicationManager capped(std::nan(""), 10);
    for (int i = 0; i < 100; ++i) capped.checkAndRecord("r" + std::to_string(i), "5", "A", "p");
    EXPECT_EQ(capped.getStatistics(), "ReportDeduplication统计 - 总上报:100, 重复:0, 多平台:0, 当前记录:100");
}

TEST(QORReportDeduplicationManagerTest, TheRecordAboveCapacityThinsToTheLastHalfWindow) {
    ManualClockAt clock;
    // A window of 100 s makes the half window 50 s, and a capacity of 100 makes the thinning
    // threshold 80.
    QORReportDeduplicationManager manager(100, 100);
    // 60 records at 0 s, 40 at 60 s: none expired at 60 s.
    for (int i = 0; i < 60; ++i) manager.checkAndRecord("old" + std::to_string(i), "5", "A", "p");
    clock.advanceMillis(60'000);
    for (int i = 0; i < 40; ++i) manager.checkAndRecord("new" + std::to_string(i), "5", "A", "p");
    // Exactly 100 records do not exceed the capacity, so nothing has been thinned yet.
    EXPECT_EQ(manager.getStatistics(), "ReportDeduplication统计 - 总上报:100, 重复:0, 多平台:0, 当前记录:100");

    // The 101st: nothing has expired, more than 80 remain, so only the last 50 s are kept.
    manager.checkAndRecord("next", "5", "A", "p");
    // The cutoff is 60 - 50 = 10 s. The 60 records stamped 0 s fall below it, which leaves the 40
    // from 60 s and the new one, 41 in all.
    EXPECT_EQ(manager.getStatistics(), "ReportDeduplication统计 - 总上报:101, 重复:0, 多平台:0, 当前记录:41");
    // Thinned out before its window ended, so the same report is accepted as new, while new0 below
    // is still remembered.
    EXPECT_EQ(manager.checkAndRecord("old0", "5", "A", "p"), R::allowed);
    EXPECT_EQ(manager.checkAndRecord("new0", "5", "A", "p"), R::duplicateExact);
}

TEST(QORReportDeduplicationManagerTest, ExpiredRecordsGoBeforeTheCapacityIsChecked) {
    ManualClockAt clock;
    QORReportDeduplicationManager manager(100, 100);
    for (int i = 0; i < 30; ++i) manager.checkAndRecord("expiring" + std::to_string(i), "5", "A", "p");
    clock.advanceMillis(90'000);
    for (int i = 0; i < 70; ++i) manager.checkAndRecord("young" + std::to_string(i), "5", "A", "p");
    // The first 30 records are now 100.001 s old, just past the window, and the other 70 are
    // 10.001 s old.
    clock.advanceMillis(10'001);
    manager.checkAndRecord("last", "5", "A", "p");
    // The 30 expired records went first, so the store never passed its capacity and the young ones all stay.
    EXPECT_EQ(manager.getStatistics(), "ReportDeduplication统计 - 总上报:101, 重复:0, 多平台:0, 当前记录:71");
}

TEST(QORReportDeduplicationManagerTest, ClearAllKeepsTheWindow) {
    ManualClockAt clock;
    QORReportDeduplicationManager manager(5, 100);
    manager.checkAndRecord("r", "3", "A", "p");
    // destroy() only clears, so the manager goes on being used below.
    manager.destroy();
    EXPECT_EQ(manager.getStatistics(), "ReportDeduplication统计 - 总上报:0, 重复:0, 多平台:0, 当前记录:0");
    // The clock has not moved, so the record of type "3" is gone because of the clearing and not
    // because of its age.
    EXPECT_EQ(manager.checkAndRecord("r", "6", "A", "p"), R::allowed);
    // At an age of 5 s the record survives only if the window given at construction is still in
    // force; the 1 s minimum would have dropped it.
    clock.advanceMillis(5'000);
    EXPECT_EQ(manager.checkAndRecord("r", "6", "A", "p"), R::duplicateExact);
}

TEST(DeduplicationResultTest, RawValuesAndDescriptions) {
    EXPECT_EQ(fromString<R>("DUPLICATE_EXACT"), R::duplicateExact);
    // The lookup by name is case-sensitive and gives no value for an unknown name.
    EXPECT_EQ(fromString<R>("duplicate_exact"), std::nullopt);
    EXPECT_EQ(getDescription(R::legitimateMultiPlatform), "合理的多平台上报");
    // Both accessors must return the same object, or reports sent through one would be unknown to
    // the other.
    EXPECT_EQ(&QORReportDeduplicationManager::shared(), &QORReportDeduplicationManager::getInstance());
}

}  // namespace
}  // namespace qor
