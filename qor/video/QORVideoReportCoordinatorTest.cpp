/*
 * Runs a coordinator with its event bridge against a recording reporter and checks the order of
 * reports, host calls and player wishes. The reporter's line list is the one journal: reports go
 * there, the delegate adds the host calls, and the attached play/pause callback adds its wishes,
 * so a single comparison covers content and order. A test binds an ad, clears the journal with
 * take(), feeds playback, tracking or close events and compares what take() hands back next. The
 * bridge is also tested by itself, with a delegate that goes away and with a reporter that has no
 * action tracking.
 */
#include "qor/reporting/QORAdReportContext.h"
#include "qor/video/QORVideoReportCoordinator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/video/QORVideoDisplayModelMapper.h"
#include "testing/RecordingAdReporter.h"

namespace qor {
namespace {

using Journal = std::vector<std::string>;
using VideoState = QORVideoPlaybackState;

// Writes the host's calls into the reporter's journal, so reports and delegate calls show in one order.
class JournalVideoDelegate final : public QORVideoAdViewDelegate {
public:
    // The journal is kept by reference and must outlive the delegate.
    explicit JournalVideoDelegate(testkit::ReportJournal& journal) : journal_(journal) {}
    void videoAdViewDidCache(const QORVideoAdData& ad) override { add("didCache", ad); }
    void videoAdViewDidRender(const QORVideoAdData& ad) override { add("didRender", ad); }
    void videoAdViewDidClick(const QORVideoAdData& ad, std::optional<platform::ui::Point>) override {
        add("didClick", ad);
    }
    void videoAdViewDidClose(const QORVideoAdData& ad) override { add("didClose", ad); }
    void videoAdViewDidStart(const QORVideoAdData& ad) override { add("didStart", ad); }
    void videoAdViewDidComplete(const QORVideoAdData& ad) override { add("didComplete", ad); }
    void videoAdViewDidSkip(const QORVideoAdData& ad) override { add("didSkip", ad); }
    // The error is left out of the line, so a test that cares which failure was kept reads
    // lastError from the playback session.
    void videoAdViewDidFailPlayback(const QORVideoAdData& ad, const QORError&) override { add("didFailPlayback", ad); }
    void videoAdViewDidFailAction(const QORVideoAdData& ad, const QORError&) override { add("didFailAction", ad); }

private:
    // For the ad v1, add("didStart", ad) writes "didStart v1", the form the expected journals use.
    void add(const char* call, const QORVideoAdData& ad) {
        journal_.lines.push_back(std::string(call) + " " + ad.bidId);
    }
    testkit::ReportJournal& journal_;
};

// Reports video events but no action-tracking events.
class VideoOnlyReporter final : public testkit::RecordingReporterOf<QORVideoReporter> {
public:
    void reportVideoEvent(const Bid& bid, QORVideoEvent event) override {
        note("video", bid, nullptr, std::string(toString(event)));
    }
    void reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event) override {
        note("video", bid, &context, std::string(toString(event)));
    }
};

// The mapper's result is dereferenced unchecked, so the bid here must stay one that maps. A test
// passes a decision to change the report policy.
QORVideoAdData videoAd(std::optional<QORAdLoadDecision> decision = std::nullopt) {
    const Bid bid =
        Bid::make({.id = "v1", .impid = "imp-v", .title = "T", .video = VideoAsset{.url = "https://c.example/v.mp4"}});
    return *QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::move(decision));
}

class VideoReportCoordinatorTest : public ::testing::Test {
protected:
    VideoReportCoordinatorTest() { rebuild(); }
    // Drained in the destructor's body, while the coordinator, bridge and reporter still exist, so
    // main-loop work queued by a test meets live objects and is not left for the next test.
    ~VideoReportCoordinatorTest() override { platform::MainLoop::shared().drain(); }

