/*
 * Checks the report service against an HTTP service embedded in the test, looking at the returned
 * batch, the requests that really arrived and the log lines. The fixture wires real macro,
 * resolver and deduplicator objects to a recording client and puts a manual clock in place of the
 * system's, so times and repeat windows are exact. Since a repeated event is dropped, tests that
 * send several change the trace id, use another event or move the clock. The last test needs no
 * fixture and checks how the ids and the policy of a report are mapped.
 */
#include "qor/reporting/DefaultReportService.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/text/Text.h"
#include "qor/reporting/DefaultMacroReplaceService.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/QORLegacyReportCompatibility.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingURLResolver.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "testing/EmbeddedAdService.h"
#include "testing/LogCapture.h"
#include "testing/RecordingHTTPClient.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using URLs = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so the deduplicator starts with no history and
// two tests may send the same event with the same ids. Members are built in the order they are
// declared, which puts the clock first and the service under test, which uses several of the
// others, last.
class DefaultReportServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.start());
        // The level has to let info through: reportBatch builds its skip line for a legacy event
        // only when the logger would write it, and a test looks for that line.
        QORLogger::shared().configure(true, QORLogLevel::info, false, false, false, 50);
        configuration_ = QORConfiguration();
        configuration_->reportTimeout = 4.5;
    }

    // The paths the tests expect begin with /track, which comes from the base URL: "close" is
    // recorded as /track/close.
    std::string url(const std::string& pathAndQuery) const { return service_.trackingBaseUrl() + "/" + pathAndQuery; }

    // A bid whose tracking URLs all point at the embedded service.
    Bid bid() const {
        Bid bid;
        bid.id = "bid-1";
        bid.impid = "imp-1";
        bid.showMurls = URLs{url("show?ts=_TS_&ms=__MTS__&c=_CLICK_ID_&d=_DOWNX_")};
        // Three URLs on two paths: click is hit twice, and click-fail can be given a failing
        // status by itself, which makes a batch of 2 successes and 1 failure.
        bid.clickMurls = URLs{url("click?n=1"), url("click-fail"), url("click?n=2")};
        bid.closeMurls = URLs{url("close")};
        bid.videoEndMurls = URLs{url("complete")};
        bid.videoSkipMurls = URLs{url("skip")};
        bid.deeplinkSucc = URLs{url("deep?ok=1")};
        bid.winUrls = URLs{url("win?p=_AUCTION_PRICE_AES_")};
        bid.tracking = std::vector<TrackingEvent>{{"reward_earned", {url("reward")}}};
        return bid;
    }

    ReportContext reportContext(ReportEventType type) const {
        ReportContext context;
        context.bid = bid();
        context.eventType = type;
        // These times lie far from the manual clock's 1800000000, so a filled URL tells whether
        // its time came from the report or from the clock.
        context.macroContext.eventTimestampMillis = 1700000000123;
        context.macroContext.eventTimestampSeconds = 1700000000;
        context.traceId = "trace-1";
        context.requestId = "req-1";
        context.adType = QORAdType::banner;
        context.placementId = "ms-1";
        return context;
    }

    // The ids are the same in each call, so a second track of one event counts as a repeat unless
    // the clock has moved past the window.
    QORTrackingContext trackingContext(std::optional<QORReportPolicy> policy = std::nullopt) const {
        return QORTrackingContext{.requestId = "req-1",
                                  .traceId = "trace-1",
                                  .bidId = "bid-1",
                                  .placementId = "ms-1",
                                  .adType = "banner",
                                  .reportPolicy = std::move(policy),
                                  .strategyDecision = std::nullopt};
    }

    // A multiset keeps repeats and ignores the order of arrival: click?n=1 and click?n=2 count as
    // two hits on /track/click.
    std::multiset<std::string> hitPaths() const {
        std::multiset<std::string> paths;
        for (const auto& hit : service_.trackingHits()) paths.insert(hit.path);
        return paths;
    }

    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1800000000.25));
    // Makes the manual clock the one that Date::now reads while the fixture lives, so it stands
    // before the members that ask for the time.
    platform::ScopedClock scoped_{clock_};
    testkit::LogCapture log_;
    EmbeddedAdService service_;
    platform::HttpSession session_;
    std::shared_ptr<testkit::RecordingHTTPClient> http_ = std::make_shared<testkit::RecordingHTTPClient>(session_);
    std::optional<QORConfiguration> configuration_;
    // The time is asked for through the lambda and not fixed here, so clock_->advance ages what
    // the deduplicator has seen.
    std::shared_ptr<QORTrackingDeduplicator> deduplicator_ =
        std::make_shared<QORTrackingDeduplicator>(600, 1000, [] { return platform::Date::now(); });
    // The provider hands out configuration_ as it stands at the call, so a test can change the
    // limit between calls, or reset it to play a shutdown.
    DefaultReportService reports_{[this] { return configuration_; }, std::make_shared<DefaultMacroReplaceService>(),
                                  http_, std::make_shared<QORTrackingURLResolver>(), deduplicator_};
};

