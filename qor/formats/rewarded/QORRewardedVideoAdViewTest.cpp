/*
 * Runs the rewarded video ad view from bind to finish inside a test window, on a scripted player
 * and a manual clock, and compares what the view tells its host, what it reports and what it lays
 * out. A model is built by rewardedAd(), showView() binds it and puts the view in the window,
 * which starts it, and tick() then moves time to the moments that matter. The two recorders, the
 * finish list and the player script belong to the fixture, so a test that shows several views must
 * clear them before checking exact lines. Later tests measure frames, contrast and overlap at 390
 * x 844.
 */
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "qor/diagnostics/QORAdTracker.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/formats/rewarded/QORRewardedVideoCloseButton.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/rewarded/QORRewardedVideoReportCoordinator.h"
#include "qor/formats/rewarded/QORRewardedVideoRewardInfoView.h"
#include "qor/formats/rewarded/QORRewardedVideoRewardPill.h"
#include "qor/formats/rewarded/QORRewardedVideoSession.h"
#include "qor/formats/rewarded/QORRewardedVideoSkipButton.h"
#include "qor/formats/rewarded/testdata/RecordingRewarded.h"
#include "qor/formats/rewarded/testdata/RewardedFixtures.h"
#include "qor/platform/app/Application.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORVideoPosterView.h"
#include "testing/AdViewFixture.h"
#include "testing/ColourContrast.h"
#include "testing/SafeAreaParts.h"
#include "testing/SnapshotPixels.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::media::MediaScriptRegistry;
using platform::ui::Rect;
using rewarded_testing::RecordingRewardedDelegate;
using rewarded_testing::RecordingRewardedReporter;
using Lines = std::vector<std::string>;
using Reason = QORRewardedVideoFinishReason;

// Also the key under which the fixture registers its player script, so a model must end up with
// this very URL, once trimmed, to get the scripted timing.
constexpr const char* kRewardedVideoURL = "https://v.example.com/rewarded.mp4";

// The knobs a test may turn on an otherwise good ad. Tests fill it with designated initializers,
// which C++ accepts only in declaration order, so moving a field breaks the callers that name more
// than one.
struct RewardedShape {
    // Signed, because one case passes -3 to see the countdown held at zero.
    std::int64_t skipAfterSeconds = 15;
    bool skipEnabled = true;
    bool rewardOnVideoComplete = true;
    // Far longer than the 30 s script, so a full watch ends by itself; the timeout test lowers it
    // to 3.
    double showTimeout = 120;
    std::string videoURL = kRewardedVideoURL;
    std::string bidId = "rv1";
    // Left empty, the ad carries no frequency policy; the refused reward test supplies one.
    std::optional<QORAdLoadDecision> decision;
};

// Maps a valid bid first and changes the model afterwards. The mapper's result is dereferenced
// unchecked, so the bid must stay mappable, and a bad value from the shape meets the view's own
// bind instead of the mapper.
QORRewardedVideoDisplayModel rewardedAd(const RewardedShape& shape = {}) {
    Bid bid = rewarded_testing::videoBid(shape.bidId, 10, kRewardedVideoURL);
    auto model = *QORRewardedVideoDisplayModelMapper::map(
        bid, "req-" + shape.bidId, "trace-" + shape.bidId, shape.showTimeout, shape.skipAfterSeconds,
        QORVideoPlaybackConfig{.autoplayEnabled = true,
                               .initialMuted = true,
                               .resumeWhenVisible = true,
                               .autoplayRequiresExposure = false},
        QORRewardedVideoPolicy{.skipAfterSeconds = 0,
                               .autoCloseAfterReward = false,
                               .skipEnabled = shape.skipEnabled,
                               .rewardOnVideoComplete = shape.rewardOnVideoComplete,
                               .maxRewardPerSession = std::nullopt},
        shape.decision);
    // Set after mapping, so blank, padded or non-web text reaches bind() exactly as the test wrote
    // it.
    model.videoData.videoAsset.url = shape.videoURL;
    // Written again after mapping so the view sees the shape's raw number, whatever the mapper or
    // the policy's own 0 made of it.
    model.rewardedData.skipAfterSeconds = shape.skipAfterSeconds;
    return model;
}

