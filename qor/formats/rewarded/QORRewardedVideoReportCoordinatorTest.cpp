/*
 * Drives a rewarded-video report coordinator through bind, show, play and close, and compares what
 * the host delegate hears with what the reporter is sent, both kept as lists of text lines. A
 * fixture wires a recording reporter and delegate into an event bridge and puts a fresh
 * coordinator on top; a test then calls the coordinator in the order a view would and checks both
 * lists. The two lists are checked apart because a report can be switched off while the host is
 * still told. The tracker, event recorder, metrics collector and frequency controller are
 * process-wide, so what one test leaves in them can reach the next.
 */
#include "qor/formats/rewarded/QORRewardedVideoReportCoordinator.h"

#include <gtest/gtest.h>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/formats/rewarded/testdata/RecordingRewarded.h"
#include "qor/formats/rewarded/testdata/RewardedFixtures.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORFrequencyController.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using rewarded_testing::RecordingRewardedDelegate;
using rewarded_testing::RecordingRewardedReporter;
using rewarded_testing::rewardedModel;
using rewarded_testing::videoBid;
using Lines = std::vector<std::string>;

// The trace and request ids differ from the "t" and "r" the fixture uses, so a test can tell
// whether a recorded context came from the decision or from the coordinator.
QORAdLoadDecision rewardedDecision(std::string mediaSiteId, QORReportPolicy report = {},
                                   std::optional<QORFrequencyPolicy> frequency = std::nullopt) {
    QORAdLoadDecision decision;
    decision.mediaSiteId = std::move(mediaSiteId);
    decision.requestContext.traceId = "decision-trace";
    decision.requestContext.requestId = "decision-req";
    decision.reportPolicy = std::move(report);
    decision.frequencyPolicy = std::move(frequency);
    return decision;
}

// One coordinator over a recording reporter and delegate.
class RewardedCoordinatorFixture {
public:
    // The parameter hides the member of the same name and is moved from before the body runs, so
    // code added to the body must use this->model.
    explicit RewardedCoordinatorFixture(QORRewardedVideoDisplayModel model) : model(std::move(model)) {
        bridge = std::make_shared<QORRewardedVideoEventBridge>(reporter,
                                                               QORRequestContext{.module = QORErrorModule::sdk,
                                                                                 .operation = "showRewardedVideoAd",
                                                                                 .traceId = "t",
                                                                                 .requestId = "r",
                                                                                 .startTime = {}},
                                                               delegate);
        // The deduplicator, throttle and reward controller are new for each fixture. Two fixtures
        // in one test therefore share nothing but the process-wide objects, which the frequency
        // test relies on.
        coordinator = std::make_shared<QORRewardedVideoReportCoordinator>(
            bridge, QORExposureConfig{}, std::make_shared<QOREventDeduplicator>(),
            std::make_shared<QORActionThrottle>(0.5), std::make_shared<QORRewardedVideoRewardController>(),
            QORRequestContext{.module = QORErrorModule::sdk,
                              .operation = "rewardedVideoView",
                              .traceId = "t",
                              .requestId = "r",
                              .startTime = {}});
        // The callback captures this, so a fixture has to stay where it was built: a copy would
        // share the coordinator, whose callback would still write to the original's list.
        coordinator->attach(nullptr, nullptr, [this](bool active) { playbackActive.push_back(active); });
    }

    // Bound, shown and playing.
    void startPlaying() {
        // The order matters: the session's state machine accepts showing only from loaded, and
        // playing only from showing or playing. Afterwards the delegate has heard cache, show and
        // start, which is why the expected lists begin with those three.
        coordinator->onBind(model);
        coordinator->attach(nullptr, nullptr, [this](bool active) { playbackActive.push_back(active); });
        coordinator->onShown();
        coordinator->onVideoReady();
        coordinator->onVideoStart();
    }

