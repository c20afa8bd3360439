/*
 * Fills the shared stores with known state, runs one of the recovery calls and checks what is gone
 * and what is left. The stores are process-wide singletons, so state left by one test would reach
 * the next. The fixture clears retries and reports itself, while metrics and frequency history are
 * reset by the tests that leave them filled.
 */
#include "qor/compat/SDKRecoveryHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/compat/IntelligentRetryManager.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/reporting/StatisticsHelper.h"
#include "qor/strategy/QORFrequencyController.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

// Lets executeWithRetry run without any outcome; the tests look only at the record it leaves
// behind.
class SDKRecoveryNoopCallback : public IntelligentRetryCallback {
public:
    void executeOperation() override {}
    void onRetrySuccess() override {}
    void onRetryFailed(std::optional<std::string>) override {}
    void onMaxRetriesExceeded() override {}
};

class SDKRecoveryHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        retry().clearAllRetryStates();
        QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
    }
    // The main loop is drained first, so that work still queued there runs before the retry states
    // are cleared and not after.
    void TearDown() override {
        platform::MainLoop::shared().drain();
        retry().clearAllRetryStates();
        StatisticsHelper::resetReport();
    }

    static IntelligentRetryManager& retry() { return IntelligentRetryManager::getInstance(); }

    // One retry record per key, a report recorded as sent, a metric and a request counted against a limit of one.
    void fillState(const std::vector<std::string>& keys) {
        // Each call leaves its key with a retryCount of 1, the value the tests below compare with.
        for (const std::string& key : keys) {
            retry().executeWithRetry(key, 404, std::nullopt, std::make_shared<SDKRecoveryNoopCallback>());
        }
        // The argument is not an on/off switch: after this call isOfflineMode(false) is expected
        // to be true.
        retry().enableOfflineMode(false);
        StatisticsHelper::eventReported(adData, "exposure");
        QORMetricsCollector::shared().increment(QORMetricKey::request, 3);
        // Uses up the limit of one request per minute, so a further request is limited unless the
        // history is reset.
        QORFrequencyController::shared()->checkAndRecordRequest("placement", policy, platform::Clock::current()->now());
        // Drops what the filling logged, so the tests can compare the whole message list with what
        // recovery writes.
        log.clear();
    }
    // Asks by making a request, which itself counts against the limit; a second call after an
    // allowed one would not give the same answer.
    bool requestLimited() {
        return QORFrequencyController::shared()
            ->checkAndRecordRequest("placement", policy, platform::Clock::current()->now())
            .limited;
    }

    testkit::ManualClockAt clock;
    testkit::LogCapture log;
    StatisticsHelper::AdData adData{{"id", "ad-1"}};
    QORFrequencyPolicy policy{.maxRequestPerMinute = 1};
};

TEST_F(SDKRecoveryHelperTest, EmergencyRecoveryClearsEveryStore) {
    QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
    fillState({"site1", "site2"});
    SDKRecoveryHelper::emergencyRecovery();

    EXPECT_EQ(retry().getRetryStatistics("site1"), "无重试记录");
    EXPECT_EQ(retry().getRetryStatistics("site2"), "无重试记录");
    EXPECT_FALSE(retry().isOfflineMode(false));
    EXPECT_FALSE(StatisticsHelper::isEventReported(adData, "exposure"));
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::request), 0);
    // The request made by fillState had used up the limit of one, so being allowed again shows
    // that the history is gone.
    EXPECT_FALSE(requestLimited());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"emergency recovery completed"});
    EXPECT_TRUE(log.anyLineContains("sdkRecovery"));
}

TEST_F(SDKRecoveryHelperTest, SoftRecoveryResetsOnlyTheSiteRecordButEveryReport) {
    struct Case {
        std::optional<std::string_view> site;
        bool recovers;
    };
    // Two ids that must change nothing, then one that needs trimming to match the key "site1".
    for (const Case c : {Case{"   ", false}, Case{std::nullopt, false}, Case{" site1\n", true}}) {
        SCOPED_TRACE(c.site.value_or("<absent>"));
        QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
        retry().clearAllRetryStates();
        log.clear();
        fillState({"site1", "site2"});
        SDKRecoveryHelper::softRecovery(c.site);

        // For the trimmed id the count of site1 falls from 1 to 0, while site2 keeps its 1 in
        // every case.
        EXPECT_EQ(retry().getRetryState("site1")->retryCount, c.recovers ? 0 : 1);
        EXPECT_EQ(retry().getRetryState("site2")->retryCount, 1);
        // The soft path leaves offline mode as it was, unlike the emergency path.
        EXPECT_TRUE(retry().isOfflineMode(false));
        // The reported ad belongs to neither site, yet a recovery for site1 forgets it too.
        EXPECT_EQ(StatisticsHelper::isEventReported(adData, "exposure"), !c.recovers);
        EXPECT_EQ(log.messages(), c.recovers ? std::vector<std::string>{"soft recovery completed mediaSiteId=site1"}
                                             : std::vector<std::string>{});
        // Soft recovery keeps metrics and frequency history, and the two blank cases keep the
        // report as well, so all three are cleared by hand before the next case fills them again.
        QORMetricsCollector::shared().reset();
        QORFrequencyController::shared()->resetSession();
        StatisticsHelper::resetReport();
    }
}

TEST_F(SDKRecoveryHelperTest, AutoRecoverNeverRecovers) {
    fillState({"site1"});
    for (const auto site : {std::optional<std::string_view>("site1"), std::optional<std::string_view>(" "),
                            std::optional<std::string_view>()}) {
        EXPECT_FALSE(SDKRecoveryHelper::checkAndAutoRecover(site));
    }
    // All that was filled is still there: the retry count, the sent report and the used-up request
    // limit.
    EXPECT_EQ(retry().getRetryState("site1")->retryCount, 1);
    EXPECT_TRUE(StatisticsHelper::isEventReported(adData, "exposure"));
    EXPECT_TRUE(requestLimited());
    // TearDown does not reset these two stores.
    QORMetricsCollector::shared().reset();
    QORFrequencyController::shared()->resetSession();
}

}  // namespace
}  // namespace qor