// A rewarded view in a phone window, its player scripted on the manual clock (ready after 0.2 s, 30 s long).
class RewardedAdViewTest : public testkit::AdViewFixture {
protected:
    // The script registry is shared by the whole process, so it is emptied before this test's
    // script goes in. The first frame comes 0.05 s after ready, which puts it at 0.25 s, and a
    // full watch ends a little after 30 s.
    RewardedAdViewTest() {
        MediaScriptRegistry::shared().reset();
        platform::media::MediaScript script;
        script.readyAfterSeconds = 0.2;
        script.durationSeconds = 30;
        script.firstFrameAfterSeconds = 0.05;
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kRewardedVideoURL), script);
        QORAdTracker::shared().configure(false);
    }
    // Order matters: the views leave their window first, then the drain runs whatever their
    // removal queued while the fixture's members still exist, and only then is the shared script
    // registry emptied. The application state is process-wide as well, so it is put back to active
    // for the next test.
    ~RewardedAdViewTest() override {
        for (const auto& view : views_) view->removeFromSuperview();
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
        platform::Application::shared().setState(platform::ApplicationState::active);
    }

    // Each call makes a new bridge over the same two recorders, so the lines of all views shown in
    // one test land in the same lists.
    std::shared_ptr<QORRewardedVideoEventBridge> rewardedBridge() {
        return std::make_shared<QORRewardedVideoEventBridge>(
            rewardedReporter_, QORRequestContext::make(QORErrorModule::sdk, "showRewardedVideoAd"), rewardedDelegate_);
    }
    // Bound, then put in the window (which starts it).
    std::shared_ptr<QORRewardedVideoAdView> showView(const QORRewardedVideoDisplayModel& model, bool attach = true) {
        auto view = std::make_shared<QORRewardedVideoAdView>(Rect{0, 0, 375, 812});
        // Set before bind(), so a finish raised during binding would be caught too. The callback
        // holds a raw pointer to the fixture, which is why the destructor takes the views down
        // first.
        view->onFinished = [this](Reason reason) { finishes_.push_back(std::string(toString(reason))); };
        view->bind(model, rewardedBridge(), QORAdActionHandler::makeForShownAd(),
                   QORRewardedVideoAdView::initialExposureConfig);
        // Entering the window is what starts the show; with attach false the view stays bound but
        // idle until the test adds it.
        if (attach) window_->addSubview(view);
        window_->layoutIfNeeded();
        views_.push_back(view);
        return view;
    }
    // A view without a player counts as not playing, so this can be asked before a start and after
    // a release.
    static bool isPlaying(const QORRewardedVideoAdView& view) {
        const auto& player = view.playerView().player();
        return player && player->rate() > 0;
    }
    // Packs the text, the enabled state and the alpha into one string, so a whole timeline
    // compares as a list. The alpha is cut to four characters: 0.72 prints as 0.720000 and becomes
    // 0.72.
    std::string pill(const QORRewardedVideoAdView& view) const {
        const auto& button = view.rewardPill().closeButton();
        return view.rewardPill().textLabel().text() + (button.isEnabled() ? " on " : " off ") +
               std::to_string(button.alpha()).substr(0, 4);
    }

    std::shared_ptr<RecordingRewardedReporter> rewardedReporter_ = std::make_shared<RecordingRewardedReporter>();
    std::shared_ptr<RecordingRewardedDelegate> rewardedDelegate_ = std::make_shared<RecordingRewardedDelegate>();
    // Keeps the shown views alive to the end of the test and lets the destructor detach them even
    // when an ASSERT leaves the test early.
    std::vector<std::shared_ptr<QORRewardedVideoAdView>> views_;
    Lines finishes_;
};

TEST_F(RewardedAdViewTest, PillTextAndSkipStatePerTick) {
    struct Case {
        const char* name;
        RewardedShape shape;
        // After binding, then at 1.3, 6.3 and 11.3 s: the pill refreshes on whole seconds from the start (and at
        // the first frame, 0.25 s in), so it shows the playback time of the last whole second.
        Lines perSecond;
    };
    // With offset 15, the last refresh before 6.3 s is at 6 s, when five whole seconds have
    // played, so 15 - 5 gives 10; at 11.3 s ten have played and 5 is left. A negative offset is
    // held at 0 and can be skipped at once. With skipping off the text also reads 0, but the
    // button stays disabled throughout.
    const std::vector<Case> cases{
        {"offset 15",
         {.skipAfterSeconds = 15},
         {"15s后领取观看奖励 off 0.72", "15s后领取观看奖励 off 0.72", "10s后领取观看奖励 off 0.72",
          "5s后领取观看奖励 off 0.72"}},
        {"negative offset",
         {.skipAfterSeconds = -3, .bidId = "rv-neg"},
         {"0s后领取观看奖励 on 1.00", "0s后领取观看奖励 on 1.00", "0s后领取观看奖励 on 1.00",
          "0s后领取观看奖励 on 1.00"}},
        {"no skip",
         {.skipAfterSeconds = 15, .skipEnabled = false, .bidId = "rv-noskip"},
         {"0s后领取观看奖励 off 0.72", "0s后领取观看奖励 off 0.72", "0s后领取观看奖励 off 0.72",
          "0s后领取观看奖励 off 0.72"}},
    };
    for (const Case& c : cases) {
        auto view = showView(rewardedAd(c.shape));
        Lines seen{pill(*view)};
        // Passes the ready point at 0.2 s and the first frame at 0.25 s. It also sets the later
        // samples 0.3 s past a whole second, clear of the moment the pill refreshes.
        tick(0.3);  // ready, playing
        tick(1);
        seen.push_back(pill(*view));
        tick(5);
        seen.push_back(pill(*view));
        tick(5);
        seen.push_back(pill(*view));
        EXPECT_EQ(seen, c.perSecond) << c.name;
        // At 11.3 s the 30 s video is still running, so even the ad that can be skipped from the
        // start must not look rewarded.
        EXPECT_FALSE(view->isRewardReadyPresented()) << c.name << ": no reward before the end";
        // Takes this view out before the next case, so two shows never run side by side in the
        // window.
        view->removeFromSuperview();
    }
}

