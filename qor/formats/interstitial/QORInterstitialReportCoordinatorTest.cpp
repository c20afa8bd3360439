// The report coordinator over a recording reporter and delegate, with the session and bridge behind it.
#include "qor/formats/interstitial/QORInterstitialReportCoordinator.h"

#include <gtest/gtest.h>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModelMapper.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"
#include "testing/RecordingAdReporter.h"

namespace qor {
namespace {

// Feeds player, lifecycle and close events by hand into a coordinator with its real session and
// bridge behind it, then reads what came out. Two ordered lists carry the results: the reporter's
// lines are the reports that would be sent, the delegate's calls are what the host app hears, and
// the two often differ on purpose. A third list keeps the play or stop answers given to the
// content view. Video tests must bind, then make the player ready, then start it, because a start
// before ready is refused. The tracker, recorder and metrics are shared by the whole process, so
// the fixture switches the first two off again after each test.
class RecordingInterstitialDelegate final : public QORInterstitialAdDelegate {
public:
    // Callbacks append in the order they arrive, so comparing the whole vector checks order and
    // number and also that nothing else was called.
    std::vector<std::string> calls;
    void interstitialAdDidShow(const QORInterstitialDisplayModel&) override { calls.push_back("show"); }
    void interstitialAdDidExpose(const QORInterstitialDisplayModel&) override { calls.push_back("expose"); }
    void interstitialAdDidClick(const QORInterstitialDisplayModel&, std::optional<platform::ui::Point>) override {
        calls.push_back("click");
    }
    void interstitialAdDidClose(const QORInterstitialDisplayModel&) override { calls.push_back("close"); }
    // The reason becomes part of the entry, for example "finish failed". No expected list below
    // holds a finish entry, so a user close that also sent a finish to the delegate would fail the
    // comparisons made after it.
    void interstitialAdDidFinish(const QORInterstitialDisplayModel&, QORInterstitialFinishReason reason) override {
        calls.push_back("finish " + std::string(toString(reason)));
    }
    void interstitialAdDidVideoStart(const QORInterstitialDisplayModel&) override { calls.push_back("videoStart"); }
    void interstitialAdDidVideoComplete(const QORInterstitialDisplayModel&) override { calls.push_back("videoEnd"); }
    void interstitialAdDidVideoSkip(const QORInterstitialDisplayModel&) override { calls.push_back("videoSkip"); }
    void interstitialAdDidFailAction(const QORInterstitialDisplayModel&, const QORError&) override {
        calls.push_back("actionFailed");
    }
    void interstitialAdDidFailPlayback(const QORInterstitialDisplayModel&, const QORError& error) override {
        calls.push_back("playbackFailed " + std::string(toString(error.code)));
    }
};

// Builds the model through the real mapper instead of by hand, so the coordinator gets what a load
// would give it. `videoEvents` has three states: left out, the model carries no strategy decision
// at all; true or false, it carries one whose report policy says so.
QORInterstitialDisplayModel interstitialModel(const std::string& id, bool video,
                                              std::optional<bool> videoEvents = std::nullopt) {
    // The picture is there for video bids too. It does not turn them into image ads, since a bid
    // with a usable video address maps to a video interstitial whatever pictures it has.
    Bid bid = Bid::make({.id = id, .images = std::vector<std::string>{"https://c/1.jpg"}});
    if (video) {
        VideoAsset asset;
        asset.url = "https://c/v.mp4";
        asset.duration = 20;
        bid.video = asset;
    }
    std::optional<QORAdLoadDecision> decision;
    if (videoEvents) {
        decision = QORAdLoadDecision{};
        decision->reportPolicy.enableVideoEvents = videoEvents;
    }
    // The mapper answers with an optional and rejects a bid without picture or video; the picture
    // above means there is a model to dereference. Autoplay is on because the tests of
    // `shouldResumeVideo` and of the playback answers depend on it.
    return *QORInterstitialDisplayModelMapper::map(bid, "r", "t", 5,
                                                   QORVideoPlaybackConfig{.autoplayEnabled = true,
                                                                          .initialMuted = true,
                                                                          .resumeWhenVisible = false,
                                                                          .autoplayRequiresExposure = true},
                                                   decision);
}

class QORInterstitialReportCoordinatorTest : public ::testing::Test {
protected:
    // Tests that switch tracing or recording on would otherwise leave it on for the tests that run
    // after them in the same process, where an extra video end would then be counted.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    // Declared first, so it exists before the contexts, bridge and coordinator below are built and
    // goes only after them.
    testkit::ManualClockAt clock;
    std::shared_ptr<testkit::RecordingVideoReporter> reporter = std::make_shared<testkit::RecordingVideoReporter>();
    // The fixture keeps its own pointer so that a test can read the calls, and the last test drops
    // it to see how the bridge answers without a listener.
    std::shared_ptr<RecordingInterstitialDelegate> delegate = std::make_shared<RecordingInterstitialDelegate>();
    std::shared_ptr<QORInterstitialEventBridge> bridge = std::make_shared<QORInterstitialEventBridge>(
        reporter, QORRequestContext::make(QORErrorModule::sdk, "showInterstitialAd"), delegate);
    // Nothing here watches a real view: `autoStart` is off and the tests attach null views, so an
    // exposure happens only when a test calls `onDisplay` itself. The throttle of 0.5 is what the
    // clock steps between clicks have to get past.
    QORInterstitialReportCoordinator coordinator{bridge,
                                                 QORExposureConfig{.visibleRatioThreshold = 0.5,
                                                                   .minimumVisibleDuration = 1,
                                                                   .checkInterval = 0.2,
                                                                   .minimumAlpha = 0.1,
                                                                   .autoStart = false},
                                                 std::make_shared<QOREventDeduplicator>(),
                                                 std::make_shared<QORActionThrottle>(0.5),
                                                 QORRequestContext::make(QORErrorModule::sdk, "interstitialAdView")};
    QORInterstitialDisplayModel video = interstitialModel("v", true);
    // Each answer given to the playback action, oldest first; true means play.
    std::vector<bool> playback;