    // Declared first, so it is built before the other members and destroyed after them.
    testkit::ManualClockAt clock;
    QORRewardedVideoDisplayModel model;
    // These initialisers run before the constructor body, which passes both objects to the bridge.
    std::shared_ptr<RecordingRewardedReporter> reporter = std::make_shared<RecordingRewardedReporter>();
    std::shared_ptr<RecordingRewardedDelegate> delegate = std::make_shared<RecordingRewardedDelegate>();
    std::shared_ptr<QORRewardedVideoEventBridge> bridge;
    std::shared_ptr<QORRewardedVideoReportCoordinator> coordinator;
    // The values given to the playback callback, oldest first; back() is the latest request to
    // play or stop.
    std::vector<bool> playbackActive;
};

class QORRewardedVideoReportCoordinatorTest : public ::testing::Test {
protected:
    // Tracking starts switched off, and a test that needs it turns it on itself.
    void SetUp() override {
        QORAdTracker::shared().configure(false);
        QORFrequencyController::shared()->resetSession();
    }
    // Also switches off the recorder, which the frequency test turns on, and clears the session's
    // reward counts so that a used-up cap does not reach another test.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
        QORFrequencyController::shared()->resetSession();
    }
};

// Runs a table of flows, each from a session that is already playing, and compares the complete
// delegate and reporter lists, so an extra or missing line fails as well as a wrong one.
TEST_F(QORRewardedVideoReportCoordinatorTest, FlowsAsDelegateSequencesAndReports) {
    struct Flow {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and act on
        // the coordinator they are given.
        void (*drive)(QORRewardedVideoReportCoordinator&);
        Lines heard;
        Lines reported;
    };
    const std::vector<Flow> flows{
        {"full watch, then close",
         [](QORRewardedVideoReportCoordinator& c) {
             // Completion alone brings the reward: the delegate hears complete and then reward
             // before the close is asked for.
             c.onVideoCompleted();
             EXPECT_TRUE(c.onUserClose(false));
         },
         {"cache", "show", "start", "complete", "reward ad-1", "close"},
         {"video bid-1 rewardedVideo start", "video bid-1 rewardedVideo end", "reward bid-1 rewardedVideo",
          "close bid-1 rewardedVideo"}},
        {"close with skip",
         [](QORRewardedVideoReportCoordinator& c) { EXPECT_TRUE(c.onUserClose(true)); },
         {"cache", "show", "start", "skip", "close"},
         {"video bid-1 rewardedVideo start", "video bid-1 rewardedVideo skip", "close bid-1 rewardedVideo"}},
        {"close before the end",
         [](QORRewardedVideoReportCoordinator& c) {
             // Closing before completion gives no skip line and no reward, and a grant asked for
             // afterwards is refused.
             EXPECT_TRUE(c.onUserClose(false));
             EXPECT_FALSE(c.grantRewardIfNeeded());
         },
         {"cache", "show", "start", "close"},
         {"video bid-1 rewardedVideo start", "close bid-1 rewardedVideo"}},
        {"playback failure",
         [](QORRewardedVideoReportCoordinator& c) {
             // The failure reaches the delegate with its error code but adds no reporter line. The
             // close is then refused, in keeping with markClosed, which does not accept the failed
             // state.
             c.onVideoFailed(QORError(QORErrorCode::requestTimeout, {}));
             EXPECT_FALSE(c.onUserClose(false)) << "a failed session cannot be closed";
         },
         {"cache", "show", "start", "failPlayback requestTimeout"},
         {"video bid-1 rewardedVideo start"}},
        {"pause and resume",
         [](QORRewardedVideoReportCoordinator& c) {
             // A resume calls onVideoStart again, yet the host hears one start and one is
             // reported. The start sent as a tracking event is dropped too, while firstQuartile,
             // not seen before, goes through.
             c.onVideoPaused();
             c.onVideoStart();
             c.onVideoTrackingEvent(QORVideoEvent::firstQuartile);
             c.onVideoTrackingEvent(QORVideoEvent::start);
         },
         {"cache", "show", "start"},
         {"video bid-1 rewardedVideo start", "video bid-1 rewardedVideo firstQuartile"}},
    };
    Bid bid = videoBid("bid-1");
    // An ad id unlike the bid id shows which one each side names: the delegate's reward line
    // carries ad-1, the reporter's bid-1.
    bid.adid = "ad-1";
    for (const Flow& flow : flows) {
        // A new fixture for each flow, so lines and guards from the previous one do not carry
        // over.
        RewardedCoordinatorFixture f(rewardedModel(bid));
        f.startPlaying();
        flow.drive(*f.coordinator);
        EXPECT_EQ(f.delegate->lines, flow.heard) << flow.name;
        EXPECT_EQ(f.reporter->lines, flow.reported) << flow.name;
    }
}

