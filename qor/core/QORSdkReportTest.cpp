// The SDK object's report core and its public report forms, against the embedded service's tracking route.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/decimal/Decimal.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/protocol_v2/QORSDKV2AdCodec.h"
#include "qor/protocol_v2/QORSDKV2EventClient.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/ReportBatchResult.h"
#include "qor/response/AdResponse.h"
#include "qor/util/DefaultCryptoService.h"
#include "testing/AdRequestFixtures.h"
#include "testing/LogCapture.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::EmbeddedSDKV2Service;
using testkit::Received;
using testkit::SdkTestHost;

// The same key goes into the SDK configuration in start() and into the crypto service that works
// out the expected price, so the two encrypted texts can be compared. Changing it in one place
// alone would break that comparison.
constexpr const char* kReportAesKey = "0123456789abcdef";

// A test brings the SDK up with start(), builds a decoded bid with bid(), reports on it, and then
// checks up to four places: the completion's batch result, the requests that reached the embedded
// service, the tracker's trace and the captured log. Reports made straight on the SDK object carry
// no context and are traced under the bid's id. Those made through QORSdkInternals take their ids
// from context().
class QORSdkReportTest : public ::testing::Test {
protected:
    // The tracker and the recorder are process-wide objects that outlive the fixture, so tracing
    // switched on by one test would otherwise still be on in the next.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    // Initialization answers through a callback, so this waits for one result before a test goes
    // on to report. Tests that need the event client pass true, which swaps in the host's V2
    // configuration; the key is set on either one.
    void start(bool sdkV2 = false) {
        QORConfiguration configuration = sdkV2 ? host.sdkV2Configuration() : host.configuration();
        configuration.aesKey = kReportAesKey;
        Received<Result<void>> started;
        host.sdk->initialize(configuration, started.callback());
        ASSERT_TRUE(started.waitFor(1));
        ASSERT_TRUE(started.first().has_value());
    }

    // A bid whose tracking URLs point at the embedded service; `extra` adds JSON members.
    Bid bid(const std::string& id, std::optional<std::string> impid, const std::string& extra = "") {
        // The tracking URLs are built from the running service's base URL, so a fired report comes
        // back as a hit whose path and query can be read.
        const std::string t = host.service.trackingBaseUrl();
        std::string json = R"({"id":")" + id + R"(",)";
        // With no impid the member is left out of the JSON altogether, rather than sent as an
        // empty string. The tests of bids without a placement rely on this.
        if (impid) json += R"("impid":")" + *impid + R"(",)";
        // Each report type has its own path, so a hit's path tells which list was fired. The
        // macros stand in the query, where a replaced value, an emptied one and an untouched one
        // can be told apart. `extra` lands just before the closing brace, so text passed there has
        // to begin with a comma.
        json += R"("price":150,"showMurls":[")" + t +
                R"(/show?p=_AUCTION_PRICE_AES_"],)"
                R"("clickMurls":[")" +
                t +
                R"(/click?x=_DOWNX_&y=_DOWNY_&ux=_DP_UP_X_&uy=_DP_UP_Y_)"
                R"(&ax=_ABDOWNX_&ay=_ABDOWNY_&cx=_C_UP_X_)"
                R"(&cy=_C_UP_Y_&sx=_SLOTX_&sy=_SLOTY_&d=_DUR_&p=_AUCTION_PRICE_AES_"],)"
                R"("deeplinkSucc":[")" +
                t + R"(/dl?ok=1"],"deeplinkFail":[")" + t +
                R"(/dl?ok=0"],)"
                R"("videoStartMurls":[")" +
                t + R"(/vs"],"videoEndMurls":[")" + t +
                R"(/ve"],)"
                R"("winUrls":[")" +
                t +
                R"(/win?p=_AUCTION_PRICE_AES_"],)"
                R"("tracking":[{"event":"download","urls":[")" +
                t + R"(/dl-start"]}])" + extra + "}";
        // The bid is wrapped as the single bid of a single seat and sent through the response
        // decoder, so the tests work on a bid decoded from JSON and not one filled in by hand.
        // That is also why the return line can take index 0 twice.
        const std::string body = R"({"id":"r","seatbid":[{"bid":[)" + json + "]}]}";
        auto response = AdResponse::decode(platform::Bytes(body.begin(), body.end()));
        EXPECT_TRUE(response) << body;
        return response->seatbid->at(0).bid->at(0);
    }

    // The ids here differ on purpose from those bid() produces: a report that shows "ms-ctx" or
    // "req_ctx" took them from the context, while "imp-1" would have come from the bid.
    static QORAdReportContext context(const std::string& traceId, QORAdType adType = QORAdType::banner) {
        QORRequestContext request{.module = QORErrorModule::sdk,
                                  .operation = "loadBannerAd",
                                  .traceId = traceId,
                                  .requestId = "req_ctx",
                                  .startTime = platform::Date::now()};
        return QORAdReportContext(request, "ms-ctx", adType, "bid-ctx", "imp-ctx");
    }

    std::vector<EmbeddedAdService::TrackingHit> waitForHits(std::size_t n) {
        // The main loop has to be run for reports to make progress while waiting. The outcome of
        // the wait is not returned: after a timeout the caller gets the shorter list, and its own
        // comparison fails. The list is everything received so far, not just the newest n.
        platform::MainLoop::shared().runUntil([&] { return host.service.trackingHits().size() >= n; }, 20);
        return host.service.trackingHits();
    }

    // Gives a copy of the first match, so the result stays valid after the snapshot is gone. An
    // unknown id gives nullopt.
    std::optional<QORAdTraceSnapshot> trace(const std::string& traceId) {
        for (const auto& t : QORAdTracker::shared().snapshot(200).recentTraces) {
            if (t.traceId == traceId) return t;
        }
        return std::nullopt;
    }

    // Declared before the host, so it is built first and destroyed last, and it spans the whole
    // life of the SDK object.
    testkit::LogCapture logs;
    SdkTestHost host;
};