    // The views are null because only the playback action matters to these tests. Binding again in
    // the same test starts a new display, while `playback` and the recorders keep their earlier
    // entries.
    void bindVideo(const QORInterstitialDisplayModel& model) {
        coordinator.onBind(model);
        coordinator.attach(nullptr, nullptr, [this](bool active) { playback.push_back(active); });
    }
};

TEST_F(QORInterstitialReportCoordinatorTest, NothingPassesBeforeABindButThePlaybackActionIsKept) {
    // Attached with no model bound, to show further down that the action is held and used even so.
    coordinator.attach(nullptr, nullptr, [this](bool active) { playback.push_back(active); });
    EXPECT_FALSE(coordinator.onDisplay(video.displayModel));
    EXPECT_FALSE(coordinator.onClick(video.displayModel, std::nullopt));
    EXPECT_FALSE(coordinator.onClose(video.displayModel));
    EXPECT_FALSE(coordinator.onUserClose());
    EXPECT_FALSE(coordinator.onAutoClose());
    EXPECT_FALSE(coordinator.onDismissed());
    EXPECT_FALSE(coordinator.attachOpenMeasurement(nullptr));
    // With no bind there is neither a playback machine to accept the start nor a session to mark
    // as shown, so both calls must pass without a report or a delegate call.
    coordinator.onVideoStart();
    coordinator.onShown();
    EXPECT_TRUE(reporter->lines.empty());
    EXPECT_TRUE(delegate->calls.empty());
    coordinator.onLifecycleActiveChanged(true);
    EXPECT_EQ(playback, (std::vector<bool>{false})) << "active, but not meant to play";
}

TEST_F(QORInterstitialReportCoordinatorTest, ShowExposureAndTheFirstClickReachTheDelegateOnce) {
    const QORInterstitialDisplayModel image = interstitialModel("i", false);
    coordinator.onBind(image);
    EXPECT_FALSE(coordinator.videoPlaybackSession());
    coordinator.onShown();
    // The second call must leave no trace: the session lets "show" through once per display.
    coordinator.onShown();
    EXPECT_TRUE(coordinator.onDisplay(image.displayModel));
    EXPECT_FALSE(coordinator.onDisplay(image.displayModel));
    EXPECT_TRUE(coordinator.onClick(image.displayModel, platform::ui::Point{3, 4}));
    // Moves past the throttle's window, so the second click is accepted as a click of its own and
    // not dropped as a double tap.
    clock.advanceMillis(1000);
    EXPECT_TRUE(coordinator.onClick(image.displayModel, std::nullopt));
    // Both clicks are reported, but the delegate hears one, because `hearsClick` asks the session
    // and `markClicked` answers true only the first time. The second click has no point and is
    // still taken.
    EXPECT_EQ(reporter->lines, (std::vector<std::string>{"exposure i interstitial", "click i interstitial (3, 4)",
                                                         "click i interstitial nopoint"}));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"show", "expose", "click"}));
    EXPECT_TRUE(coordinator.onAutoClose());
    // Time moves on before the user close, so its refusal rests on the display having ended and
    // not on two closes falling in the same instant. The first reason, autoClosed, stays.
    clock.advanceMillis(1000);
    EXPECT_FALSE(coordinator.onUserClose()) << "the display already ended";
    EXPECT_EQ(coordinator.session()->finishReason(), QORInterstitialFinishReason::autoClosed);
}