// Switching video events off silences the reporter's video lines alone: the delegate list is the
// same as for a full watch, and the reward report, which has its own switch, is still sent.
TEST_F(QORRewardedVideoReportCoordinatorTest, VideoEventsSwitchedOffStillReachTheHost) {
    Bid bid = videoBid("bid-1");
    RewardedCoordinatorFixture f(rewardedModel(bid, true, std::nullopt, "req-1", "trace-1",
                                               rewardedDecision("ms-off", {.enableVideoEvents = false})));
    f.startPlaying();
    f.coordinator->onVideoCompleted();
    EXPECT_EQ(f.delegate->lines, (Lines{"cache", "show", "start", "complete", "reward bid-1"}));
    EXPECT_EQ(f.reporter->lines, (Lines{"reward bid-1 rewardedVideo"}));

    // Skipping needs its own session, since a completed one refuses it. A skip by itself does not
    // close, so the delegate list ends at skip, and with video events off nothing is reported.
    RewardedCoordinatorFixture skip(rewardedModel(bid, true, std::nullopt, "req-2", "trace-2",
                                                  rewardedDecision("ms-off", {.enableVideoEvents = false})));
    skip.startPlaying();
    EXPECT_TRUE(skip.coordinator->onSkip());
    EXPECT_EQ(skip.delegate->lines, (Lines{"cache", "show", "start", "skip"}));
    EXPECT_TRUE(skip.reporter->lines.empty());
}

// Checks when completion earns a reward and, separately, whether that reward is reported. A cap of
// 0 blocks it, while no cap or a cap of 1 lets it through. With the local contract set, the reward
// is given even though rewardOnComplete is false and the cap is 0.
TEST_F(QORRewardedVideoReportCoordinatorTest, TheRewardGate) {
    struct Case {
        const char* name;
        bool rewardOnComplete;
        std::optional<std::int64_t> cap;
        bool localContract;
        std::optional<bool> enableReward;
        // rewarded is what the host should hear and rewardGranted() should answer; reported is
        // what the reporter should send. They differ in the last row, where enableReward is false.
        bool rewarded;
        bool reported;
    };
    for (const Case& c : {Case{"off", false, std::nullopt, false, std::nullopt, false, false},
                          Case{"cap 0", true, 0, false, std::nullopt, false, false},
                          Case{"no cap", true, std::nullopt, false, std::nullopt, true, true},
                          Case{"cap 1", true, 1, false, std::nullopt, true, true},
                          Case{"second generation", false, 0, true, std::nullopt, true, true},
                          Case{"report switched off", true, std::nullopt, false, false, true, false}}) {
        // The row's name goes into the media site id, giving for example "ms-gate-cap 1", so rows
        // do not share a site.
        auto model =
            rewardedModel(videoBid("bid-g"), c.rewardOnComplete, c.cap, "req", "trace",
                          rewardedDecision(std::string("ms-gate-") + c.name, {.enableReward = c.enableReward}));
        model.setUsesSDKV2LocalRewardContract(c.localContract);
        RewardedCoordinatorFixture f(model);
        f.startPlaying();
        f.coordinator->onVideoCompleted();
        // A reference to the live list, not a copy, so the count repeated after the second grant
        // call would include a line added by it.
        const auto& heard = f.delegate->lines;
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "reward bid-g"), c.rewarded ? 1 : 0) << c.name;
        const auto& sent = f.reporter->lines;
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "reward bid-g rewardedVideo"), c.reported ? 1 : 0) << c.name;
        EXPECT_EQ(f.coordinator->rewardGranted(), c.rewarded) << c.name;
        EXPECT_FALSE(f.coordinator->grantRewardIfNeeded()) << c.name << ": a second call gives nothing";
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "reward bid-g"), c.rewarded ? 1 : 0) << c.name;
    }
}