// ---- early exits --------------------------------------------------------------------------------------------

TEST_F(QORSdkReportTest, BeforeStartUpEveryReportEndsAtOnceAsEmptyYetIsTraced) {
    // Tracing is switched on by hand because start() is not called here; the report below runs on
    // an SDK object that was never initialized.
    QORAdTracker::shared().configure(true);
    Received<ReportBatchResult> received;
    host.sdk->reportExposure(bid("b-early", "imp-1"), received.callback());
    // The count is checked without waiting, so the completion has to run inside the report call
    // itself.
    ASSERT_EQ(received.count(), 1u);
    ReportBatchResult result = received.first();
    EXPECT_EQ(result.status, ReportBatchStatus::empty);
    EXPECT_EQ(result.total, 0);
    EXPECT_TRUE(result.results.empty());
    ASSERT_TRUE(result.summaryError);
    EXPECT_EQ(result.summaryError->debugDescription, "sdk not initialized");
    EXPECT_EQ(result.summaryError->context.operation, "report");
    EXPECT_TRUE(logs.anyLineContains("legacy_uncontrolled report event=SHOW"));
    EXPECT_TRUE(logs.anyLineContains("report called before initialize event=show"));
    // A report without a context is traced under the bid's own id, with the impid as request id
    // and native as the ad type.
    const auto traced = trace("b-early");
    ASSERT_TRUE(traced);
    EXPECT_EQ(traced->requestId, "imp-1");
    EXPECT_EQ(traced->adType, QORAdType::native);
    ASSERT_EQ(traced->events.size(), 1u);
    EXPECT_EQ(traced->events[0].stage, QORAdTraceStage::exposure);
    EXPECT_EQ(traced->events[0].detail, "report event=show");

    // After a failed initialization, the next report gives that failure's message in place of "sdk
    // not initialized". An empty appVersion is enough to cause it, and again the completion
    // arrives at once.
    QORConfiguration invalid = host.configuration();
    invalid.appVersion = "";
    host.sdk->initialize(invalid);
    Received<ReportBatchResult> afterFailure;
    host.sdk->reportClose(bid("b-early", "imp-1"), afterFailure.callback());
    ASSERT_EQ(afterFailure.count(), 1u);
    EXPECT_EQ(afterFailure.first().summaryError->debugDescription, "appVersion is empty");
}

