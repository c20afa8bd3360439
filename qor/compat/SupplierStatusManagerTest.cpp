/*
 * Checks how supplier keys are built, how statuses change, what is logged on exclusion, which
 * entry a prefix lookup picks, and that several threads can mark at once. Most tests build a
 * manager of their own, so they can compare exact totals in the summary. Only the thread test uses
 * the shared instance, whose entries stay after it ends.
 */
#include "qor/compat/SupplierStatusManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/strategy/SdkSupplier.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

// Returns a new object each time. The manager goes by key and not by pointer, so two suppliers
// with equal tag and priority meet the same status.
std::shared_ptr<SdkSupplier> statusSupplier(const std::string& tag, std::int64_t priority) {
    auto entry = std::make_shared<SdkSupplier>();
    entry->setTag(tag);
    entry->setPriority(priority);
    return entry;
}

TEST(SupplierStatusTest, NamesAndDescribesEveryCase) {
    EXPECT_EQ(toString(SupplierStatus::initial), "initial");
    EXPECT_EQ(SupplierStatus::EXCLUDED, SupplierStatus::excluded);
    const std::vector<std::string_view> descriptions = {"初始化", "加载中", "加载成功", "加载失败", "已排除"};
    std::vector<std::string_view> read;
    // Compares the whole list, so a case added, removed or moved in the table fails here.
    for (SupplierStatus status : allCases<SupplierStatus>()) read.push_back(getDescription(status));
    EXPECT_EQ(read, descriptions);
    EXPECT_EQ(description(SupplierStatus::LOADING), "加载中");
}

TEST(SupplierStatusManagerTest, KeysTrimTagAndMediaSiteAndFallBackToUnknown) {
    EXPECT_EQ(SupplierStatusManager::supplierKey(*statusSupplier("t1", 3), "m1"), "t1_m1_3");
    // Only the outer blanks go, and a negative priority keeps its sign after the separator.
    EXPECT_EQ(SupplierStatusManager::supplierKey(*statusSupplier(" \tt1\n", -2), " m1 "), "t1_m1_-2");
    EXPECT_EQ(SupplierStatusManager::supplierKey(*statusSupplier("  ", 0), std::nullopt), "unknown_unknown_0");
    EXPECT_EQ(SupplierStatusManager::supplierKey(*statusSupplier("", 0), ""), "unknown_unknown_0");
}

TEST(SupplierStatusManagerTest, TracksEachSupplierThroughItsStatuses) {
    SupplierStatusManager manager;
    const auto supplier = statusSupplier("gdt", 1);

    EXPECT_EQ(manager.getSupplierStatus(nullptr, "m1"), SupplierStatus::failed);
    // Without a supplier the status is failed, and failed counts as excluded.
    EXPECT_TRUE(manager.isSupplierExcluded(nullptr, "m1"));
    EXPECT_EQ(manager.getSupplierStatus(supplier, "m1"), SupplierStatus::initial);
    EXPECT_FALSE(manager.isSupplierExcluded(supplier, "m1"));

    manager.markSupplierLoading(supplier, "m1");
    EXPECT_EQ(manager.getSupplierStatus(supplier, "m1"), SupplierStatus::loading);
    // The leading blank is trimmed away, so this replaces the loading status set under "m1" and
    // adds no second entry.
    manager.markSupplierSuccess(supplier, " m1");
    EXPECT_EQ(manager.getSupplierStatus(supplier, "m1"), SupplierStatus::success);
    // The media site is part of the key, so the success at m1 says nothing about m2.
    EXPECT_EQ(manager.getSupplierStatus(supplier, "m2"), SupplierStatus::initial);

    // Blank tags share one entry per media site and priority.
    manager.markSupplierLoading(statusSupplier(" ", 1), "m1");
    EXPECT_EQ(manager.getSupplierStatus(statusSupplier("", 1), "m1"), SupplierStatus::loading);

    // The media site comes first here and the tag second, the reverse of their order in the key.
    manager.markSupplierFailed("m1", "gdt");
    EXPECT_TRUE(manager.isSupplierExcluded(supplier, "m1"));
    manager.cleanupSupplierStatus(supplier, "m1");
    EXPECT_EQ(manager.getSupplierStatus(supplier, "m1"), SupplierStatus::initial);

    manager.markSupplierLoading(nullptr, "m1");  // nothing
    manager.cleanupSupplierStatus(nullptr, "m1");
    // The one entry left is that of the blank tag: the gdt entry was cleaned up and the calls
    // without a supplier added nothing.
    EXPECT_EQ(manager.getStatusSummary(), "供应商状态统计 - 总计: 1, 成功: 0, 失败: 0, 排除: 0, 加载中: 1");
}