TEST_F(QORInterstitialReportCoordinatorTest, VideoMilestonesAreReportedOnceAndTheCloseSkipsARunningVideo) {
    bindVideo(video);
    ASSERT_TRUE(coordinator.videoPlaybackSession());
    const std::string sessionId = coordinator.videoPlaybackSession()->session().sessionId;
    EXPECT_EQ(sessionId, platform::text::uppercased(sessionId)) << "the playback session id is upper case";
    EXPECT_EQ(coordinator.videoPlaybackSession()->session().state, QORVideoPlaybackState::prepared);

    // The machine is still in prepared, so this start is dropped and not kept for later; the start
    // after `onVideoReady` is the one that counts.
    coordinator.onVideoStart();
    EXPECT_TRUE(reporter->lines.empty()) << "start before ready is refused";
    coordinator.onVideoReady();
    coordinator.onVideoStart();
    // Pausing and starting again adds neither a pause nor a second start to the lines below: the
    // start is reported once per playback machine.
    coordinator.onVideoPaused();
    coordinator.onVideoStart();
    EXPECT_TRUE(coordinator.shouldResumeVideo()) << "autoplay on";
    coordinator.onVideoTrackingEvent(QORVideoEvent::firstQuartile);
    // Start has its own path through `onVideoStart`, so the same event arriving as a tracking
    // event must be ignored, or the report would go out twice.
    coordinator.onVideoTrackingEvent(QORVideoEvent::start);

    // The video is still running, so this one call gives two reports, skip and then close, and two
    // delegate calls in the same order.
    EXPECT_TRUE(coordinator.onUserClose());
    EXPECT_FALSE(coordinator.onUserClose());
    // A completion arriving late from the player finds the video already skipped, so no end report
    // may follow the skip.
    coordinator.onVideoCompleted();
    EXPECT_FALSE(coordinator.onAutoClose());
    EXPECT_EQ(coordinator.session()->finishReason(), QORInterstitialFinishReason::closedByUser);
    EXPECT_FALSE(coordinator.shouldResumeVideo());
    EXPECT_EQ(playback.back(), false);

    EXPECT_EQ(reporter->lines,
              (std::vector<std::string>{"video v interstitial start", "video v interstitial firstQuartile",
                                        "video v interstitial skip", "close v interstitial"}));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"videoStart", "videoSkip", "close"}));
}

TEST_F(QORInterstitialReportCoordinatorTest, ACloseBeforeTheVideoStartedSkipsNothing) {
    bindVideo(video);
    // Ready but never started: there is no running video to skip, so only the close is reported.
    coordinator.onVideoReady();
    EXPECT_TRUE(coordinator.onUserClose());
    EXPECT_EQ(reporter->lines, (std::vector<std::string>{"close v interstitial"}));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"close"}));
}

TEST_F(QORInterstitialReportCoordinatorTest, WithVideoEventsOffTheDelegateStillHearsThem) {
    // The decision's policy has video events off. Start, midpoint and end then leave the
    // reporter's lines empty, yet the delegate still hears the start and the end.
    const QORInterstitialDisplayModel quiet = interstitialModel("q", true, false);
    bindVideo(quiet);
    coordinator.onVideoReady();
    coordinator.onVideoStart();
    coordinator.onVideoTrackingEvent(QORVideoEvent::midpoint);
    coordinator.onVideoCompleted();
    // This calls the bridge-facing overload directly. It answers true although nothing is
    // reported, and the delegate's list keeps its single "videoEnd".
    EXPECT_TRUE(coordinator.onVideoEnd(*quiet.videoData)) << "handled without a report";
    EXPECT_TRUE(reporter->lines.empty());
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"videoStart", "videoEnd"}));
}

TEST_F(QORInterstitialReportCoordinatorTest, APlaybackFailureIsToldAndLoggedOnlyBeforeCompletion) {
    testkit::LogCapture log;
    bindVideo(video);
    coordinator.onVideoReady();
    coordinator.onVideoStart();
    coordinator.onVideoFailed(QORError(QORErrorCode::unknown, {}));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"videoStart", "playbackFailed unknown"}));
    EXPECT_TRUE(log.anyLineContains("interstitial video failed bid=v code=unknown"));

    // Another bid id keeps the two halves apart in the log, which is captured for the whole test.
    // Binding also brings a new playback machine, so the failure above does not block this video.
    const QORInterstitialDisplayModel other = interstitialModel("w", true);
    bindVideo(other);
    coordinator.onVideoReady();
    coordinator.onVideoStart();
    coordinator.onVideoCompleted();
    // Once the video has completed, a failure is dropped entirely: the last delegate call stays
    // "videoEnd" and no log line names bid w.
    coordinator.onVideoFailed(QORError(QORErrorCode::unknown, {}));
    EXPECT_EQ(delegate->calls.back(), "videoEnd");
    EXPECT_FALSE(log.anyLineContains("bid=w code="));
}