// The same bid without an impid is reported twice. The exposure is refused inside the call with
// allFailed, while the click is sent to the bid's one click URL and ends as 1/1.
TEST_F(QORSdkReportTest, OnlyAnExposureNeedsAPlacementIdentity) {
    start();
    Received<ReportBatchResult> show;
    host.sdk->reportExposure(bid("b-anon", std::nullopt), show.callback());
    ASSERT_EQ(show.count(), 1u);
    EXPECT_EQ(show.first().status, ReportBatchStatus::allFailed);
    EXPECT_EQ(show.first().summaryError->debugDescription, "bid.impid is empty");
    EXPECT_TRUE(logs.anyLineContains("][ERROR][module=sdk][op=report]"));

    Received<ReportBatchResult> click;
    host.sdk->reportClick(bid("b-anon", std::nullopt), std::nullopt, click.callback());
    ASSERT_TRUE(click.waitFor(1));
    EXPECT_EQ(click.first().status, ReportBatchStatus::allSuccess);
    EXPECT_EQ(click.first().total, 1);
    EXPECT_TRUE(logs.anyLineContains("report event=click success=1/1 status=allSuccess"));
}

// ---- what a dispatched report carries -------------------------------------------------------------------------

TEST_F(QORSdkReportTest, AClickCarriesItsPointTowardZeroAndAnExposureTheBidsEncryptedPrice) {
    start();
    // One bid serves all three reports. Each completion is awaited before the next report starts,
    // which fixes the order of the hits as show, click, click and lets the checks below use
    // indexes.
    const Bid b = bid("b-1", "imp-1");
    Received<ReportBatchResult> show;
    QORSdkInternals::reportExposure(*host.sdk, b, context("trace-show"), show.callback());
    ASSERT_TRUE(show.waitFor(1));
    Received<ReportBatchResult> click;
    // The values tell truncation from other conversions: 12.9 becomes 12 where rounding gives 13,
    // and -3.7 becomes -3 where rounding or flooring gives -4.
    QORSdkInternals::reportClick(*host.sdk, b, context("trace-click"), platform::ui::Point{12.9, -3.7},
                                 click.callback());
    ASSERT_TRUE(click.waitFor(1));
    Received<ReportBatchResult> odd;
    // Only x is not a number. The valid y of 4 must be dropped with it, so a half-known point is
    // never sent.
    QORSdkInternals::reportClick(*host.sdk, b, context("trace-odd"), platform::ui::Point{std::nan(""), 4},
                                 odd.callback());
    ASSERT_TRUE(odd.waitFor(1));

    const auto hits = waitForHits(3);
    ASSERT_EQ(hits.size(), 3u);
    // The expected text is made from the bid's price of 150 with the configured key. Comparing it
    // for equality needs encryption to give the same text for the same input.
    const std::string price =
        *DefaultCryptoService(kReportAesKey).encryptAuctionPrice(platform::Decimal::fromInt64(150));
    EXPECT_EQ(hits[0].path, "/track/show");
    EXPECT_EQ(hits[0].query, "p=" + price);
    EXPECT_EQ(hits[1].path, "/track/click");
    // No price on a click; the point in every position pair, with a duration of 0.
    EXPECT_EQ(hits[1].query, "x=12&y=-3&ux=12&uy=-3&ax=12&ay=-3&cx=12&cy=-3&sx=12&sy=-3&d=0&p=_AUCTION_PRICE_AES_");
    // A point with a coordinate that is not finite gives no position and no duration.
    EXPECT_EQ(hits[2].query, "x=&y=&ux=&uy=&ax=&ay=&cx=&cy=&sx=&sy=&d=&p=_AUCTION_PRICE_AES_");
}

TEST_F(QORSdkReportTest, TheEventClientGetsTheReportBeforeTheReportServiceAndWithTheContextsIds) {
    // The manual clock is put in place before start-up, so the event client runs on it from the
    // beginning and its queue is still there to be read after the report completes.
    platform::ScopedClock clock(std::make_shared<platform::ManualClock>());
    start(true);
    auto eventClient = QORSdkInternals::sdkV2EventClient(*host.sdk);
    ASSERT_TRUE(eventClient);
    (void)eventClient->takeBatch();  // whatever start-up queued

    Received<ReportBatchResult> show;
    QORSdkInternals::reportExposure(*host.sdk, bid("b-v2", "imp-1"), context("trace-v2", QORAdType::banner),
                                    show.callback());
    ASSERT_TRUE(show.waitFor(1));
    // The completion follows the report service's batch; the event was queued before it.
    const auto pending = eventClient->takeBatch();
    // Exactly one event is queued for the exposure. Its placement is the context's "ms-ctx",
    // although the bid itself carries "imp-1".
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].traceId, "trace-v2");
    EXPECT_EQ(pending[0].requestId, "req_ctx");
    EXPECT_EQ(pending[0].placementId, "ms-ctx");
    EXPECT_EQ(pending[0].adFormat, QORSDKV2AdCodec::adFormatCode(QORAdType::banner));

    // A legacy report of a bid without impression id has no placement: the event client drops it, the report
    // service still fires.
    Received<ReportBatchResult> legacy;
    host.sdk->reportClick(bid("b-legacy", std::nullopt), std::nullopt, legacy.callback());
    ASSERT_TRUE(legacy.waitFor(1));
    EXPECT_EQ(legacy.first().total, 1);
    // The queue was emptied by takeBatch above, so a count of 0 means the click added nothing.
    EXPECT_EQ(eventClient->pendingCount(), 0u);
}