TEST_F(DefaultReportServiceTest, LegacyEventsWithoutATrackingEventSendNothing) {
    for (ReportEventType type : {ReportEventType::fill, ReportEventType::requestDown, ReportEventType::error,
                                 ReportEventType::timeout, ReportEventType::filterFill}) {
        EXPECT_EQ(reports_.reportBatch(reportContext(type), std::nullopt), ReportBatchResult::empty());
        EXPECT_TRUE(log_.anyLineContains("track skip reason=legacy_event_not_tracking legacyEvent=" +
                                         std::string(eventName(type))))
            << toString(type);
    }
    EXPECT_TRUE(http_->requests().empty());
    EXPECT_TRUE(log_.anyLineContains("[op=reportBatch][trace=trace-1][req=req-1]"));
}

TEST_F(DefaultReportServiceTest, LegacyEventsFireTheirTrackingEventsURLs) {
    const std::vector<std::pair<ReportEventType, std::string>> cases = {
        {ReportEventType::rewardEarned, "/track/reward"}, {ReportEventType::win, "/track/win"},
        {ReportEventType::videoEnd, "/track/complete"},   {ReportEventType::played, "/track/complete"},
        {ReportEventType::splashSkip, "/track/skip"},     {ReportEventType::deeplinkSuccess, "/track/deep"},
        {ReportEventType::close, "/track/close"},
    };
    for (const auto& [type, path] : cases) {
        service_.clear();
        // A new trace each time: played and videoEnd are one tracking event.
        ReportContext context = reportContext(type);
        context.traceId = "trace-" + std::string(toString(type));
        const ReportBatchResult result = reports_.reportBatch(context, 5);
        EXPECT_EQ(result.status, ReportBatchStatus::allSuccess) << toString(type);
        EXPECT_EQ(result.total, 1) << toString(type);
        EXPECT_EQ(hitPaths(), std::multiset<std::string>{path}) << toString(type);
    }
    // report returns the bare results, so an event that sends nothing shows as an empty list.
    EXPECT_EQ(reports_.report(reportContext(ReportEventType::open), 5), std::vector<ReportURLResult>{});
}

TEST_F(DefaultReportServiceTest, APolicyThatSwitchesAnEventOffSendsNothingForIt) {
    QORReportPolicy policy;
    policy.enableClick = false;
    policy.enableExposure = true;
    const QORTrackingURLGroup group = bid().trackingURLGroup();

    EXPECT_EQ(reports_.track(QORTrackingEvent::click, group, trackingContext(policy), std::nullopt, 5),
              ReportBatchResult::empty());
    EXPECT_TRUE(log_.anyLineContains("track skip reason=report_policy_disabled event=click"));
    EXPECT_TRUE(http_->requests().empty());

    const auto deep = reports_.track(QORTrackingEvent::deepSuccess, group, trackingContext(policy), std::nullopt, 5);
    EXPECT_EQ(deep.status, ReportBatchStatus::allSuccess);

    // The legacy road takes the policy from the decision when the report carries none.
    ReportContext legacy = reportContext(ReportEventType::click);
    // reportContext sets no policy, which leaves the decision's to be used. The click above was
    // stopped before the deduplicator saw it, so this one is no repeat and it is the policy that
    // stops it.
    legacy.strategyDecision = QORAdLoadDecision();
    legacy.strategyDecision->reportPolicy = policy;
    EXPECT_EQ(reports_.reportBatch(legacy, 5), ReportBatchResult::empty());
    EXPECT_EQ(hitPaths(), std::multiset<std::string>{"/track/deep"});
}