// Two fixtures with different bids share a media site and a session cap of one reward. The first
// completion uses the cap up, so the second is refused by the process-wide frequency controller,
// not by a guard of its own coordinator.
TEST_F(QORRewardedVideoReportCoordinatorTest, AFrequencyLimitedRewardReachesTheHostAsAPlaybackFailure) {
    // Both are switched on before any playback because the refusal is read back from the recorder
    // at the end; TearDown switches them off.
    QORAdTracker::shared().configure(true);
    QORAdEventRecorder::shared().configure(true);
    const auto decision = rewardedDecision("ms-freq", {}, QORFrequencyPolicy{.maxRewardPerSession = 1});
    RewardedCoordinatorFixture first(rewardedModel(videoBid("bid-f1"), true, std::nullopt, "r1", "t1", decision));
    first.startPlaying();
    first.coordinator->onVideoCompleted();
    EXPECT_EQ(first.delegate->lines.back(), "reward bid-f1");

    RewardedCoordinatorFixture second(rewardedModel(videoBid("bid-f2"), true, std::nullopt, "r2", "t2", decision));
    second.startPlaying();
    second.coordinator->onVideoCompleted();
    EXPECT_EQ(second.delegate->lines.back(), "failPlayback strategyFrequencyLimited");
    EXPECT_EQ(std::count(second.reporter->lines.begin(), second.reporter->lines.end(), "reward bid-f2 rewardedVideo"),
              0);
    // The decision stays taken: the session's reward is never granted afterwards.
    EXPECT_FALSE(second.coordinator->grantRewardIfNeeded());
    EXPECT_FALSE(second.coordinator->rewardGranted());
    const auto errors = QORAdEventRecorder::shared().snapshot(100).recentErrors;
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().code, QORErrorCode::strategyFrequencyLimited);
    // The expected reason is fetched by asking the controller again while the cap of 1 is already
    // used, so the test does not fix its wording.
    EXPECT_EQ(errors.back().debugDescription,
              "strategy frequency limited reason=" +
                  QORFrequencyController::shared()->checkAndRecordReward("ms-freq", decision.frequencyPolicy).reason +
                  " mediaSiteId=ms-freq");
    EXPECT_EQ(errors.back().context.operation, "rewardFrequency");
    // The id is the decision's, not the "r2" of the model or the "r" of the fixture.
    EXPECT_EQ(errors.back().context.requestId, "decision-req");
    EXPECT_EQ(errors.back().errorStage, QORErrorStage::strategyFrequencyLimited);
}

// The bridge decides nothing: each delivery it is told reaches the host, with its report unless switched off.
TEST_F(QORRewardedVideoReportCoordinatorTest, TheBridgeDeliversEachRewardItIsTold) {
    RewardedCoordinatorFixture f(rewardedModel(videoBid("bid-k")));
    // Calls the bridge directly, with nothing bound or played, so no session or once-per-session
    // guard takes part. Passing false to deliverReward then leaves out just the report.
    EXPECT_TRUE(f.bridge->onRewardEarned(f.model));
    f.bridge->deliverReward(f.model, false);
    EXPECT_EQ(f.delegate->lines, (Lines{"reward bid-k", "reward bid-k"}));
    EXPECT_EQ(f.reporter->lines, (Lines{"reward bid-k rewardedVideo"})) << "the second delivery sends no report";
}