// Follows one show past its end. The time adds up to 31.6 s, beyond the 30.25 s at which a 30 s
// video with its first frame at 0.25 s is over.
TEST_F(RewardedAdViewTest, AFullWatchRewardsOnceShowsTheEndCardAndClosesOnce) {
    auto view = showView(rewardedAd({.skipAfterSeconds = 5}));
    EXPECT_FALSE(view->isMediaReadyForExposure());
    // Still short of the 0.2 s at which the player is ready, so the view is in the window but has
    // nothing to expose.
    tick(0.1);
    EXPECT_TRUE(rewardedReporter_->lines.empty()) << "no exposure before playback starts";
    tick(1.5);
    EXPECT_EQ(count(rewardedReporter_->lines, "exposure rv1"), 1u)
        << ::testing::PrintToString(rewardedReporter_->lines);
    tick(30);
    EXPECT_TRUE(view->postPlayCard().isHidden() == false);
    EXPECT_TRUE(view->bottomCard().isHidden());
    EXPECT_FALSE(view->postPlayCloseButton().isHidden());
    EXPECT_EQ(view->rewardPill().textLabel().text(), "可领取奖励");
    // The order is part of the contract with the host: completion is told before the reward, and
    // the reward comes once, without waiting for the close.
    EXPECT_EQ(rewardedDelegate_->lines, (Lines{"cache", "show", "start", "expose", "complete", "reward rv1"}));
    // The second tap stands for a double tap on the close button; it must add neither a finish nor
    // a second reward.
    view->onTapClose();
    view->onTapClose();
    EXPECT_EQ(finishes_, (Lines{"closedByUser"}));
    EXPECT_EQ(rewardedDelegate_->lines.back(), "close") << "the finish goes to the view's owner";
    EXPECT_EQ(count(rewardedReporter_->lines, "reward rv1"), 1u);
    // A timer left running after the finish could still refresh or end a show that is over.
    EXPECT_FALSE(view->hasSkipTimer());
}

// The video is watched to its end as in the full watch, but the placement has no reward left. The
// end card must still appear, without the pill that would offer one, and the host hears the
// refusal as a playback failure instead of a reward.
TEST_F(RewardedAdViewTest, TheEndCardPromisesNoRewardThePlacementsFrequencyRefused) {
    QORAdLoadDecision decision;
    // The frequency controller is shared by the process and counts by this id, so the id must not
    // be used by another test that expects a fresh allowance.
    decision.mediaSiteId = "ms-view-frequency";
    // The limit comes from the decision alone, since the ad's own policy leaves
    // maxRewardPerSession unset.
    decision.frequencyPolicy = QORFrequencyPolicy{.maxRewardPerSession = 1};
    // The placement's one reward of the session is spent already.
    ASSERT_FALSE(
        QORFrequencyController::shared()->checkAndRecordReward("ms-view-frequency", decision.frequencyPolicy).limited);
    auto view = showView(rewardedAd({.skipAfterSeconds = 5, .decision = decision}));
    tick(0.1);
    tick(1.5);
    tick(30);
    EXPECT_FALSE(view->postPlayCard().isHidden());
    EXPECT_TRUE(view->rewardPill().isHidden()) << "the pill reads " << view->rewardPill().textLabel().text();
    EXPECT_EQ(count(rewardedDelegate_->lines, "reward rv1"), 0u);
    EXPECT_EQ(rewardedDelegate_->lines.back(), "failPlayback strategyFrequencyLimited");
}

// At 2 s fewer than 5 seconds have played and the tap is ignored; at 6 s about 5.75 have played
// and the same tap ends the show. The host hears skip and then close, with no complete or reward
// between them.
TEST_F(RewardedAdViewTest, SkipOnlyFromTheSkipPointEndsWithSkipped) {
    auto view = showView(rewardedAd({.skipAfterSeconds = 5}));
    tick(2);
    view->rewardPill().onTapClose();
    EXPECT_TRUE(finishes_.empty()) << "before the skip point";
    tick(4);
    view->rewardPill().onTapClose();
    EXPECT_EQ(finishes_, (Lines{"skipped"}));
    EXPECT_EQ(rewardedDelegate_->lines, (Lines{"cache", "show", "start", "expose", "skip", "close"}));
    EXPECT_EQ(count(rewardedReporter_->lines, "reward"), 0u);
}

