/*
 * Tests the event id cache through its public calls: trimming, eviction at capacity, clearing by
 * request, the form of request ids, and concurrent callers. The cache is shared by the whole
 * process, so the fixture empties it before and after each test. Many checks compare the full
 * stats text, so a change to its wording breaks them as a change to the counts does.
 */
#include "qor/reporting/UniqueEventIdManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qor {
namespace {

using M = UniqueEventIdManager;

class UniqueEventIdManagerTest : public ::testing::Test {
protected:
    void SetUp() override { M::clearAllCache(); }
    void TearDown() override { M::clearAllCache(); }

    // Records "id-0" upwards, so the number in an id tells its age. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    static void fill(int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(M::markEventAsReported("id-" + std::to_string(i)));
    }
};

TEST_F(UniqueEventIdManagerTest, TryReportSaysYesOncePerTrimmedId) {
    EXPECT_TRUE(M::tryReportEvent("e1"));
    EXPECT_FALSE(M::tryReportEvent(" e1\n"));
    EXPECT_TRUE(M::isEventReported("e1 "));
    // The second round shows that a blank id gets a yes again, as it was not recorded.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(M::tryReportEvent("  "));
        EXPECT_TRUE(M::tryReportEvent(std::nullopt));
    }
    EXPECT_FALSE(M::isEventReported(" "));
    EXPECT_EQ(M::getCacheStats(), "事件ID缓存: 1, 请求映射: 0");
}

TEST_F(UniqueEventIdManagerTest, MarkingTwiceRecordsOnce) {
    EXPECT_TRUE(M::markEventAsReported("twice"));
    EXPECT_FALSE(M::markEventAsReported("twice"));
    EXPECT_FALSE(M::markEventAsReported(""));
    EXPECT_EQ(M::getCacheStats(), "事件ID缓存: 1, 请求映射: 0");
    // The capacity pass forgets "twice" and the 4,999 oldest after it, no more.
    fill(9999);
    // "twice" and the 9,999 filled ids make exactly 10,000. Filling evicts nothing, since its last
    // call still finds 9,999; this call is the first to find the limit reached.
    EXPECT_TRUE(M::markEventAsReported("new"));
    EXPECT_FALSE(M::isEventReported("twice"));
    EXPECT_FALSE(M::isEventReported("id-4998"));
    EXPECT_TRUE(M::isEventReported("id-4999"));
    EXPECT_EQ(M::getCacheStats(), "事件ID缓存: 5001, 请求映射: 0");
}

TEST_F(UniqueEventIdManagerTest, AtTenThousandTheOldestHalfGoesBeforeRecording) {
    fill(10000);
    EXPECT_TRUE(M::markEventAsReported("fresh"));
    // 10,000 less the 5,000 oldest, plus "fresh".
    EXPECT_EQ(M::getCacheStats(), "事件ID缓存: 5001, 请求映射: 0");
    EXPECT_FALSE(M::isEventReported("id-4999"));
    EXPECT_TRUE(M::isEventReported("id-5000"));
    EXPECT_TRUE(M::isEventReported("fresh"));
}

TEST_F(UniqueEventIdManagerTest, TheCapacityRuleRunsBeforeTheCheck) {
    fill(10000);
    // "id-17" is recorded but belongs to the oldest half, so its own call evicts it and then
    // records it as new. "id-9000" is in the younger half and stays known.
    EXPECT_TRUE(M::tryReportEvent("id-17"));
    EXPECT_FALSE(M::tryReportEvent("id-17"));
    EXPECT_FALSE(M::tryReportEvent("id-9000"));
}

TEST_F(UniqueEventIdManagerTest, ClearingARequestKeepsRequestsThatMerelyShareItsStart) {
    const std::string request = M::generateRequestId("placement-1");
    // The "x_show" id begins with the request id but lacks the underscore after it, so it must
    // survive the clearing.
    for (const std::string& id : {request + "_show", request + "_click", request + "x_show", std::string("other")}) {
        M::markEventAsReported(id);
    }
    EXPECT_EQ(M::getMediaSiteId(" " + request + "\n"), "placement-1");
    M::clearRequestData(request);
    EXPECT_FALSE(M::isEventReported(request + "_show"));
    EXPECT_FALSE(M::isEventReported(request + "_click"));
    EXPECT_TRUE(M::isEventReported(request + "x_show"));
    EXPECT_TRUE(M::isEventReported("other"));
    EXPECT_EQ(M::getMediaSiteId(request), std::nullopt);
    EXPECT_EQ(M::getCacheStats(), "事件ID缓存: 2, 请求映射: 0");
}

TEST_F(UniqueEventIdManagerTest, RequestIds) {
    const std::string unmapped = M::generateRequestId();
    ASSERT_EQ(unmapped.size(), 16u);
    EXPECT_EQ(unmapped.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(unmapped[12], '4');
    EXPECT_EQ(M::getMediaSiteId(unmapped), std::nullopt);
    EXPECT_NE(M::generateRequestId(), unmapped);

    const std::string blankPlacement = M::generateRequestId("");
    EXPECT_EQ(M::getMediaSiteId(blankPlacement), "");
    // Three request ids were made, but only the one given a placement has an entry.
    EXPECT_EQ(M::getCacheStats(), "事件ID缓存: 0, 请求映射: 1");
    M::clearAllCache();
    EXPECT_EQ(M::getMediaSiteId(blankPlacement), std::nullopt);
}

TEST_F(UniqueEventIdManagerTest, ConcurrentCallersWithOneIdGetOneYes) {
    std::atomic<int> yes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (M::tryReportEvent("shared-" + std::to_string(i))) ++yes;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Eight threads make 1,600 calls over 200 ids. Were check and record separate steps, two
    // threads could both get a yes for one id and push the total above 200. The ids stay far below
    // the capacity, so eviction cannot add a yes either.
    EXPECT_EQ(yes.load(), 200);
}

}  // namespace
}  // namespace qor