TEST_F(DefaultReportServiceTest, ADuplicateWithinTheWindowIsSentOnce) {
    const QORTrackingURLGroup group = bid().trackingURLGroup();
    EXPECT_EQ(reports_.track(QORTrackingEvent::close, group, trackingContext(), std::nullopt, 5).total, 1);
    // 599 seconds later is still inside the default window, so the repeat is dropped.
    clock_->advance(599);
    EXPECT_EQ(reports_.track(QORTrackingEvent::close, group, trackingContext(), std::nullopt, 5),
              ReportBatchResult::empty());
    EXPECT_TRUE(log_.anyLineContains("track skip reason=deduplicated event=close"));
    EXPECT_EQ(hitPaths().count("/track/close"), 1u);

    // The policy's window replaces the default one.
    QORReportPolicy shortWindow;
    shortWindow.dedupeWindowSeconds = 2;
    // Three seconds after the dropped repeat is past the policy's window of 2, so the event goes
    // out again and the count of hits rises to 2.
    clock_->advance(3);
    EXPECT_EQ(reports_.track(QORTrackingEvent::close, group, trackingContext(shortWindow), std::nullopt, 5).total, 1);
    EXPECT_EQ(hitPaths().count("/track/close"), 2u);
}

TEST_F(DefaultReportServiceTest, OneFailingURLOfThreeGivesAPartialSummary) {
    service_.setTrackingStatus("/track/click-fail", 500);
    const ReportBatchResult result =
        reports_.track(QORTrackingEvent::click, bid().trackingURLGroup(), trackingContext(), std::nullopt, 5);

    EXPECT_EQ(result.total, 3);
    EXPECT_EQ(result.successCount, 2);
    EXPECT_EQ(result.failedCount, 1);
    EXPECT_EQ(result.status, ReportBatchStatus::partial);
    ASSERT_EQ(result.results.size(), 3u);
    ASSERT_TRUE(result.summaryError.has_value());
    const QORError& error = *result.summaryError;
    EXPECT_EQ(error.code, QORErrorCode::reportPartiallyFailed);
    EXPECT_EQ(error.debugDescription, "partial failed event=click success=2 failed=1");
    EXPECT_EQ(error.userDescription, "上报部分失败");
    EXPECT_EQ(error.errorDomain, QORErrorDomain::metrics);
    EXPECT_EQ(error.errorLevel, QORErrorLevel::warning);
    EXPECT_EQ(error.errorStage, QORErrorStage::metrics);
    // The summary carries no status code though one URL answered 500: it speaks for the whole
    // batch, and the single outcomes are in the results.
    EXPECT_EQ(error.context, (QORErrorContext{.module = QORErrorModule::report,
                                              .operation = "track",
                                              .statusCode = std::nullopt,
                                              .requestId = "req-1",
                                              .traceId = "trace-1",
                                              .underlyingErrorDescription = std::nullopt}));
    EXPECT_TRUE(log_.anyLineContains("track summary event=click urlCount=3 dispatched=3 success=2 failed=1"));
    EXPECT_TRUE(log_.anyLineContains("track failure event=click"));
    // click-fail appears once: the failed request was sent and not repeated.
    EXPECT_EQ(hitPaths(), (std::multiset<std::string>{"/track/click", "/track/click", "/track/click-fail"}));

    // close has one URL, so a single 404 means 0 successes of 1 and the batch is allFailed, an
    // error where the partial one was a warning.
    service_.setTrackingStatus(404);
    const ReportBatchResult failed =
        reports_.track(QORTrackingEvent::close, bid().trackingURLGroup(), trackingContext(), std::nullopt, 5);
    EXPECT_EQ(failed.status, ReportBatchStatus::allFailed);
    ASSERT_TRUE(failed.summaryError.has_value());
    EXPECT_EQ(failed.summaryError->code, QORErrorCode::reportAllFailed);
    EXPECT_EQ(failed.summaryError->debugDescription, "all failed event=close");
    EXPECT_EQ(failed.summaryError->errorLevel, QORErrorLevel::error);
}