// A load's stage events: requestDown on the load's own stage bid (its request id, its placement), then the
// outcome's on the best bid's ids, or on the load's own bid when the answer has none.
TEST_F(QORSdkReportTest, ALoadsStageEventsCarryItsOwnBidThenTheBestBids) {
    struct Row {
        const char* name;
        EmbeddedSDKV2Service::AdsFixture answer;
        std::vector<std::string> events;
        bool bestBid;  // the outcome's events carry the best bid's ids
    };
    // The two answers share their first two events and part at the outcome: a fill adds two
    // events, a no-fill adds one. The order within a row matters, since the names are compared as
    // a sequence.
    const std::vector<Row> rows = {
        {"fill", EmbeddedSDKV2Service::AdsFixture::fill, {"REQDOWN", "REQUPPER", "FILL", "FILL_COUNT"}, true},
        {"noFill", EmbeddedSDKV2Service::AdsFixture::noFill, {"REQDOWN", "REQUPPER", "FILTER_FILL"}, false},
    };
    // The event client's flush waits on this clock, so the events stay queued to be read.
    platform::ScopedClock clock(std::make_shared<platform::ManualClock>());
    start(true);
    auto eventClient = QORSdkInternals::sdkV2EventClient(*host.sdk);
    ASSERT_TRUE(eventClient);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (void)eventClient->takeBatch();
        // The current settings are read, changed in one field and written back, so the rest of the
        // service's set-up stays the same for both rows.
        EmbeddedSDKV2Service::Settings settings = host.service.sdkV2().settings();
        settings.ads = row.answer;
        host.service.sdkV2().setSettings(settings);
        const AdLoadRequest request = testkit::nativeLoadRequest();
        // Each row gets its own context. Its request id is what the load's own stage bid uses as
        // bid id and ad id, which the checks in the else branch below depend on.
        const QORRequestContext context = QORRequestContext::make(QORErrorModule::ad, "loadAd");
        Received<Result<AdResponse>> loaded;
        ASSERT_TRUE(QORSdkInternals::loadAd(*host.sdk, request, context, loaded.callback()));
        ASSERT_TRUE(loaded.waitFor(1));
        // A no-fill is still a successful load: it gives a response in which no best bid is found,
        // not an error.
        ASSERT_TRUE(loaded.first().has_value()) << loaded.first().error().debugDescription;
        // The load's callback does not promise that all stage events are queued by then, so the
        // loop runs until the expected number is there.
        ASSERT_TRUE(platform::MainLoop::shared().runUntil(
            [&] { return eventClient->pendingCount() >= row.events.size(); }, 20));
        const auto pending = eventClient->takeBatch();
        std::vector<std::string> names;
        for (const auto& event : pending) names.push_back(event.attributes.at("legacy_event_type"));
        ASSERT_EQ(names, row.events);
        const Result<AdResponse> outcome = loaded.first();
        // The response is held in a local while the pointer to its best bid is in use. A null
        // pointer is the expected result for the noFill row.
        const Bid* best = QORSdkInternals::bestBid(*outcome);
        ASSERT_EQ(best != nullptr, row.bestBid);
        for (std::size_t i = 0; i < pending.size(); ++i) {
            EXPECT_EQ(pending[i].requestId, context.requestId);
            EXPECT_EQ(pending[i].placementId, request.mediaSiteId);
            // With a fill, event 0 (REQDOWN) carries the request id and events 1 to 3 carry the
            // best bid's ids. With a no-fill, all three events take the else branch and have an
            // empty auction id.
            if (i > 0 && best != nullptr) {
                EXPECT_EQ(pending[i].auctionId, best->auctionId.value_or(""));
                // The bid's general id stands in when bidId is absent, and likewise for adid
                // below. A missing auction id is expected as an empty string.
                EXPECT_EQ(pending[i].bidId, best->bidId ? *best->bidId : best->id.value_or(""));
                EXPECT_EQ(pending[i].adId, best->adid ? *best->adid : best->id.value_or(""));
            } else {
                EXPECT_EQ(pending[i].auctionId, "");
                EXPECT_EQ(pending[i].bidId, context.requestId);
                EXPECT_EQ(pending[i].adId, context.requestId);
            }
        }
    }
}

