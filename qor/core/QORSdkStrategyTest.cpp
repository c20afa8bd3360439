// The SDK object's strategy fetch and its preload table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/core/QORSdkStrategyCacheEntry.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/StrategyRequest.h"
#include "qor/strategy/StrategyResponse.h"
#include "testing/LogCapture.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::Received;
using testkit::SdkTestHost;

// Entry ages come from the installed clock, so only advance() makes a preload older. The order of
// the members matters: host is built last and destroyed first, so the SDK object is used under the
// manual clock and the log capture throughout.
class QORSdkStrategyTest : public ::testing::Test {
protected:
    // Starting the SDK can switch on these two shared objects, which outlive the fixture; turning
    // them off keeps one test from affecting the next.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    // The table is written before the completion is called, so once this returns a successful
    // preload can be looked up.
    Result<StrategyResponse> preload(const std::string& id) {
        Received<Result<StrategyResponse>> received;
        host.sdk->preloadStrategy(id, received.callback());
        EXPECT_TRUE(received.waitFor(1));
        return received.first();
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scopedClock{clock};
    testkit::LogCapture logs;
    SdkTestHost host;
};

// The two forms stop at different checks: the id form finds no configuration, while the request
// form brings its own fields and stops at the missing service. A count of one without any wait
// shows that the completion ran before the call returned.
TEST_F(QORSdkStrategyTest, BeforeStartUpBothFormsRefuseAtOnce) {
    Received<Result<StrategyResponse>> byId;
    QORSdkInternals::loadStrategy(*host.sdk, "ms-1", byId.callback());
    ASSERT_EQ(byId.count(), 1u);
    EXPECT_EQ(byId.first().error().code, QORErrorCode::configurationMissing);
    EXPECT_EQ(byId.first().error().debugDescription, "配置缺失");
    EXPECT_EQ(byId.first().error().context.operation, "loadStrategy");

    Received<Result<StrategyResponse>> byRequest;
    QORSdkInternals::loadStrategy(*host.sdk, StrategyRequest{.mediaSiteId = "ms-1", .appId = "a", .token = "t"},
                                  byRequest.callback());
    ASSERT_EQ(byRequest.count(), 1u);
    EXPECT_EQ(byRequest.first().error().debugDescription, "sdk not initialized");
    EXPECT_EQ(byRequest.first().error().context.operation, "loadStrategy");
}

TEST_F(QORSdkStrategyTest, TheRequestIsCheckedAndADisabledPlacementIsStillFetched) {
    host.sdk->initialize(host.configuration());
    host.sdk->setPlacementEnabled("ms-off", false);
    // Cleared so that the error line matched below comes from the refused request and not from
    // start-up.
    logs.clear();

    Received<Result<StrategyResponse>> blank;
    QORSdkInternals::loadStrategy(*host.sdk, "  ", blank.callback());
    ASSERT_EQ(blank.count(), 1u);
    EXPECT_EQ(blank.first().error().debugDescription, "mediaSiteId is empty");
    EXPECT_TRUE(logs.anyLineContains("][ERROR][module=sdk][op=loadStrategy]"));

    Received<Result<StrategyResponse>> noToken;
    QORSdkInternals::loadStrategy(*host.sdk, StrategyRequest{.mediaSiteId = "ms-1", .appId = "a", .token = " "},
                                  noToken.callback());
    ASSERT_EQ(noToken.count(), 1u);
    EXPECT_EQ(noToken.first().error().debugDescription, "token is empty");

    // Compared as a difference, so strategy requests made earlier do not count.
    const std::size_t before = host.service.requestCount(EmbeddedAdService::kStrategyPath);
    Received<Result<StrategyResponse>> disabled;
    QORSdkInternals::loadStrategy(*host.sdk, "ms-off", disabled.callback());
    ASSERT_TRUE(disabled.waitFor(1));
    EXPECT_TRUE(disabled.first().has_value());
    EXPECT_EQ(host.service.requestCount(EmbeddedAdService::kStrategyPath), before + 1);
    // A plain load never fills the preload table.
    EXPECT_FALSE(host.sdk->isStrategyPreloaded("ms-off"));
}

TEST_F(QORSdkStrategyTest, APreloadHoldsFor1800SecondsAndAFailedOneKeepsTheOldEntry) {
    host.sdk->initialize(host.configuration());
    ASSERT_TRUE(preload("ms-1").has_value());
    EXPECT_TRUE(host.sdk->isStrategyPreloaded("ms-1"));
    // The id is not trimmed for the lookup, so the leading space makes it another key.
    EXPECT_FALSE(host.sdk->isStrategyPreloaded(" ms-1"));
    EXPECT_FALSE(host.sdk->isStrategyPreloaded("   "));
    const platform::Date stored = QORSdkInternals::strategyCacheEntry(*host.sdk, "ms-1")->cachedAt;

    clock->advance(1000);
    host.service.scriptNext(EmbeddedAdService::kStrategyPath, {.status = 500, .body = "down"});
    EXPECT_FALSE(preload("ms-1").has_value());
    ASSERT_TRUE(QORSdkInternals::strategyCacheEntry(*host.sdk, "ms-1"));
    EXPECT_EQ(QORSdkInternals::strategyCacheEntry(*host.sdk, "ms-1")->cachedAt, stored);

    // 1000 + 800 gives an age of 1800, the last second that counts as fresh; one more makes it
    // stale. Had the failed preload renewed the time, the age would be only 801 and the entry
    // would still hold at the end.
    clock->advance(800);
    EXPECT_TRUE(host.sdk->isStrategyPreloaded("ms-1"));
    clock->advance(1);
    EXPECT_FALSE(host.sdk->isStrategyPreloaded("ms-1"));
    // The stale answer above also removed the entry.
    EXPECT_FALSE(QORSdkInternals::strategyCacheEntry(*host.sdk, "ms-1").has_value());
}

TEST_F(QORSdkStrategyTest, CommonPreloadsRunSideBySideAndARestartClearsThem) {
    host.sdk->initialize(host.configuration());
    // The repeated id is fetched again, not merged: two ids kept, three requests.
    host.sdk->preloadCommonStrategies(nullptr, {"ms-a", "ms-b", "ms-a"});
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return host.sdk->isStrategyPreloaded("ms-a") && host.sdk->isStrategyPreloaded("ms-b"); }));
    // Both ids can be ready before the third request reaches the service, so its arrival needs a
    // wait of its own.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return host.service.requestCount(EmbeddedAdService::kStrategyPath) == 3; }));

    host.sdk->initialize(host.configuration());
    EXPECT_FALSE(host.sdk->isStrategyPreloaded("ms-a"));
    EXPECT_FALSE(host.sdk->isStrategyPreloaded("ms-b"));
}

TEST_F(QORSdkStrategyTest, APreloadThatOutlivesARestartIsNotKept) {
    host.sdk->initialize(host.configuration());
    // The delay lets the second initialize run while the fetch is still waiting.
    host.service.scriptNext(EmbeddedAdService::kStrategyPath,
                            {.status = 200, .body = R"({"code":0,"msg":"ok"})", .delaySeconds = 0.2});
    Received<Result<StrategyResponse>> received;
    host.sdk->preloadStrategy("ms-late", received.callback());
    host.sdk->initialize(host.configuration());
    ASSERT_TRUE(received.waitFor(1));
    // The late answer still reaches the host; only the table refuses it, since the restart changed
    // the generation.
    EXPECT_TRUE(received.first().has_value());
    EXPECT_FALSE(host.sdk->isStrategyPreloaded("ms-late"));
}

}  // namespace
}  // namespace qor