// The started form ends where the answers arrive with the summary the waited form returns; under a cancelled task
// it sends nothing and its URLs fail as cancelled sends do.
TEST_F(DefaultReportServiceTest, TheStartedFormSumsUpAsTheWaitedOneAndACancelledTaskSendsNothing) {
    service_.setTrackingStatus("/track/click-fail", 500);
    const QORTrackingURLGroup group = bid().trackingURLGroup();
    std::optional<ReportBatchResult> started;
    auto task = platform::Task<void>::runHandingOn([&](platform::TaskFinish finish) {
        reports_.startTrack(QORTrackingEvent::click, group, trackingContext(), std::nullopt, 5,
                            [&started, finish](ReportBatchResult result) {
                                // Stored before finish is called, because the test reads it as
                                // soon as the task counts as finished.
                                started = std::move(result);
                                finish();
                            });
    });
    // startTrack does not wait, so the main loop is run here until the answers are in or the limit
    // is reached.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 30));
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->status, ReportBatchStatus::partial);
    EXPECT_EQ(started->total, 3);
    EXPECT_EQ(started->successCount, 2);
    ASSERT_TRUE(started->summaryError.has_value());
    EXPECT_EQ(started->summaryError->debugDescription, "partial failed event=click success=2 failed=1");
    EXPECT_TRUE(log_.anyLineContains("track summary event=click urlCount=3 dispatched=3 success=2 failed=1"));
    EXPECT_EQ(hitPaths(), (std::multiset<std::string>{"/track/click", "/track/click", "/track/click-fail"}));

    // Empties the hits of the first half, so that none at the end means nothing was sent under the
    // cancelled task.
    service_.clear();
    const auto cancelled = platform::TaskContext::make();
    cancelled->cancel();
    std::optional<ReportBatchResult> refused;
    // Another show's click: the first one's would be a duplicate.
    ReportContext another = reportContext(ReportEventType::click);
    another.traceId = "trace-2";
    {
        const platform::CurrentTaskScope scope(cancelled);
        reports_.startReportBatch(another, 5, [&refused](ReportBatchResult result) { refused = std::move(result); });
    }
    // No loop is run in between, so the completion must have been called by now.
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, ReportBatchStatus::allFailed);
    // Each of the three URLs still gets a result of its own, so the batch counts as 3 failures and
    // not as empty.
    ASSERT_EQ(refused->results.size(), 3u);
    for (const auto& result : refused->results) {
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->code, QORErrorCode::networkUnavailable);
    }
    EXPECT_TRUE(service_.trackingHits().empty());
}

TEST_F(DefaultReportServiceTest, TheTimeLimitIsReadFromTheConfigurationAtEachCall) {
    const QORTrackingURLGroup group = bid().trackingURLGroup();
    // back() is the limit of the latest request. Each call has to use a new event: a repeat would
    // be dropped, and back() would then return the limit of an earlier call.
    const auto trackOnce = [&](QORTrackingEvent event, std::optional<double> timeout) {
        reports_.track(event, group, trackingContext(), std::nullopt, timeout);
        return http_->timeouts().back();
    };
    EXPECT_EQ(trackOnce(QORTrackingEvent::show, std::nullopt), 4.5);
    configuration_->reportTimeout = 7;
    EXPECT_EQ(trackOnce(QORTrackingEvent::close, std::nullopt), 7);
    EXPECT_EQ(trackOnce(QORTrackingEvent::playComplete, 2), 2);
    // After shutdown there is no configuration: the setting's default applies.
    configuration_.reset();
    EXPECT_EQ(trackOnce(QORTrackingEvent::playSkip, std::nullopt), QORConfiguration().reportTimeout);
    EXPECT_EQ(reports_.defaultTimeout(), QORConfiguration().reportTimeout);
}

TEST_F(DefaultReportServiceTest, MacrosComeFromTheClockWithoutAMacroContextAndFromTheReportWithOne) {
    // The clock stands at 1800000000.25 and no macro context is given, so _TS_ becomes 1800000000
    // and __MTS__ becomes 1800000000250.
    reports_.track(QORTrackingEvent::show, bid().trackingURLGroup(), trackingContext(), std::nullopt, 5);
    ReportContext legacy = reportContext(ReportEventType::show);
    legacy.traceId = "trace-2";
    legacy.macroContext.clickId = "ck-9";
    reports_.reportBatch(legacy, 5);

    // The first call waits for its answer before the second starts, so the hits stand in the order
    // of the calls.
    const auto hits = service_.trackingHits();
    ASSERT_EQ(hits.size(), 2u);
    // Without a macro context the legacy table fills the times and leaves what it does not know.
    EXPECT_EQ(hits[0].query, "ts=1800000000&ms=1800000000250&c=_CLICK_ID_&d=_DOWNX_");
    // The report's context goes through the tracking table, which removes what it does not know.
    EXPECT_EQ(hits[1].query, "ts=1700000000&ms=1700000000123&c=ck-9&d=");
    EXPECT_EQ(hits[1].time, platform::Date::fromSecondsSince1970(1800000000.25));
}