TEST_F(QORSdkReportTest, WinAndLossCarryTheirValuesAndDeepLinksPickTheirLists) {
    start();
    const Bid b = bid("b-w", "imp-1");
    Received<ReportBatchResult> done;
    // The three reports share one receiver and are sent without waiting in between, so the wait is
    // for three completions and the targets are sorted before they are compared.
    host.sdk->reportWin(b, std::nullopt, done.callback());
    // The flag picks the list: false fires deeplinkFail, seen as ok=0, and true fires
    // deeplinkSucc, seen as ok=1.
    host.sdk->reportDeeplinkResult(b, false, done.callback());
    host.sdk->reportDeeplinkResult(bid("b-w2", "imp-1"), true, done.callback());
    ASSERT_TRUE(done.waitFor(3));
    std::vector<std::string> targets;
    for (const auto& hit : waitForHits(3)) targets.push_back(hit.path + "?" + hit.query);
    std::sort(targets.begin(), targets.end());
    // A win without a price leaves the price macro as it is: only exposures fall back to the bid's price.
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/track/dl?ok=0", "/track/dl?ok=1", "/track/win?p=_AUCTION_PRICE_AES_"}));
}

TEST_F(QORSdkReportTest, VideoEventsMapToTheirReportAndTrackingEvents) {
    struct Row {
        QORVideoEvent video;
        ReportEventType report;
        QORTrackingEvent tracking;
    };
    const std::vector<Row> rows = {
        {QORVideoEvent::start, ReportEventType::videoStart, QORTrackingEvent::playStart},
        {QORVideoEvent::firstQuartile, ReportEventType::videoFirstQuartile, QORTrackingEvent::videoFirstQuartile},
        {QORVideoEvent::midpoint, ReportEventType::videoMidpoint, QORTrackingEvent::videoMidpoint},
        {QORVideoEvent::thirdQuartile, ReportEventType::videoThirdQuartile, QORTrackingEvent::videoThirdQuartile},
        {QORVideoEvent::end, ReportEventType::videoEnd, QORTrackingEvent::playComplete},
        {QORVideoEvent::skip, ReportEventType::videoSkip, QORTrackingEvent::playSkip},
        {QORVideoEvent::error, ReportEventType::videoError, QORTrackingEvent::videoError},
        {QORVideoEvent::mute, ReportEventType::videoMute, QORTrackingEvent::videoMute},
        {QORVideoEvent::unmute, ReportEventType::videoUnmute, QORTrackingEvent::videoUnmute},
        {QORVideoEvent::pause, ReportEventType::videoPause, QORTrackingEvent::videoPause},
        {QORVideoEvent::resume, ReportEventType::videoResume, QORTrackingEvent::videoResume},
    };
    // Keeps the table complete: a video event added to the enum fails here until it has a row.
    ASSERT_EQ(rows.size(), allCases<QORVideoEvent>().size());
    for (const Row& row : rows) {
        EXPECT_EQ(reportEventType(row.video), row.report) << toString(row.video);
        // The tracking event is reached in two steps, from video event to report type and from
        // there to the report type's table row, so a wrong entry in either step shows up.
        EXPECT_EQ(enumRow(row.report).trackingEvent, row.tracking) << toString(row.video);
    }

    start();
    QORAdTracker::shared().configure(true);
    // The collector is shared by the whole process, so it is cleared to make the count at the end
    // come from this test's reports alone.
    QORMetricsCollector::shared().reset();
    Received<ReportBatchResult> done;
    host.sdk->reportVideoEvent(bid("b-v", "imp-1"), QORVideoEvent::end, done.callback());
    host.sdk->reportVideoEvent(bid("b-v2", "imp-1"), QORVideoEvent::start, done.callback());
    ASSERT_TRUE(done.waitFor(2));
    std::vector<std::string> paths;
    for (const auto& hit : waitForHits(2)) paths.push_back(hit.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/track/ve", "/track/vs"}));
    EXPECT_EQ(trace("b-v")->adType, QORAdType::video);
    EXPECT_EQ(trace("b-v")->events.at(0).stage, QORAdTraceStage::videoEnd);
    // Two video reports were made, but just the end event counts as a completed video, so the
    // value is 1 and not 2.
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::videoCompleted), 1);
}