// The limit runs from the start of the show, not from the first frame: at 3.2 s the view has
// closed although only about 2.95 s of video were shown. The show is still running at 2.9 s, which
// pins the moment from both sides.
TEST_F(RewardedAdViewTest, TheShowTimeoutEndsThePresentationMidVideoWithoutReward) {
    auto view = showView(rewardedAd({.skipAfterSeconds = 5, .showTimeout = 3}));
    tick(2.9);
    EXPECT_TRUE(finishes_.empty());
    EXPECT_TRUE(isPlaying(*view));
    tick(0.3);
    EXPECT_EQ(finishes_, (Lines{"autoClosed"}));
    // The first reason wins; a later call with another reason must not reach the owner.
    view->finish(Reason::failed);
    EXPECT_EQ(finishes_, (Lines{"autoClosed"})) << "finish runs once";
    EXPECT_EQ(count(rewardedDelegate_->lines, "reward"), 0u);
}

// Leaving the window pauses the player but keeps the started flag, and that flag is what stops the
// second attach from telling the host about another start.
TEST_F(RewardedAdViewTest, DetachingPausesAndAttachingAgainDoesNotStartTwice) {
    auto view = showView(rewardedAd());
    tick(1);
    ASSERT_TRUE(isPlaying(*view));
    view->removeFromSuperview();
    // Lets work queued by the removal run before the player is checked.
    MainLoop::shared().drain();
    EXPECT_FALSE(isPlaying(*view));
    EXPECT_TRUE(view->didStart());
    window_->addSubview(view);
    tick(1);
    EXPECT_EQ(count(rewardedDelegate_->lines, "start"), 1u);
}

// A rewarded show whose video fails is over: its host hears one failure, and nothing of the show is reported or
// told after it, however late its media becomes ready or its decoder's error comes; its player is released.
TEST_F(RewardedAdViewTest, AFailedShowIsToldOnceAndReportsNothingAfterwards) {
    struct Case {
        const char* name;
        platform::media::MediaScript script;
    };
    // Both scripts speak up only after the view's own first frame limit, at 0.1 and 0.2 s past it,
    // so the timeout always fails the show first and the late event has to be ignored.
    platform::media::MediaScript readyAfterTheLimit;
    readyAfterTheLimit.readyAfterSeconds = QORVideoPlayerView::firstFrameTimeoutSeconds + 0.1;
    readyAfterTheLimit.durationSeconds = 30;
    const std::vector<Case> cases{
        {"media ready just after the limit", readyAfterTheLimit},
        {"a decode error after the limit",
         platform::media::MediaScript::failing("Cannot Decode", QORVideoPlayerView::firstFrameTimeoutSeconds + 0.2)},
    };
    // Returns what follows the first failure line. When there is none it returns a marker line, so
    // the comparison with an empty list fails instead of passing for the wrong reason.
    const auto after = [](const Lines& lines, const std::function<bool(const std::string&)>& isFailure) {
        const auto failure = std::find_if(lines.begin(), lines.end(), isFailure);
        return failure == lines.end() ? Lines{"no failure"} : Lines(failure + 1, lines.end());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the fixture's script for the same URL; it has to happen before the view is
        // shown, as the start makes the player.
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kRewardedVideoURL), c.script);
        rewardedReporter_->lines.clear();
        rewardedDelegate_->lines.clear();
        finishes_.clear();
        auto view = showView(rewardedAd());
        tick(0.1);
        // Held weakly, so the check after the failure proves that the last owner let go of the
        // player; a shared pointer here would keep it alive.
        const std::weak_ptr<platform::media::Player> player = view->playerView().player();
        ASSERT_FALSE(player.expired());
        // Goes 20 s beyond the limit, long after the late ready or decode error of either script
        // would have come.
        tick(QORVideoPlayerView::firstFrameTimeoutSeconds + 20);
        // A tap on the dead show must add no line to either recorder, which the two checks below
        // would reveal.
        view->onTapMainAsset(platform::ui::Point{100, 100});
        const Lines& told = rewardedDelegate_->lines;
        EXPECT_EQ(count(told, "failPlayback"), 1u) << ::testing::PrintToString(told);
        EXPECT_EQ(after(told, [](const std::string& line) { return line.starts_with("failPlayback"); }), Lines{})
            << ::testing::PrintToString(told);
        const Lines& reported = rewardedReporter_->lines;
        EXPECT_EQ(after(reported, [](const std::string& line) { return line.ends_with(" error"); }), Lines{})
            << ::testing::PrintToString(reported);
        EXPECT_EQ(finishes_, Lines{"failed"});
        EXPECT_EQ(view->playerView().player(), nullptr);
        EXPECT_TRUE(player.expired());
        view->removeFromSuperview();
    }
}