TEST_F(DefaultReportServiceTest, MissingRequiredMacrosAreWarnedAboutAndTheURLsStillSent) {
    QORReportPolicy policy;
    // The check looks at the URLs together: TS is found in the first and AUCTION in the second, so
    // the missing ones are CLICK_ID and IP, named in the policy's order.
    policy.requiredMacros = URLs{"CLICK_ID", "TS", "IP", "AUCTION"};
    QORTrackingURLGroup group;
    group.showTrackingUrls = URLs{url("show?a=[TS]"), url("show?b={AUCTION}")};
    const auto result = reports_.track(QORTrackingEvent::show, group, trackingContext(policy), std::nullopt, 5);
    // Dispatched all the same (brackets and braces are no valid URL text, so the dispatcher refuses them).
    EXPECT_EQ(result.total, 2);
    EXPECT_TRUE(log_.anyLineContains("[WARNING][module=report][op=track]"));
    EXPECT_TRUE(log_.anyLineContains("report macro warning missing=CLICK_ID,IP event=show"));

    // The group lists URLs for show alone, so loss ends at the empty list, before the macro check.
    EXPECT_EQ(reports_.track(QORTrackingEvent::loss, group, trackingContext(policy), std::nullopt, 5),
              ReportBatchResult::empty());
    EXPECT_TRUE(log_.anyLineContains("track skip reason=no_tracking_urls event=loss"));
}

TEST(QORLegacyReportCompatibilityTest, TrackingContextIdsFallBackToTheBidThenToFreshOnes) {
    ReportContext context;
    context.bid.id = "bid-7";
    context.bid.impid = "imp-7";
    // With no ids of its own, the report takes the bid's id as trace and the impid as both request
    // and placement.
    const QORTrackingContext fromBid = QORLegacyReportCompatibility::mapTrackingContext(context);
    EXPECT_EQ(fromBid.requestId, "imp-7");
    EXPECT_EQ(fromBid.traceId, "bid-7");
    EXPECT_EQ(fromBid.bidId, "bid-7");
    EXPECT_EQ(fromBid.placementId, "imp-7");
    EXPECT_EQ(fromBid.adType, "native");
    EXPECT_EQ(fromBid.reportPolicy, std::nullopt);

    // With no bid ids either, new ones are made: a request id that starts with req_ and a trace id
    // of 32 lower-case hex digits.
    const QORTrackingContext fresh = QORLegacyReportCompatibility::mapTrackingContext(ReportContext{});
    EXPECT_TRUE(fresh.requestId.starts_with("req_")) << fresh.requestId;
    EXPECT_EQ(fresh.traceId.size(), 32u);
    EXPECT_EQ(fresh.traceId.find_first_not_of("0123456789abcdef"), std::string::npos) << fresh.traceId;
    EXPECT_EQ(fresh.bidId, std::nullopt);
    EXPECT_EQ(fresh.placementId, "");

    ReportContext given = context;
    given.requestId = "r";
    given.traceId = "";
    given.bidId = "b";
    given.placementId = "p";
    given.adType = QORAdType::rewardedVideo;
    QORReportPolicy own;
    own.enableClose = false;
    given.reportPolicy = own;
    given.strategyDecision = QORAdLoadDecision();
    // Given ids win over the bid's, and the report's own policy is kept while the decision is
    // passed on beside it.
    const QORTrackingContext mapped = QORLegacyReportCompatibility::mapTrackingContext(given);
    EXPECT_EQ(mapped, (QORTrackingContext{.requestId = "r",
                                          .traceId = "",
                                          .bidId = "b",
                                          .placementId = "p",
                                          .adType = "rewardedVideo",
                                          .reportPolicy = own,
                                          .strategyDecision = given.strategyDecision}));
}

}  // namespace
}  // namespace qor