TEST_F(QORSdkReportTest, FormsWithoutContextTakeTheirOwnAdTypeAndTracingOffCountsNothing) {
    start();
    QORAdTracker::shared().configure(true);
    // None of these three calls passes a completion, and the traces are read straight after them,
    // so a trace must be recorded during the report call.
    host.sdk->reportSplashSkip(bid("b-splash", "imp-1"));
    host.sdk->reportRewardEarned(bid("b-reward", "imp-1"));
    host.sdk->reportClose(bid("b-close", "imp-1"));
    EXPECT_EQ(trace("b-splash")->adType, QORAdType::splash);
    EXPECT_EQ(trace("b-reward")->adType, QORAdType::rewardedVideo);
    EXPECT_EQ(trace("b-close")->adType, QORAdType::native);
    // An earned reward is traced under the same stage as the end of a video.
    EXPECT_EQ(trace("b-reward")->events.at(0).stage, QORAdTraceStage::videoEnd);

    // Tracing goes off before the counters are cleared, so the zeros below can be put down to the
    // two reports that follow. Those reports still run; they are just not counted.
    QORAdTracker::shared().configure(false);
    QORMetricsCollector::shared().reset();
    host.sdk->reportExposure(bid("b-off", "imp-1"));
    host.sdk->reportClick(bid("b-off", "imp-1"), std::nullopt);
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::show), 0);
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::click), 0);
}

TEST_F(QORSdkReportTest, ActionTrackingReportsDownloadsAndIgnoresRewards) {
    start();
    // The reward event is logged and dropped. The single download hit further down also shows that
    // it sent no request.
    QORSdkInternals::reportActionTrackingEvent(*host.sdk, bid("b-a", "imp-1"), context("trace-reward"),
                                               QORTrackingEvent::reward);
    EXPECT_TRUE(logs.anyLineContains("ignore unsupported action tracking event=reward"));
    // The download URL comes from the bid's "tracking" list, matched by event name, and not from
    // one of the named URL lists.
    QORSdkInternals::reportActionTrackingEvent(*host.sdk, bid("b-a", "imp-1"), context("trace-dl"),
                                               QORTrackingEvent::download);
    const auto hits = waitForHits(1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, "/track/dl-start");
    // The service can see the request before the SDK has finished the batch and logged it, so the
    // log line needs a wait of its own.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return logs.anyLineContains("report event=download success=1/1"); }));
    // Reports made with a context do not write the log line that marks a report made without one.
    EXPECT_FALSE(logs.anyLineContains("legacy_uncontrolled"));
}

TEST_F(QORSdkReportTest, AnEventBridgeHandsItsShownAdsEventsToTheSdkObject) {
    start();
    // The bridge works on display models, so the bid is mapped first. The URLs reached below show
    // that the model still leads to the bid's tracking lists.
    const QORAdDisplayModel model = QORDisplayModelMapper::map(bid("b-bridge", "imp-1"), std::nullopt);
    QORAdEventBridge bridge(host.sdk, QORRequestContext::make(QORErrorModule::sdk, "showNativeAd"));
    EXPECT_TRUE(bridge.onDisplay(model));
    // A return of true tells that the bridge handed the event on; whether it was sent is seen from
    // the hits.
    EXPECT_TRUE(bridge.onClick(model, platform::ui::Point{3.5, 7.2}));
    // The SDK object reports video events and action tracking too.
    EXPECT_TRUE(bridge.reportVideoEvent(model, QORVideoEvent::start));
    EXPECT_TRUE(bridge.onActionTrackingEvent(model, QORTrackingEvent::download));
    std::vector<std::string> targets;
    // Four events were handed over without waiting, so their hits may arrive in any order and the
    // paths are sorted first. Queries are left out because this test is about which reports fire.
    for (const auto& hit : waitForHits(4)) targets.push_back(hit.path);
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/track/click", "/track/dl-start", "/track/show", "/track/vs"}));
    // The bridge was given a request context, and its reports must go out with it instead of
    // through the forms without context.
    EXPECT_FALSE(logs.anyLineContains("legacy_uncontrolled"));
}

}  // namespace
}  // namespace qor