TEST_F(QORRewardedVideoReportCoordinatorTest, TracesAndMetricsOnlyWhileTracing) {
    RewardedCoordinatorFixture off(rewardedModel(videoBid("bid-t")));
    // The collector is process-wide and may already hold counts, so the test compares two
    // snapshots instead of expecting an empty one.
    const auto before = QORMetricsCollector::shared().snapshot();
    off.bridge->onVideoEnd(off.model.videoData);
    EXPECT_EQ(off.reporter->lines, (Lines{"video bid-t rewardedVideo end"}));
    EXPECT_EQ(QORMetricsCollector::shared().snapshot(), before);
    EXPECT_TRUE(off.bridge->onFinish(off.model, QORRewardedVideoFinishReason::skipped));
    // A bridge with an empty context and no delegate still has to accept a finish.
    QORRewardedVideoEventBridge lonely(off.reporter, {}, {});
    EXPECT_TRUE(lonely.onFinish(off.model, QORRewardedVideoFinishReason::failed)) << "also without a delegate";
}

TEST_F(QORRewardedVideoReportCoordinatorTest, GuardsBeforeBindAfterRecycleAndOnSecondCalls) {
    RewardedCoordinatorFixture f(rewardedModel(videoBid("bid-r")));
    // With nothing bound yet, both calls have to answer false.
    EXPECT_FALSE(f.coordinator->attachOpenMeasurement(nullptr));
    EXPECT_FALSE(f.coordinator->onDismissed());
    f.coordinator->onBind(f.model);
    f.coordinator->onVideoCompleted();
    EXPECT_EQ(f.delegate->lines, (Lines{"cache"})) << "a completion before any start does nothing";
    // The second call adds no line, since a session can enter showing only from loaded.
    f.coordinator->onShown();
    f.coordinator->onShown();
    EXPECT_EQ(f.delegate->lines, (Lines{"cache", "show"}));
    f.coordinator->onVideoReady();
    f.coordinator->onVideoStart();
    f.coordinator->onVideoCompleted();
    EXPECT_FALSE(f.coordinator->onSkip()) << "after the completion";
    EXPECT_FALSE(f.coordinator->canSkip());
    // The close is accepted once, with or without a skip asked for, and the repeat is refused
    // because the session is already closed.
    EXPECT_TRUE(f.coordinator->onUserClose(true));
    EXPECT_FALSE(f.coordinator->onUserClose(true));
    EXPECT_TRUE(f.coordinator->onDismissed());
    EXPECT_EQ(f.delegate->lines.back(), "close") << "the finish is the view's to tell";
    // Recycling asks playback to stop and drops the model, so the display, skip and close calls
    // that follow are refused.
    f.coordinator->onRecycle();
    EXPECT_EQ(f.playbackActive.back(), false);
    EXPECT_FALSE(f.coordinator->onDisplay(f.model.displayModel));
    EXPECT_FALSE(f.coordinator->onSkip());
    EXPECT_FALSE(f.coordinator->onUserClose(false));
    EXPECT_FALSE(f.coordinator->model());
}

TEST_F(QORRewardedVideoReportCoordinatorTest, AutoPlayResumeAndActivity) {
    RewardedCoordinatorFixture f(rewardedModel(videoBid("bid-a")));
    f.coordinator->onBind(f.model);
    // Becoming active resumes playback only if something asked for it before, so the first change
    // records false. After the autoplay request the same change records true, and going inactive
    // in between records false.
    f.coordinator->onLifecycleActiveChanged(true);
    EXPECT_EQ(f.playbackActive, (std::vector<bool>{false})) << "no resume before autoplay or a start";
    f.coordinator->requestVideoAutoPlayIfPossible();
    EXPECT_EQ(f.playbackActive.back(), true);
    f.coordinator->onLifecycleActiveChanged(false);
    EXPECT_EQ(f.playbackActive.back(), false);
    f.coordinator->onLifecycleActiveChanged(true);
    EXPECT_EQ(f.playbackActive.back(), true);
}

}  // namespace
}  // namespace qor
