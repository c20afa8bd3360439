/*
 * Checks the ids and contexts made at the entry of an operation, under a manual clock that each
 * test starts at the same instant. Because time moves only through `advance`, the millisecond part
 * of a request id and the elapsed seconds can be compared with fixed numbers, while the random
 * parts are checked only for length, alphabet and difference.
 */
#include "qor/diagnostics/QORRequestContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <string>

#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/platform/runtime/Clock.h"

namespace qor {
namespace {

using platform::Date;
using platform::ManualClock;
using platform::ScopedClock;

bool isLowerHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

class QORRequestContextTest : public ::testing::Test {
protected:
    // The .123 fraction gives the clock a visible millisecond part, 1700000000123 in a request id.
    // `clock` has to stay declared before `scoped`, which is initialised from it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date::fromSecondsSince1970(1'700'000'000.123));
    ScopedClock scoped{clock};
};

TEST_F(QORRequestContextTest, TraceIdIs32LowerHexDigits) {
    for (int i = 0; i < 50; ++i) {
        const auto id = QORTraceGenerator::makeTraceId();
        EXPECT_EQ(id.size(), 32u);
        EXPECT_TRUE(isLowerHex(id)) << id;
    }
    // Two ids in a row must differ even though the clock stands still.
    EXPECT_NE(QORTraceGenerator::makeTraceId(), QORTraceGenerator::makeTraceId());
}

TEST_F(QORRequestContextTest, RequestIdHoldsTheMillisecondClockAndARandomSuffix) {
    const auto a = QORTraceGenerator::makeRequestId();
    const auto b = QORTraceGenerator::makeRequestId();
    for (const auto& id : {a, b}) {
        ASSERT_EQ(id.size(), 26u) << id;
        // 4 characters of "req_", 13 digits and "_" make 18; the 8 hex digits after them give the
        // 26 checked above.
        EXPECT_EQ(id.substr(0, 18), "req_1700000000123_");
        EXPECT_TRUE(isLowerHex(id.substr(18))) << id;
    }
    EXPECT_NE(a, b);  // same millisecond, different suffix

    // .123 plus .0019 is .1249 seconds: truncation gives 124, where rounding would give 125.
    clock->advance(0.0019);
    EXPECT_EQ(QORTraceGenerator::makeRequestId().substr(0, 18), "req_1700000000124_");
}

TEST_F(QORRequestContextTest, ChildRequestKeepsModuleAndTraceAndRenewsTheRest) {
    const auto parent = QORRequestContext::make(QORErrorModule::sdk, "loadSplashAd");
    clock->advance(2.5);
    EXPECT_DOUBLE_EQ(parent.elapsed(), 2.5);

    const auto child = parent.childRequest("fetchStrategy");
    EXPECT_EQ(child.module, QORErrorModule::sdk);
    EXPECT_EQ(child.traceId, parent.traceId);
    EXPECT_EQ(child.operation, "fetchStrategy");
    EXPECT_NE(child.requestId, parent.requestId);
    EXPECT_DOUBLE_EQ(child.elapsed(), 0.0);
}

TEST_F(QORRequestContextTest, ElapsedIsNegativeForAStartInTheFuture) {
    // Built by hand because `make` starts a context now and could not place the start ten seconds
    // ahead.
    const QORRequestContext context{.module = QORErrorModule::ad,
                                    .operation = "loadAd",
                                    .traceId = "t",
                                    .requestId = "r",
                                    .startTime = clock->now().addingTimeInterval(10)};
    EXPECT_DOUBLE_EQ(context.elapsed(), -10.0);
}

}  // namespace
}  // namespace qor