// Binding and starting are separate steps. Binding again clears both the started and the finished
// flag, but a view that is already in a window gets no new attach to start it, so the owner has to
// call startIfNeeded() itself.
TEST_F(RewardedAdViewTest, ABindStartsNothingUntilAWindowAndARebindStartsAfresh) {
    auto view = showView(rewardedAd(), false);
    EXPECT_FALSE(view->didStart());
    EXPECT_FALSE(view->hasSkipTimer());
    window_->addSubview(view);
    EXPECT_TRUE(view->didStart());
    tick(1);
    view->finish(Reason::closedByUser);
    EXPECT_TRUE(view->didFinish());
    view->bind(rewardedAd({.bidId = "rv2"}), rewardedBridge(), std::nullopt,
               QORRewardedVideoAdView::initialExposureConfig);
    EXPECT_FALSE(view->didFinish());
    EXPECT_FALSE(view->didStart()) << "bound again in the same window: not started until asked";
    view->startIfNeeded();
    EXPECT_TRUE(view->didStart());
    EXPECT_EQ(view->model()->rewardedData.bidId, "rv2");
}

// A blank URL and a URL of a wrong scheme are told apart by their error. In both cases the host
// hears cache and then the failure, never show, and no report coordinator is left behind. Spaces
// around a good URL do no harm.
TEST_F(RewardedAdViewTest, BindFailuresLeaveNoPresentation) {
    auto empty = showView(rewardedAd({.videoURL = "  ", .bidId = "rv-empty"}));
    EXPECT_FALSE(empty->isPresentable());
    EXPECT_EQ(empty->reportCoordinator(), nullptr);
    EXPECT_EQ(rewardedDelegate_->lines, (Lines{"cache", "failPlayback invalidResponseFormat"}));

    for (const char* refused : {"ftp://v.example.com/a.mp4", "file:///tmp/a.mp4", "javascript:alert(1)"}) {
        SCOPED_TRACE(refused);
        rewardedDelegate_->lines.clear();
        auto notWeb = showView(rewardedAd({.videoURL = refused, .bidId = "rv-refused"}));
        EXPECT_FALSE(notWeb->isPresentable());
        EXPECT_EQ(notWeb->reportCoordinator(), nullptr);
        EXPECT_EQ(rewardedDelegate_->lines, (Lines{"cache", "failPlayback missingRequiredField"}))
            << "refused before the show is announced";
    }

    auto padded = showView(rewardedAd({.videoURL = std::string(" ") + kRewardedVideoURL + " ", .bidId = "rv-pad"}));
    EXPECT_TRUE(padded->isPresentable()) << "the URL is made from the trimmed text";
}

TEST_F(RewardedAdViewTest, ControlsAndTheirTexts) {
    QORRewardedVideoRewardPill pill;
    // A negative count is shown as 0, the same rule the pill case with offset -3 relies on.
    pill.updateCountdown(-4);
    EXPECT_EQ(pill.textLabel().text(), "0s后领取观看奖励");
    // Once the reward is ready, late countdown ticks must not write over the pill, so the 9 leaves
    // the text as it was.
    pill.setRewardReady(true);
    pill.updateCountdown(9);
    EXPECT_EQ(pill.textLabel().text(), "0s后领取观看奖励") << "not while ready";
    EXPECT_EQ(pill.closeButton().accessibilityIdentifier(), "qor_rewarded_skip");

    QORRewardedVideoSkipButton skip;
    // The seven seconds left do not show in the title; only the enabled flag changes the look,
    // from 0.85 to full alpha.
    skip.update(7, false);
    EXPECT_EQ(skip.title(), "跳过");
    EXPECT_FALSE(skip.isEnabled());
    EXPECT_DOUBLE_EQ(skip.alpha(), 0.85);
    skip.update(0, true);
    EXPECT_DOUBLE_EQ(skip.alpha(), 1.0);

    QORRewardedVideoRewardInfoView info;
    info.bind(
        QORRewardedInfo{.rewardId = "id", .rewardName = "coins", .rewardAmount = 30, .rewardMetadata = std::nullopt});
    EXPECT_EQ(info.titleLabel().text(), "奖励");
    EXPECT_EQ(info.valueLabel().text(), "coins x30");
}

// The mute control is the icon the other video views show, muted or not, and stays one when tapped: the style
// set after the state left the text style's word 静音 in the circle.
TEST_F(RewardedAdViewTest, TheMuteControlIsTheIconMutedOrNot) {
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted ? "muted" : "with sound");
        // The model is changed after mapping because the shape has no field for sound; both
        // starting states must give the same icon style.
        auto model = rewardedAd();
        model.videoData.playbackConfig.initialMuted = muted;
        auto view = showView(model);
        tick(1);
        const auto& mute = view->muteButton();
        const auto expectIcon = [&](const char* moment) {
            EXPECT_TRUE(mute.useCompactIconStyle()) << moment;
            EXPECT_NE(mute.image(platform::ui::ControlState::normal), nullptr) << moment;
            // No title at all is required, as an empty icon style could otherwise still carry the
            // text word.
            EXPECT_EQ(mute.title(platform::ui::ControlState::normal), std::nullopt) << moment;
        };
        expectIcon("shown");
        const Rect frame = mute.frame();
        // Sent through the window rather than by calling the control, so a view lying over the
        // button would fail the test. The frame serves as a window position because the ad view
        // sits at the window's origin.
        platform::ui::EventInjector(*window_).tap({frame.midX(), frame.midY()});
        tick(0.1);
        EXPECT_NE(mute.isMuted(), muted) << "the tap reached the control";
        expectIcon("tapped");
        view->removeFromSuperview();
    }
}