TEST(SupplierStatusManagerTest, ExclusionIsLoggedEvenWithoutSupplier) {
    testkit::LogCapture logs;
    SupplierStatusManager manager;
    const auto supplier = statusSupplier(" ks ", 2);
    manager.markSupplierFailedAndExclude(supplier, "m1", "40020", "no fill");
    // There is nothing to exclude, but the warning is still written, with "unknown" as supplier
    // and empty values.
    manager.markSupplierFailedAndExclude(nullptr, std::nullopt, std::nullopt, std::nullopt);

    EXPECT_EQ(manager.getSupplierStatus(supplier, "m1"), SupplierStatus::excluded);
    EXPECT_TRUE(manager.isSupplierExcluded(supplier, "m1"));
    // Two calls but a total of 1, since only the first had a supplier to store.
    EXPECT_EQ(manager.getStatusSummary(), "供应商状态统计 - 总计: 1, 成功: 0, 失败: 0, 排除: 1, 加载中: 0");
    const std::vector<std::string> messages = logs.messages();
    // Stops the test on a wrong count, because the checks below index into the list.
    ASSERT_EQ(messages.size(), 2U);
    // The tag as it was given, untrimmed.
    EXPECT_EQ(messages[0],
              "supplier failed and excluded supplier= ks  mediaSiteId=m1 errorCode=40020 errorMsg=no fill");
    EXPECT_EQ(messages[1], "supplier failed and excluded supplier=unknown mediaSiteId= errorCode= errorMsg=");
    for (const std::string& line : logs.lines()) {
        EXPECT_NE(line.find("[WARNING][module=sdk][op=supplierStatus]"), std::string::npos) << line;
    }
}

TEST(SupplierStatusManagerTest, PrefixLookupTakesTheSmallestMatchingKey) {
    SupplierStatusManager manager;
    // Keys t1_m1_3 (success), t1_m1_5 (loading) and t1_m_4 (loading): "t1_m1" meets t1_m1_3 first.
    manager.markSupplierSuccess(statusSupplier("t1", 3), "m1");
    manager.markSupplierLoading(statusSupplier("t1", 5), "m1");
    manager.markSupplierLoading(statusSupplier("t1", 4), "m");
    EXPECT_TRUE(manager.isSupplierSuccessful("m1", "t1"));
    EXPECT_TRUE(manager.isSupplierSuccessful(" m1 ", "t1\n"));
    // Media site m is a beginning of m1, and "t1_m1_3" sorts before "t1_m_4".
    EXPECT_TRUE(manager.isSupplierSuccessful("m", "t1"));
    // No key begins with "t1_m2", so the lookup ends without a match.
    EXPECT_FALSE(manager.isSupplierSuccessful("m2", "t1"));
    for (auto [site, tag] : std::vector<std::pair<std::optional<std::string_view>, std::optional<std::string_view>>>{
             {std::nullopt, "t1"}, {"m1", std::nullopt}, {" ", "t1"}, {"m1", ""}}) {
        EXPECT_FALSE(manager.isSupplierSuccessful(site, tag));
        manager.markSupplierFailed(site, tag);  // nothing
    }
    // Still the three entries marked at the top: the calls with an absent or blank site or tag
    // changed none and added none.
    EXPECT_EQ(manager.getStatusSummary(), "供应商状态统计 - 总计: 3, 成功: 1, 失败: 0, 排除: 0, 加载中: 2");

    // Hits t1_m1_3 alone, the smallest key with that prefix; the entry of priority 5 keeps its
    // loading status.
    manager.markSupplierFailed("m1", "t1");
    EXPECT_EQ(manager.getSupplierStatus(statusSupplier("t1", 3), "m1"), SupplierStatus::failed);
    EXPECT_EQ(manager.getSupplierStatus(statusSupplier("t1", 5), "m1"), SupplierStatus::loading);
    // The lookup meets the same key first again, and it is now failed.
    EXPECT_FALSE(manager.isSupplierSuccessful("m1", "t1"));
}

TEST(SupplierStatusManagerTest, SharedInstanceTakesMarksFromManyThreads) {
    SupplierStatusManager& manager = SupplierStatusManager::getInstance();
    EXPECT_EQ(&manager, &SupplierStatusManager::shared());
    std::vector<std::thread> threads;
    // Each thread has its own tag and 50 priorities, which makes 400 separate keys. The threads
    // therefore never change each other's statuses, but they compete for the map and its lock, and
    // the summary reads it while others insert.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 50; ++i) {
                const auto supplier = statusSupplier("thread" + std::to_string(t), i);
                manager.markSupplierLoading(supplier, "shared-site");
                manager.markSupplierSuccess(supplier, "shared-site");
                (void)manager.getStatusSummary();
            }
        });
    }
    // After the joins every supplier has had its second mark, so no entry of these threads can
    // still be loading when the results are read.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_TRUE(manager.isSupplierSuccessful("shared-site", "thread" + std::to_string(t)));
    }
}

}  // namespace
}  // namespace qor