    // Replaces the bridge and the coordinator but keeps the reporter and the delegate, so the
    // journal carries on. The deduplicator and the throttle are new too, so nothing the former
    // coordinator saw counts for the next one.
    void rebuild(std::function<bool(const std::string&)> gate = nullptr) {
        bridge_ = std::make_shared<QORVideoEventBridge>(reporter_, QORRequestContext::make(QORErrorModule::sdk, "show"),
                                                        delegate_, QORAdType::fullScreenVideo);
        coordinator_ = std::make_unique<QORVideoReportCoordinator>(
            bridge_, QORExposureConfig{}, std::make_shared<QOREventDeduplicator>(),
            std::make_shared<QORActionThrottle>(0.5), std::move(gate),
            QORRequestContext::make(QORErrorModule::sdk, "show"));
    }
    // Binds and wires the play/pause wish into the journal.
    void bind(const QORVideoAdData& ad = videoAd()) {
        // Binding and attaching leave "didCache v1" and "didRender v1" in the journal and no play
        // or pause; tests clear these two lines with take() before they act. The callback captures
        // the fixture, which owns the coordinator and so outlives it.
        coordinator_->onBind(ad);
        coordinator_->attach(nullptr, nullptr,
                             [this](bool play) { reporter_->lines.push_back(play ? "play" : "pause"); });
    }
    // Empties the journal as it returns it, so a comparison covers just what happened since the
    // previous take().
    Journal take() { return std::exchange(reporter_->lines, {}); }

    // Declared before delegate_, whose initializer dereferences it; the constructor's rebuild()
    // then needs both.
    std::shared_ptr<testkit::RecordingVideoReporter> reporter_ = std::make_shared<testkit::RecordingVideoReporter>();
    std::shared_ptr<JournalVideoDelegate> delegate_ = std::make_shared<JournalVideoDelegate>(*reporter_);
    std::shared_ptr<QORVideoEventBridge> bridge_;
    std::unique_ptr<QORVideoReportCoordinator> coordinator_;
};

