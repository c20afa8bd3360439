/*
 * Checks the dumped text against what a few calls on the logger, tracker, recorder, metrics and
 * strategy diagnostics leave behind. Those sources are shared by the whole process, so the fixture
 * resets them around a test and puts a manual clock and a log capture in place. A test turns on
 * log retention and the event recorder where it needs them, feeds the sources, then calls dump()
 * and compares the whole text or the section it is about.
 */
#include "qor/core/QORDebugPanel.h"

#include <gtest/gtest.h>

#include <string>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/QORStrategyDiagnostics.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

// Five lines without a closing newline: the two metrics.strategy literals join into one line. The
// section headings are absent, because a section with nothing behind it is left out.
const std::string kEmptyDump =
    "=== QOR Debug Dump ===\n"
    "tracker.activeTrace=0 inFlightRequest=0 inFlightPresentation=0\n"
    "metrics request=0 fill=0 show=0 click=0 videoCompleted=0 reward=0\n"
    "metrics.strategy fetchSuccess=0 fetchFailed=0 cacheHit=0 cacheMiss=0 staleUsed=0 decisionSuccess=0 "
    "decisionFailed=0 fallback=0 frequencyLimited=0\n"
    "events.total=0 recent=0 errors=0";

// Every source the dump reads, back in the state a fresh process has.
class DebugPanelTest : public ::testing::Test {
protected:
    void SetUp() override { resetSources(); }
    void TearDown() override { resetSources(); }

    // The recorder is left off here, so a test that expects errors in the dump has to turn it on
    // itself. The tracker and the metrics end up on, so their counts start at zero and move with
    // the first call.
    static void resetSources() {
        QORAdTracker::shared().configure(false);
        QORAdTracker::shared().configure(true);
        QORAdEventRecorder::shared().configure(false);
        QORMetricsCollector::shared().reset();
        QORMetricsCollector::shared().setEnabled(true);
        QORStrategyDiagnostics::shared().resetForTesting();
    }

    // The fifth argument turns on the in-memory buffer that the dump reads, and 200 is its size.
    // The level is info so that the info entry of AfterSomeActivity is kept as well.
    static void retainLogs() { QORLogger::shared().configure(true, QORLogLevel::info, false, true, true, 200); }

    // The module is network, yet the dump prints these errors with [request], so that field does
    // not come from the context given here.
    static QORError error(QORErrorCode code, std::string debug) {
        return QORError(code, QORErrorContext{QORErrorModule::network, "send"}, std::nullopt, std::move(debug));
    }

    // As members, the clock and the capture exist before SetUp() and outlast TearDown(), so both
    // resets run under them.
    platform::ScopedClock clock_{std::make_shared<platform::ManualClock>()};
    testkit::LogCapture capture_;
};

TEST_F(DebugPanelTest, FreshProcessGivesFiveLines) { EXPECT_EQ(QORDebugPanel::dump(10), kEmptyDump); }

TEST_F(DebugPanelTest, LogsAreLeftOutWhileTheLoggerRetainsNothing) {
    QORLogger::shared().log(QORLogLevel::error, "written but not retained");
    EXPECT_EQ(QORDebugPanel::dump(10), kEmptyDump);
    // Read after dump(), which waits on the logger's queue, so the entry has been written by the
    // time it is counted.
    EXPECT_EQ(capture_.lines().size(), 1u);
}

