/*
 * Runs the session map through creation, reuse, each way of ending one session and the full reset,
 * with a manual clock supplying the times. The map outlives a single test, so it is emptied at the
 * start and again at the end.
 */
#include "qor/reporting/GlobalReportStatusManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using StatusManager = GlobalReportStatusManager;
using testkit::ManualClockAt;

TEST(GlobalReportStatusManagerTest, OneSessionPerTrimmedPlacementUntilEnded) {
    ManualClockAt clock;
    StatusManager::emergencyReset();
    const std::string first = StatusManager::getOrCreateUserRequestSessionId(" p1\n");
    EXPECT_EQ(first, "session_p1_1700000000000");
    clock.advanceMillis(5);
    EXPECT_EQ(StatusManager::getOrCreateUserRequestSessionId("p1"), first);
    // A blank id and an absent one share the empty key, hence the two underscores in a row; the
    // time is five milliseconds after p1's.
    EXPECT_EQ(StatusManager::getOrCreateUserRequestSessionId("  "), "session__1700000000005");
    EXPECT_EQ(StatusManager::getOrCreateUserRequestSessionId(std::nullopt), "session__1700000000005");

    using End = std::function<void(std::optional<std::string_view>)>;
    for (const End& end : {End(StatusManager::endUserRequestSession), End(StatusManager::clearReportStatusForMediaSite),
                           End(StatusManager::forceEndRequestCycle)}) {
        const std::string before = StatusManager::getOrCreateUserRequestSessionId("p1");
        // The id carries the time, so a session made anew within the same millisecond would equal
        // the old one.
        clock.advanceMillis(1);
        end(" p1 ");
        EXPECT_NE(StatusManager::getOrCreateUserRequestSessionId("p1"), before);
    }
    const std::string kept = StatusManager::getOrCreateUserRequestSessionId("p2");
    StatusManager::endUserRequestSession("p1");
    EXPECT_EQ(StatusManager::getOrCreateUserRequestSessionId("p2"), kept);

    clock.advanceMillis(1);
    StatusManager::emergencyReset();
    EXPECT_NE(StatusManager::getOrCreateUserRequestSessionId("p2"), kept);
    StatusManager::emergencyReset();
}

}  // namespace
}  // namespace qor