TEST_F(RewardedAdViewTest, ComplianceLineAndSizes) {
    EXPECT_EQ(QORRewardedVideoAdView::makeComplianceText(std::nullopt), "");
    RespApp app;
    // The privacy link has its own entry on the card, so on its own it yields no compliance line.
    app.privacyPolicy = "https://example.com/privacy";
    EXPECT_EQ(QORRewardedVideoAdView::makeComplianceText(app), "") << "privacy only";
    // Sample values for each rule: the developer is trimmed, a blank description is dropped, and
    // the permissions are only said to be provided, not listed. The size is 1,572,864 / 1,048,576
    // = 1.5, hence 1.5MB. Parts are joined by two spaces.
    app.developer = " Dev Co ";
    app.name = "Shop";
    app.appVersion = "1.2";
    app.size = 1'572'864;
    app.permission = "camera, contacts";
    app.desc = "  ";
    EXPECT_EQ(QORRewardedVideoAdView::makeComplianceText(app),
              "推广主体：Dev Co  应用：Shop  版本：1.2  大小：1.5MB  权限：已提供");
    // Sizes step up by 1024, so 2,147,483,648 bytes are exactly 2.0GB. Zero and a missing size
    // both give nothing, so the line leaves the part out.
    EXPECT_EQ(QORRewardedVideoAdView::formatAppSize(2'147'483'648LL), "2.0GB");
    EXPECT_EQ(QORRewardedVideoAdView::formatAppSize(0), std::nullopt);
    EXPECT_EQ(QORRewardedVideoAdView::formatAppSize(std::nullopt), std::nullopt);
}

// Frames at 390 x 844 with the safe insets of a notched phone.
TEST_F(RewardedAdViewTest, LayoutFramesWithAndWithoutCompliance) {
    auto window = platform::ui::Window::make(Rect{0, 0, 390, 844});
    window->setSafeAreaInsets(platform::ui::EdgeInsets{.top = 47, .left = 0, .bottom = 34, .right = 0});
    window->makeKeyAndVisible();
    struct Case {
        const char* name;
        std::optional<RespApp> app;
        double cardHeight;
        bool descBelowCompliance;
    };
    RespApp privacyOnly;
    privacyOnly.privacyPolicy = "https://example.com/privacy";
    for (const Case& c :
         {Case{"no app record", std::nullopt, 64, false}, Case{"privacy only", privacyOnly, 96, true}}) {
        auto model = rewardedAd();
        model.rewardedData.rawBid.mutate().app = c.app;
        auto view = std::make_shared<QORRewardedVideoAdView>(Rect{0, 0, 390, 844});
        view->bind(model, rewardedBridge(), std::nullopt, QORRewardedVideoAdView::initialExposureConfig);
        window->addSubview(view);
        window->layoutIfNeeded();
        // The card stands 16 above the bottom inset of 34: for a height of 64 its top is 844 - 34
        // - 16 - 64 = 730, for 96 it is 698. Its width is 390 less 14 on either side.
        EXPECT_EQ(view->bottomCard().frame(), (Rect{14, 844 - 34 - 16 - c.cardHeight, 362, c.cardHeight})) << c.name;
        // The end card takes the lower half of the screen and runs to its very edge, under the
        // bottom inset.
        EXPECT_EQ(view->postPlayCard().frame(), (Rect{0, 422, 390, 422})) << c.name;
        EXPECT_EQ(view->rewardPill().frame().origin.y, 47 + 12) << c.name;
        EXPECT_EQ(view->rewardPill().frame().origin.x, 16) << c.name;
        EXPECT_EQ(view->muteButton().frame(), (Rect{390 - 12 - 32, 59, 32, 32})) << c.name;
        // Exactly one of these two constraints may be active; both together would tie the
        // description to two places, and neither would leave it without a top.
        EXPECT_EQ(view->postPlayDescTopToComplianceConstraint().isActive(), c.descBelowCompliance) << c.name;
        EXPECT_EQ(view->postPlayDescTopToBrandConstraint().isActive(), !c.descBelowCompliance) << c.name;
        EXPECT_TRUE(view->complianceDetailLabel().isHidden()) << c.name;
        EXPECT_EQ(view->postPlayPrivacyEntryButton().isHidden(), !c.app.has_value()) << c.name;
        view->removeFromSuperview();
    }
}

// On the demo's phone (390 x 844, notched), with an app record as ads carry it: the texts keep beside the call
// to action, and the end card's close button, reward pill, ad badge and brand name keep apart.
TEST_F(RewardedAdViewTest, TheCardsKeepTheirTextsAndControlsApart) {
    // Resizes the fixture's own window, as the default view size of 375 x 812 is not the phone
    // meant here.
    window_->setFrame(Rect{0, 0, 390, 844});
    window_->setSafeAreaInsets(platform::ui::EdgeInsets{.top = 47, .left = 0, .bottom = 34, .right = 0});
    RespApp app;
    app.name = "Castle Quest";
    app.developer = "Quest Studio";
    app.appVersion = "3.1.0";
    app.size = 1'572'864;
    app.permission = "storage";
    app.privacyPolicy = "https://www.example.com/privacy";
    const auto inWindow = [](const platform::ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
    // An ad without an icon has to close the gap the icon would take, on both cards, so each
    // measurement is made with and without one.
    for (const std::string icon : {"", "/img/icon.png"}) {
        SCOPED_TRACE(icon.empty() ? "without an icon" : "with an icon");
        auto model = rewardedAd({.skipAfterSeconds = 5});
        model.rewardedData.rawBid.mutate().app = app;
        model.rewardedData.iconURL = icon.empty() ? "" : url(icon);
        auto view = std::make_shared<QORRewardedVideoAdView>(Rect{0, 0, 390, 844});
        view->bind(model, rewardedBridge(), QORAdActionHandler::makeForShownAd(),
                   QORRewardedVideoAdView::initialExposureConfig);
        window_->addSubview(view);
        views_.push_back(view);
        window_->layoutIfNeeded();
        ASSERT_FALSE(view->complianceDetailLabel().isHidden());
        EXPECT_FALSE(inWindow(view->complianceDetailLabel()).intersects(inWindow(view->ctaButton())));
        // No empty disc on the bottom card either: its texts start where the icon would be.
        EXPECT_EQ(view->brandIconView().isHidden(), icon.empty());
        // Without an icon the text begins at the card's padding of 12; with one, 10 after the
        // icon's right edge.
        const double textStart =
            icon.empty() ? inWindow(view->bottomCard()).minX() + 12 : inWindow(view->brandIconView()).maxX() + 10;
        EXPECT_EQ(inWindow(view->brandNameLabel()).minX(), textStart);
        if (!icon.empty()) {
            // The picture loads asynchronously, so the drawn pixel means nothing until the image
            // is there.
            ASSERT_TRUE(waitFor([&] { return view->brandIconView().image() != nullptr; }));
            const double scale = 2;
            const auto drawn = platform::ui::Snapshot::image(
                *view, platform::ui::Snapshot::Options{.scale = scale, .background = std::nullopt});
            ASSERT_NE(drawn, nullptr);
            // The icon's centre is relative to the bottom card, so the card's origin is added to
            // get a point in the drawn view. The summed colour difference must pass 0.1, which the
            // plain placeholder colour would not.
            const auto shown = testkit::pixelAt(
                *drawn, view->brandIconView().frame().center() + view->bottomCard().frame().origin, scale);
            const auto placeholder = *view->brandIconView().backgroundColor();
            EXPECT_GT(std::fabs(shown.red - placeholder.red) + std::fabs(shown.green - placeholder.green) +
                          std::fabs(shown.blue - placeholder.blue),
                      0.1)
                << "the icon's picture, not the bare placeholder disc";
        }
        // Both calls to action read as enabled buttons on their light cards.
        for (const auto& [cta, cardView] : {std::pair<const platform::ui::Button*, const platform::ui::View*>{
                                                &view->ctaButton(), &view->bottomCard()},
                                            {&view->postPlayCTAButton(), &view->postPlayCard()}}) {
            // Colours may be translucent, so each is laid over what lies beneath it, down to
            // black, before the contrast is taken.
            const auto background = testkit::over(
                *cta->backgroundColor(), testkit::over(*cardView->backgroundColor(), platform::ui::Color::black()));
            EXPECT_GE(testkit::contrastRatio(testkit::over(cta->titleColor(), background), background), 3);
        }

        // Runs past the end of the 30 s video, so the measurements from here on are of the end
        // card.
        tick(31);
        ASSERT_FALSE(view->postPlayCard().isHidden());
        window_->layoutIfNeeded();
        const Rect card = inWindow(view->postPlayCard());
        const Rect close = inWindow(view->postPlayCloseButton());
        EXPECT_FALSE(close.intersects(inWindow(view->rewardPill())));
        EXPECT_LE(inWindow(view->cornerAdTagView()).maxY(), card.minY()) << "the badge sits above the end card";
        EXPECT_EQ(view->postPlayIconView().isHidden(), icon.empty());
        const double brandTop = inWindow(view->postPlayBrandLabel()).minY();
        const double top = icon.empty() ? brandTop : inWindow(view->postPlayIconView()).minY();
        if (!icon.empty()) {
            EXPECT_EQ(brandTop, inWindow(view->postPlayIconView()).maxY() + 16) << "no empty slot above the brand name";
        }
        const Rect cta = inWindow(view->postPlayCTAButton());
        EXPECT_EQ(cta.minY(), inWindow(view->postPlayDescLabel()).maxY() + 24)
            << "no empty band between the texts and the call to action";
        // Compares the gap above the first item with the gap below the button, the latter measured
        // to the bottom inset at 844 - 34 = 810 and not to the card's edge. One point of rounding
        // is allowed.
        EXPECT_NEAR(top - card.minY(), 844 - 34 - cta.maxY(), 1) << "what the card holds sits in its middle";
        EXPECT_TRUE(view->rewardPill().closeButton().isHidden()) << "one close control: the end card's";
        view->removeFromSuperview();
    }
}

// While the video plays and on the end card: the cards hide the video under them and their texts read on them,
// and the controls keep inside a notched phone's safe area and apart, in a host's window as made (its safe area
// the phone's) and in one whose insets the host set.
TEST_F(RewardedAdViewTest, TheCardsHideTheVideoAndTheControlsKeepToTheSafeArea) {
    using platform::ui::Color;
    using platform::ui::View;
    RespApp app;
    app.name = "Castle Quest";
    app.developer = "Quest Studio";
    app.appVersion = "3.1.0";
    app.privacyPolicy = "https://www.example.com/privacy";
    // The same limits are expected in both windows, so a window whose insets nobody set must lay
    // the controls out as the notched phone does.
    for (const bool hostSetsInsets : {false, true}) {
        SCOPED_TRACE(hostSetsInsets ? "insets set by the host" : "a host's window as made");
        auto window = platform::ui::Window::make(Rect{0, 0, 390, 844});
        if (hostSetsInsets)
            window->setSafeAreaInsets(platform::ui::EdgeInsets{.top = 47, .left = 0, .bottom = 34, .right = 0});
        window->makeKeyAndVisible();
        auto model = rewardedAd({.skipAfterSeconds = 5});
        model.rewardedData.rawBid.mutate().app = app;
        auto view = std::make_shared<QORRewardedVideoAdView>(Rect{0, 0, 390, 844});
        view->bind(model, rewardedBridge(), QORAdActionHandler::makeForShownAd(),
                   QORRewardedVideoAdView::initialExposureConfig);
        window->addSubview(view);
        views_.push_back(view);
        window->layoutIfNeeded();
        const auto inWindow = [](const View& v) { return v.convertRectTo(v.bounds(), nullptr); };
        const Rect safe{0, 47, 390, 844 - 47 - 34};
        // Fills the layer beneath the cards with one colour by way of the poster, so the helper
        // can change what lies under a card and look for any change on top of it.
        const auto under = [&](const Color& colour) {
            view->posterView().setHidden(false);
            view->posterView().setImage(platform::ui::Image::filled({390, 844}, colour));
        };
        const auto expectCardHidesTheVideo = [&](const View& card,
                                                 std::initializer_list<const platform::ui::Label*> texts) {
            window->layoutIfNeeded();
            EXPECT_EQ(testkit::showThrough(*view, card, under, 8), 0) << "nothing shows through the card";
            const Color background = testkit::over(*card.backgroundColor(), Color::black());
            for (const platform::ui::Label* label : texts) {
                SCOPED_TRACE(label->text());
                // Running text has to reach 4.5, a stricter bound than the 3 asked of the button
                // titles in the previous test.
                EXPECT_GE(testkit::contrastRatio(testkit::over(label->textColor(), background), background), 4.5);
            }
        };
        const auto expectControlsApartInTheSafeArea = [&](std::initializer_list<const View*> controls) {
            EXPECT_EQ(testkit::partsOutsideSafeArea(*view, safe), std::vector<std::string>{});
            const std::vector<const View*> list(controls);
            for (std::size_t i = 0; i < list.size(); ++i) {
                SCOPED_TRACE(list[i]->accessibilityIdentifier());
                const Rect frame = inWindow(*list[i]);
                EXPECT_TRUE(safe.contains(frame)) << "inside the safe area";
                // Starting at i + 1 compares each pair once and never a control with itself.
                for (std::size_t j = i + 1; j < list.size(); ++j) EXPECT_FALSE(frame.intersects(inWindow(*list[j])));
            }
        };

        ASSERT_FALSE(view->complianceDetailLabel().isHidden());
        expectCardHidesTheVideo(view->bottomCard(),
                                {&view->brandNameLabel(), &view->productDescLabel(), &view->complianceDetailLabel()});
        expectControlsApartInTheSafeArea(
            {&view->rewardPill(), &view->muteButton(), &view->ctaButton(), &view->cornerAdTagView()});

        // The same checks are repeated on the end card, where the close button joins the controls
        // and must keep clear of the reward pill and the mute button.
        tick(31);
        ASSERT_FALSE(view->postPlayCard().isHidden());
        expectCardHidesTheVideo(view->postPlayCard(), {&view->postPlayBrandLabel(), &view->postPlayDescLabel(),
                                                       &view->postPlayComplianceDetailLabel()});
        expectControlsApartInTheSafeArea({&view->postPlayCloseButton(), &view->rewardPill(), &view->muteButton(),
                                          &view->postPlayCTAButton(), &view->cornerAdTagView()});
        view->removeFromSuperview();
    }
}

}  // namespace
}  // namespace qor