TEST_F(QORInterstitialReportCoordinatorTest, PlaybackFollowsActivityOnlyWhileTheVideoIsMeantToPlay) {
    bindVideo(video);
    coordinator.onLifecycleActiveChanged(true);
    coordinator.requestVideoAutoPlayIfPossible();
    coordinator.onLifecycleActiveChanged(false);
    coordinator.onLifecycleActiveChanged(true);
    // Traced in order: active but not yet meant to play gives false, the autoplay request while
    // active gives true, going inactive gives false, and coming back gives true without a new
    // request.
    EXPECT_EQ(playback, (std::vector<bool>{false, true, false, true}));
    // Recycling tells the content view to stop before everything is let go. With the session gone,
    // the dismissal at the end has no display to end and answers false.
    coordinator.onRecycle();
    EXPECT_EQ(playback.back(), false);
    EXPECT_FALSE(coordinator.model());
    EXPECT_FALSE(coordinator.displayCoordinator());
    EXPECT_FALSE(coordinator.videoPlaybackSession());
    EXPECT_FALSE(coordinator.onDismissed());
}

TEST_F(QORInterstitialReportCoordinatorTest, DismissalEndsTheDisplayWithoutACloseReport) {
    bindVideo(video);
    EXPECT_TRUE(coordinator.onDismissed());
    EXPECT_EQ(coordinator.session()->finishReason(), QORInterstitialFinishReason::dismissed);
    // A dismissal ends the session like a close does, but leaves no close line and no skip line.
    EXPECT_TRUE(reporter->lines.empty());
}

TEST_F(QORInterstitialReportCoordinatorTest, TheBridgeTracesVideoEndsAndCountsThemOnlyWhileTracing) {
    QORAdEventRecorder::shared().configure(true);
    const auto completed = [] {
        return QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::videoCompleted);
    };
    // The metrics collector is shared by the process and may hold counts from other tests, so the
    // test compares with this value and not with zero.
    const auto before = completed();
    // The recorder is on but the tracker is off: the end is reported, yet the completed count must
    // not move. With the tracker on, the same call adds exactly one.
    EXPECT_TRUE(bridge->onVideoEnd(*video.videoData));
    EXPECT_EQ(completed(), before);
    QORAdTracker::shared().configure(true);
    EXPECT_TRUE(bridge->onVideoEnd(*video.videoData));
    EXPECT_EQ(completed(), before + 1);
    // Two lines for two calls: the bridge does not drop repeats, so reporting an end only once is
    // up to the coordinator's playback machine.
    EXPECT_EQ(reporter->lines, (std::vector<std::string>{"video v interstitial end", "video v interstitial end"}));
    // The lookup asks with the banner type and does not name v, so finding placement v shows that
    // the bridge had already opened a trace under its own trace id.
    const auto trace =
        QORAdTracker::shared().ensureTrace(bridge->requestContext().traceId, "", QORAdType::banner, std::nullopt);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->placementId(), "v");
}

TEST_F(QORInterstitialReportCoordinatorTest, AFailedActionIsRecordedLoggedAndToldOnce) {
    testkit::LogCapture log;
    QORAdEventRecorder::shared().configure(true);
    const QORInterstitialDisplayModel image = interstitialModel("i", false);
    coordinator.onBind(image);
    // The failure goes to the log and the delegate but is not sent as an ad report, so the
    // reporter's lines stay empty.
    coordinator.onActionFailed(image.displayModel, QORError(QORErrorCode::unknown, {}));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"actionFailed"}));
    EXPECT_TRUE(log.anyLineContains("interstitial action failed bid=i err=unknown"));
    EXPECT_TRUE(reporter->lines.empty());
}

TEST_F(QORInterstitialReportCoordinatorTest, AReleasedDelegateHearsNothingAndTheFinishStillAnswers) {
    const QORInterstitialDisplayModel image = interstitialModel("i", false);
    delegate.reset();
    // These go straight to the bridge, past the coordinator. Each must answer true with nobody
    // listening, so a caller sees the event as handled even after the host has let its delegate
    // go.
    EXPECT_TRUE(bridge->onFinish(image, QORInterstitialFinishReason::failed));
    EXPECT_TRUE(bridge->onUserClose(image));
    EXPECT_TRUE(bridge->onAutoClose(image));
}

}  // namespace
}  // namespace qor
