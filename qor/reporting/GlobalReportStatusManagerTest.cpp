#include "qor/reporting/GlobalReportStatusManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using M = GlobalReportStatusManager;
using testkit::ManualClockAt;

TEST(GlobalReportStatusManagerTest, OneSessionPerTrimmedPlacementUntilEnded) {
    ManualClockAt clock;
    M::emergencyReset();
    const std::string first = M::getOrCreateUserRequestSessionId(" p1\n");
    EXPECT_EQ(first, "session_p1_1700000000000");
    clock.advanceMillis(5);
    EXPECT_EQ(M::getOrCreateUserRequestSessionId("p1"), first);
    EXPECT_EQ(M::getOrCreateUserRequestSessionId("  "), "session__1700000000005");
    EXPECT_EQ(M::getOrCreateUserRequestSessionId(std::nullopt), "session__1700000000005");

    using End = std::function<void(std::optional<std::string_view>)>;
    for (const End& end : {End(M::endUserRequestSession), End(M::clearReportStatusForMediaSite),
                           End(M::forceEndRequestCycle)}) {
        const std::string before = M::getOrCreateUserRequestSessionId("p1");
        clock.advanceMillis(1);
        end(" p1 ");
        EXPECT_NE(M::getOrCreateUserRequestSessionId("p1"), before);
    }
    const std::string kept = M::getOrCreateUserRequestSessionId("p2");
    M::endUserRequestSession("p1");
    EXPECT_EQ(M::getOrCreateUserRequestSessionId("p2"), kept);

    clock.advanceMillis(1);
    M::emergencyReset();
    EXPECT_NE(M::getOrCreateUserRequestSessionId("p2"), kept);
    M::emergencyReset();
}

}  // namespace
}  // namespace qor