// An unfinished video's close writes the skip report and didSkip first, then the close report, the
// pause and didClose. A video that completed or failed goes straight to the close report.
// "prepared" shows that a video which never started still counts as unfinished.
TEST_F(VideoReportCoordinatorTest, ACloseCountsAsASkipOnlyWhileTheVideoIsUnfinished) {
    struct Case {
        const char* name;
        std::function<void(QORVideoReportCoordinator&)> before;
        Journal expected;
    };
    const std::vector<Case> cases{
        {"playing",
         [](QORVideoReportCoordinator& c) {
             c.onPlaybackReady();
             c.onPlaybackStart();
         },
         {"video v1 fullScreenVideo skip", "didSkip v1", "close v1 fullScreenVideo", "pause", "didClose v1"}},
        {"prepared",
         [](QORVideoReportCoordinator&) {},
         {"video v1 fullScreenVideo skip", "didSkip v1", "close v1 fullScreenVideo", "pause", "didClose v1"}},
        {"completed",
         [](QORVideoReportCoordinator& c) {
             c.onPlaybackReady();
             c.onPlaybackStart();
             c.onPlaybackCompleted();
         },
         {"close v1 fullScreenVideo", "pause", "didClose v1"}},
        {"failed",
         [](QORVideoReportCoordinator& c) { c.onPlaybackFailed(QORError(QORErrorCode::unknown, {})); },
         {"close v1 fullScreenVideo", "pause", "didClose v1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one coordinator, so they rely on a bind replacing the session that the
        // previous case left closed.
        bind();
        c.before(*coordinator_);
        // Drops the lines of the bind and of the preparing step, such as didStart or
        // didFailPlayback, which the expected journals leave out.
        take();
        EXPECT_TRUE(coordinator_->onClose(coordinator_->model()->displayModel));
        EXPECT_EQ(take(), c.expected);
        EXPECT_EQ(coordinator_->playbackSession()->session().state, VideoState::closed);
        // A second close changes nothing but still answers true.
        EXPECT_TRUE(coordinator_->onClose(coordinator_->model()->displayModel));
        // The other way to close is silent as well once the show has ended, so a close button and
        // a display close arriving together give one didClose.
        coordinator_->onPlaybackCloseByUser();
        EXPECT_EQ(take(), Journal{});
    }
}

TEST_F(VideoReportCoordinatorTest, StartEndAndSkipAreReportedOncePerSessionAndABindStartsANewOne) {
    bind();
    EXPECT_EQ(take(), (Journal{"didCache v1", "didRender v1"}));
    coordinator_->onPlaybackReady();
    coordinator_->onPlaybackStart();
    // A pause followed by ready and start stays within the same session: the second
    // onPlaybackStart() adds no start line.
    coordinator_->onPlaybackPaused();
    coordinator_->onPlaybackReady();
    coordinator_->onPlaybackStart();
    // Calling the sink method directly meets the same once-per-session rule, so it answers false.
    EXPECT_FALSE(coordinator_->onVideoStart(*coordinator_->model()));
    coordinator_->onPlaybackCompleted();
    // After the end, a skip and a failure add nothing: the journal below stops at didComplete.
    coordinator_->onPlaybackSkip();
    coordinator_->onPlaybackFailed(QORError(QORErrorCode::unknown, {}));
    EXPECT_EQ(take(), (Journal{"video v1 fullScreenVideo start", "didStart v1", "video v1 fullScreenVideo end",
                               "didComplete v1"}));

    const std::string firstSession = coordinator_->playbackSession()->session().sessionId;
    // The ad, the coordinator and its deduplicator are the same as before; the new session id is
    // what lets the start of v1 be reported a second time.
    bind();
    EXPECT_NE(coordinator_->playbackSession()->session().sessionId, firstSession);
    EXPECT_EQ(coordinator_->playbackSession()->session().state, VideoState::prepared);
    take();
    coordinator_->onPlaybackReady();
    coordinator_->onPlaybackStart();
    EXPECT_EQ(take(), (Journal{"video v1 fullScreenVideo start", "didStart v1"}));
}

// However many ways a show fails (a time-out, then the decoder's error), its host hears one failure, and the show
// reports nothing after it: no exposure, click, start or tracking event.
TEST_F(VideoReportCoordinatorTest, AFailureIsToldOnceAndEndsTheShowsReports) {
    bind();
    coordinator_->onPlaybackReady();
    take();
    // Must come before the failure: it gives the one error line below, while tracking events sent
    // after onPlaybackFailed() are dropped.
    coordinator_->onVideoTrackingEvent(QORVideoEvent::error);
    coordinator_->onPlaybackFailed(QORError(QORErrorCode::requestTimeout, {}));
    // The second failure is neither told nor stored: lastError still holds requestTimeout at the
    // end.
    coordinator_->onPlaybackFailed(QORError(QORErrorCode::unknown, {}));
    const auto& displayModel = coordinator_->model()->displayModel;
    EXPECT_FALSE(coordinator_->onDisplay(displayModel));
    EXPECT_FALSE(coordinator_->onClick(displayModel, platform::ui::Point{1, 2}));
    // A player that becomes ready and starts late cannot revive the failed show, so no start or
    // end line follows.
    coordinator_->onPlaybackReady();
    coordinator_->onPlaybackStart();
    for (auto event : {QORVideoEvent::mute, QORVideoEvent::firstQuartile, QORVideoEvent::midpoint}) {
        coordinator_->onVideoTrackingEvent(event);
    }
    coordinator_->onPlaybackCompleted();
    EXPECT_EQ(take(), (Journal{"video v1 fullScreenVideo error", "didFailPlayback v1"}));
    EXPECT_EQ(coordinator_->playbackSession()->session().lastError->code, QORErrorCode::requestTimeout);
}

// The policy switch silences the host's didStart and didSkip along with the video reports. The
// close is not a video event, so its report, the pause and didClose still come.
TEST_F(VideoReportCoordinatorTest, SwitchedOffVideoEventsAreCountedButNotReported) {
    QORAdLoadDecision decision;
    decision.reportPolicy.enableVideoEvents = false;
    bind(videoAd(decision));
    take();
    coordinator_->onPlaybackReady();
    coordinator_->onPlaybackStart();
    coordinator_->onVideoTrackingEvent(QORVideoEvent::firstQuartile);
    // The video is unfinished, so this close uses up the session's one skip although no skip line
    // is written.
    EXPECT_TRUE(coordinator_->onClose(coordinator_->model()->displayModel));
    // Still deduplicated: a second skip is refused.
    EXPECT_FALSE(coordinator_->onVideoSkip(*coordinator_->model()));
    EXPECT_EQ(take(), (Journal{"close v1 fullScreenVideo", "pause", "didClose v1"}));
}

// Six events go in and three lines come out: start, end and skip are dropped here because they
// have their own paths, which keep the once-per-session rule. No "did" line appears for the
// others.
TEST_F(VideoReportCoordinatorTest, TrackingEventsReportWithTheContextAndNeverTellTheDelegate) {
    bind();
    take();
    for (auto event : {QORVideoEvent::firstQuartile, QORVideoEvent::mute, QORVideoEvent::start, QORVideoEvent::end,
                       QORVideoEvent::skip, QORVideoEvent::pause}) {
        coordinator_->onVideoTrackingEvent(event);
    }
    EXPECT_EQ(take(), (Journal{"video v1 fullScreenVideo firstQuartile", "video v1 fullScreenVideo mute",
                               "video v1 fullScreenVideo pause"}));
}

TEST_F(VideoReportCoordinatorTest, AnExposureGateThatRefusesKeepsTheExposureFromTheCoordinator) {
    // Says no for v1, the bid that videoAd() makes, so the display is refused before it can leave
    // a line.
    rebuild([](const std::string& bidId) { return bidId != "v1"; });
    bind();
    take();
    EXPECT_FALSE(coordinator_->onDisplay(coordinator_->model()->displayModel));
    EXPECT_EQ(take(), Journal{});
}

TEST(QORVideoEventBridgeTest, ReportsComeFirstAndAGoneDelegateOnlySilencesTheHost) {
    auto reporter = std::make_shared<testkit::RecordingVideoReporter>();
    auto delegate = std::make_shared<JournalVideoDelegate>(*reporter);
    QORVideoEventBridge bridge(reporter, QORRequestContext::make(QORErrorModule::sdk, "show"), delegate,
                               QORAdType::fullScreenVideo);
    const auto ad = videoAd();
    // The bridge's close writes the report alone; didClose is missing from the expected lines,
    // whereas a close through the coordinator does produce it.
    EXPECT_TRUE(bridge.onClose(ad.displayModel));
    EXPECT_TRUE(bridge.onVideoStart(ad));
    EXPECT_TRUE(bridge.onActionTrackingEvent(ad.displayModel, QORTrackingEvent::download));
    // This destroys the delegate, since the bridge does not keep it alive. The skip is still
    // reported and answered with true; just its didSkip line is missing.
    delegate.reset();
    EXPECT_TRUE(bridge.onVideoSkip(ad));
    EXPECT_EQ(reporter->lines, (Journal{"close v1 fullScreenVideo", "video v1 fullScreenVideo start", "didStart v1",
                                        "action v1 fullScreenVideo download", "video v1 fullScreenVideo skip"}));

    // This reporter takes video events but has no action tracking, so the bridge answers false,
    // where the recording reporter above made it answer true.
    QORVideoEventBridge plain(std::make_shared<VideoOnlyReporter>(),
                              QORRequestContext::make(QORErrorModule::sdk, "show"), {}, QORAdType::video);
    EXPECT_FALSE(plain.onActionTrackingEvent(ad.displayModel, QORTrackingEvent::download));
}

}  // namespace
}  // namespace qor