TEST_F(DebugPanelTest, AfterSomeActivity) {
    retainLogs();
    QORAdEventRecorder::shared().configure(true);
    QORAdTracker& tracker = QORAdTracker::shared();

    QORLogger::shared().log(QORLogLevel::info, "loadAd start idfa=ABC", std::nullopt, std::nullopt,
                            QORRequestContext{.module = QORErrorModule::ad,
                                              .operation = "loadAd",
                                              .traceId = "t1",
                                              .requestId = "r1",
                                              .startTime = platform::Date{}});
    QORLogger::shared().log(QORLogLevel::warning, "multi\nline");
    // Trace t1 gets three events: requestStart, requestEnd and the error below. That gives
    // events=3 last=error on its line and events.total=3 for the recorder, which this test feeds
    // through the tracker alone.
    tracker.record("t1", "r1", QORAdType::splash, "p1", QORAdTraceStage::requestStart, std::nullopt,
                   QORMetricKey::request);
    tracker.record("t1", "r1", QORAdType::splash, "p1", QORAdTraceStage::requestEnd, std::nullopt, QORMetricKey::fill);
    // A trace without events still counts as active and is listed with events=0 last=none; its
    // missing placement shows as a dash.
    tracker.ensureTrace("t2", "r2", QORAdType::banner, std::nullopt);
    // The address is replaced but its query key stays with a masked value, and the line break is
    // written as a visible \n, so one error remains one line.
    tracker.recordError(
        "t1", "r1", QORAdType::splash, "p1",
        error(QORErrorCode::invalidHTTPStatus, "status=500, body=see https://x.example/a?idfa=ABC\nnext"));
    // Neither claim is released in this test, which is why both in-flight counts are 1.
    ASSERT_TRUE(tracker.beginRequestDedup("load-key", 3));
    ASSERT_TRUE(tracker.beginPresentationDedup("show-key"));
    QORMetricsCollector::shared().increment(QORMetricKey::strategyCacheHit);
    // Goes to the strategy section only: the recorder's error count stays at 1.
    QORStrategyDiagnostics::shared().recordError("p1", QORAdType::splash,
                                                 error(QORErrorCode::strategyFetchFailed, "fetch failed token=abc"));

    EXPECT_EQ(QORDebugPanel::dump(10),
              "=== QOR Debug Dump ===\n"
              "tracker.activeTrace=2 inFlightRequest=1 inFlightPresentation=1\n"
              "metrics request=1 fill=1 show=0 click=0 videoCompleted=0 reward=0\n"
              "metrics.strategy fetchSuccess=0 fetchFailed=0 cacheHit=1 cacheMiss=0 staleUsed=0 decisionSuccess=0 "
              "decisionFailed=0 fallback=0 frequencyLimited=0\n"
              "events.total=3 recent=3 errors=1\n"
              "[Strategy]\n"
              "source=localDefault version=- fetchedAt=- expiresAt=- mediaSiteId=p1 adType=splash "
              "placementEnabled=- supplier=- units=- request=- display=- report=- frequency=error fallback=true "
              "policyTrace=- decisionReason=strategyFetchFailed lastError=fetch failed token=***\n"
              "--- recent traces ---\n"
              "trace=t1 req=r1 adType=splash placement=p1 events=3 last=error\n"
              "trace=t2 req=r2 adType=banner placement=- events=0 last=none\n"
              "--- recent logs ---\n"
              "[INFO][ad][loadAd] trace=t1 req=r1 loadAd start idfa=***\n"
              "[WARNING][general][default] trace=- req=- multi\\nline\n"
              "--- recent errors ---\n"
              "[invalidHTTPStatus][error][request] status=500, body=see <redacted-url>?idfa=***\\nnext");
}

TEST_F(DebugPanelTest, LimitZeroShowsTheNewestLogAndErrorAndNoTraceLine) {
    retainLogs();
    QORAdEventRecorder::shared().configure(true);
    // Two of each, so that the expected text can tell the newest entry from the older one.
    for (int i = 1; i <= 2; ++i) {
        QORLogger::shared().log(QORLogLevel::warning, "log" + std::to_string(i));
        QORAdEventRecorder::shared().record(error(QORErrorCode::noFill, "err" + std::to_string(i)));
    }
    QORAdTracker::shared().ensureTrace("t1", "r1", QORAdType::native, "p");
    const std::string dump = QORDebugPanel::dump(0);
    const std::string tail = dump.substr(dump.find("--- recent traces ---"));
    EXPECT_EQ(tail,
              "--- recent traces ---\n"
              "--- recent logs ---\n"
              "[WARNING][general][default] trace=- req=- log2\n"
              "--- recent errors ---\n"
              "[noFill][warning][request] err2");
}

TEST_F(DebugPanelTest, LimitThreeShowsTheNewestThreeLogsOldestFirst) {
    retainLogs();
    for (int i = 1; i <= 10; ++i) QORLogger::shared().log(QORLogLevel::warning, "log" + std::to_string(i));
    const std::string dump = QORDebugPanel::dump(3);
    EXPECT_EQ(dump.substr(dump.find("--- recent logs ---")),
              "--- recent logs ---\n"
              "[WARNING][general][default] trace=- req=- log8\n"
              "[WARNING][general][default] trace=- req=- log9\n"
              "[WARNING][general][default] trace=- req=- log10");
}

TEST_F(DebugPanelTest, StrategySectionShowsAtMostEightSnapshots) {
    // Ten different placements against a limit of 20 show that the cap of eight is the section's
    // own. The oldest two go: 10 - 8 = 2, so m3 comes first and m10 is still there.
    for (int i = 1; i <= 10; ++i) {
        QORStrategyDiagnostics::shared().recordError("m" + std::to_string(i), QORAdType::banner,
                                                     error(QORErrorCode::strategyCacheMiss, "miss"));
    }
    const std::string dump = QORDebugPanel::dump(20);
    // 11 is the length of the heading with its newline. With no traces, retained logs or recorded
    // errors, the snapshots run to the end of the text.
    const std::string section = dump.substr(dump.find("[Strategy]\n") + 11);
    // Starts at 1 because the last line has no newline: eight snapshots hold seven.
    std::size_t lines = 1;
    for (char c : section) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 8u);
    EXPECT_TRUE(section.starts_with("source=localDefault version=- fetchedAt=- expiresAt=- mediaSiteId=m3 "));
    EXPECT_NE(section.find("mediaSiteId=m10 "), std::string::npos);
}

}  // namespace
}  // namespace qor
