// The SDK object's rewarded show paths and the container's end, in a phone window on the manual clock.
#include <gtest/gtest.h>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"
#include "qor/formats/rewarded/QORRewardedVideoReportCoordinator.h"
#include "qor/formats/rewarded/QORRewardedVideoRewardPill.h"
#include "qor/formats/rewarded/QORRewardedVideoSession.h"
#include "qor/formats/rewarded/testdata/RecordingRewarded.h"
#include "qor/formats/rewarded/testdata/RewardedFixtures.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/response/QOROpenMeasurementConfig.h"
#include "testing/AdViewFixture.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::media::MediaScriptRegistry;
using rewarded_testing::RecordingRewardedDelegate;
using Lines = std::vector<std::string>;

// Exercises the SDK's rewarded show from the host's side: what it hears, in which order, and when
// the same bid may be shown again. The tests map a model, show it from root_ and compare the lines
// the delegate wrote down. A show holds two guards in shared singletons, one in the tracker and
// one in the presentation controller, and guardsFree probes both after an end. The fixture scripts
// a single video URL, moves time with tick, and puts the shared objects back when a test is over.
constexpr const char* kShowVideoURL = "https://v.example.com/show.mp4";

// The mapping runs on the playable URL whatever videoURL says, so dereferencing its result does
// not depend on the URL under test.
QORRewardedVideoDisplayModel showModel(std::string bidId, std::string videoURL = kShowVideoURL) {
    Bid bid = rewarded_testing::videoBid(bidId, 10, kShowVideoURL);
    // Autoplay does not wait for exposure here, which is why the expected lines have "start"
    // before "expose". The reward comes with the end of the video, and without auto-close the view
    // then stays up until a test ends it.
    auto model = *QORRewardedVideoDisplayModelMapper::map(bid, "req-" + bidId, "trace-" + bidId, 60, 5,
                                                          QORVideoPlaybackConfig{.autoplayEnabled = true,
                                                                                 .initialMuted = true,
                                                                                 .resumeWhenVisible = true,
                                                                                 .autoplayRequiresExposure = false},
                                                          QORRewardedVideoPolicy{.skipAfterSeconds = 0,
                                                                                 .autoCloseAfterReward = false,
                                                                                 .skipEnabled = true,
                                                                                 .rewardOnVideoComplete = true,
                                                                                 .maxRewardPerSession = {}},
                                                          std::nullopt);
    // Swapped in after the mapping, so a refused show is down to this URL alone; the bid that was
    // mapped keeps kShowVideoURL.
    model.videoData.videoAsset.url = std::move(videoURL);
    return model;
}

class RewardedShowTest : public testkit::AdViewFixture {
protected:
    RewardedShowTest() {
        // Scripts sit in a shared registry, so those of an earlier test go before this one adds
        // its own.
        MediaScriptRegistry::shared().reset();
        platform::media::MediaScript script;
        // Ready at 0.2 s and 10 s long, the video ends about 10.2 s after the show, within a
        // tick(11). The 30 s duration that videoBid writes into the bid plays no part in this.
        script.readyAfterSeconds = 0.2;
        script.durationSeconds = 10;
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kShowVideoURL), script);
        // Puts root_ into the window, so that what it presents is on screen.
        window_->setRootViewController(root_);
        QORAdTracker::shared().configure(true);
        // The duplicate test reads its error back from this recorder.
        QORAdEventRecorder::shared().configure(true);
    }
    ~RewardedShowTest() override {
        // Runs queued work off while the script, the tracker and the fixture's members still
        // exist; left in the shared loop it would run during a later test.
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    // Null means that the show was refused.
    std::shared_ptr<QORRewardedVideoContainerViewController> show(const QORRewardedVideoDisplayModel& model) {
        return sdk_->showRewardedVideoAd(model, *root_, delegate_, QORRewardedVideoAdView::initialExposureConfig);
    }
    // Whether a new presentation of the bid would pass both guards (and releases them again).
    static bool guardsFree(const std::string& bidId) {
        // Both guards are tried before the results are combined, so one that is held does not hide
        // the state of the other. The tracker's key has the "rewarded|" prefix, the controller
        // takes the bare bid id.
        const bool tracker = QORAdTracker::shared().beginPresentationDedup("rewarded|" + bidId);
        const bool presenting = QORRewardedVideoPresentationController::shared().beginPresenting(bidId);
        // Releases only what this probe took. Ending a guard that was refused would free the bid
        // of a show still on screen.
        if (tracker) QORAdTracker::shared().endPresentationDedup("rewarded|" + bidId);
        if (presenting) QORRewardedVideoPresentationController::shared().endPresenting(bidId);
        return tracker && presenting;
    }

    // Never initialised in these tests: the shows start from a model that is already mapped.
    std::shared_ptr<QORSdk> sdk_ = QORSdk::make();
    std::shared_ptr<platform::ui::ViewController> root_ = std::make_shared<platform::ui::ViewController>();
    // Held by the fixture, so the lines can still be read after a container is gone.
    std::shared_ptr<RecordingRewardedDelegate> delegate_ = std::make_shared<RecordingRewardedDelegate>();
};

TEST_F(RewardedShowTest, PresentsFullScreenAndAFinishTellsTheHostAndFreesTheBid) {
    auto container = show(showModel("s-full"));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(root_->presentedViewController(), container.get());
    EXPECT_EQ(container->modalPresentationStyle(), platform::ui::ModalPresentationStyle::fullScreen);
    EXPECT_EQ(container->modalTransitionStyle(), platform::ui::ModalTransitionStyle::crossDissolve);
    EXPECT_EQ(container->view().backgroundColor(), platform::ui::Color::black());
    // Started within the show call, before the clock has moved.
    EXPECT_TRUE(container->rewardedView()->didStart());
    EXPECT_FALSE(guardsFree("s-full"));
    // Past the end of the video at about 10.2 s, so the tap below closes a completed video and the
    // delegate hears "close" and not "skip".
    tick(11);
    container->rewardedView()->onTapClose();
    EXPECT_EQ(root_->presentedViewController(), nullptr) << "dismissed without animation";
    // The whole sequence is compared, so an extra or repeated call fails as well as a missing one.
    EXPECT_EQ(delegate_->lines,
              (Lines{"cache", "show", "start", "expose", "complete", "reward s-full", "close", "finish closedByUser"}));
    EXPECT_TRUE(guardsFree("s-full"));
    EXPECT_NE(show(showModel("s-full")), nullptr) << "shown again after the finish";
}

TEST_F(RewardedShowTest, ADuplicateIsRefusedWithTheTrackerOnAndOff) {
    for (bool tracing : {true, false}) {
        // With tracing on, the tracker's guard refuses the second show and records an error. With
        // it off, the controller's guard has to refuse on its own and leaves a log line.
        QORAdTracker::shared().configure(tracing);
        QORAdEventRecorder::shared().configure(true);
        // A bid id for each round, so an error recorded in the first cannot be taken for one of
        // the second.
        const std::string bid = tracing ? "s-dup-on" : "s-dup-off";
        auto first = show(showModel(bid));
        ASSERT_NE(first, nullptr);
        // Drops the lines of the first show; whatever is there afterwards came from the duplicate.
        delegate_->lines.clear();
        testkit::LogCapture logs;
        EXPECT_EQ(show(showModel(bid)), nullptr) << tracing;
        EXPECT_TRUE(delegate_->lines.empty()) << "the delegate is not called";
        const auto errors = QORAdEventRecorder::shared().snapshot(100).recentErrors;
        if (tracing) {
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.back().code, QORErrorCode::duplicatePresentation);
            EXPECT_EQ(errors.back().debugDescription, "tracker duplicate presentation bid=" + bid);
        } else {
            // Errors left from the round before are allowed, only the tracker's message for this
            // bid is not.
            EXPECT_TRUE(errors.empty() ||
                        errors.back().debugDescription != "tracker duplicate presentation bid=" + bid);
            EXPECT_TRUE(logs.anyLineContains("rewarded duplicate show blocked bid=" + bid));
        }
        // Ends the first show, which the refused duplicate must have left in charge of both
        // guards.
        first->rewardedView()->finish(QORRewardedVideoFinishReason::closedByUser);
        EXPECT_TRUE(guardsFree(bid));
    }
}

TEST_F(RewardedShowTest, EmbedsWhenTheViewControllerAlreadyPresentsAndDetachesOnFinish) {
    auto other = std::make_shared<platform::ui::ViewController>();
    // A view controller presents one other at a time, so this takes the slot and the show has to
    // embed.
    root_->present(other, false);
    // A known, non-empty size, so that comparing the container's frame with the bounds says
    // something.
    root_->view().setFrame(platform::ui::Rect{0, 0, 375, 812});
    auto container = show(showModel("s-embed"));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->parent(), root_.get());
    EXPECT_EQ(container->view().superview(), &root_->view());
    EXPECT_EQ(container->view().frame(), root_->view().bounds());
    container->rewardedView()->finish(QORRewardedVideoFinishReason::autoClosed);
    // An embedded container has no presentation to dismiss; the finish has to undo both the parent
    // link and the superview link.
    EXPECT_EQ(container->parent(), nullptr);
    EXPECT_EQ(container->view().superview(), nullptr);
    EXPECT_EQ(delegate_->lines.back(), "finish autoClosed");
    EXPECT_TRUE(guardsFree("s-embed"));
    root_->dismiss(false);
}

TEST_F(RewardedShowTest, AShowIntoAPlainViewAlwaysRefuses) {
    platform::ui::View plain;
    EXPECT_EQ(sdk_->showRewardedVideoAd(showModel("s-plain"), plain, delegate_,
                                        QORRewardedVideoAdView::initialExposureConfig),
              nullptr);
    // Checked before the second show, which has no delegate and must be refused just the same.
    EXPECT_EQ(delegate_->lines, (Lines{"failPlayback invalidResponseFormat"}));
    EXPECT_EQ(sdk_->showRewardedVideoAd(showModel("s-plain"), plain, {}, QORRewardedVideoAdView::initialExposureConfig),
              nullptr);
    // Two refusals of the same bid, and neither may leave a guard taken.
    EXPECT_TRUE(guardsFree("s-plain"));
}

TEST_F(RewardedShowTest, AnUnplayableBindingIsNotShownAndReleasesTheBid) {
    struct Case {
        const char* name;
        QORRewardedVideoDisplayModel model;
        Lines heard;
    };
    // Its video is playable; only the measurement set below stands in the way of the show.
    auto measured = showModel("s-om");
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    // The model carries the bid twice, directly and inside displayModel. Both get the measurement,
    // so the two copies agree whichever one is read.
    measured.rawBid.mutate().omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    measured.displayModel.mutate().rawBid.mutate().omMeasurement = measured.rawBid->omMeasurement;
    // Never "show": nothing is on screen. The failure, if any, then one end.
    const std::vector<Case> cases{
        {"empty URL", showModel("s-empty", " "), {"cache", "failPlayback invalidResponseFormat", "finish failed"}},
        {"ftp URL",
         showModel("s-ftp", "ftp://v.example.com/a.mp4"),
         {"cache", "failPlayback missingRequiredField", "finish failed"}},
        {"file URL",
         showModel("s-file", "file:///tmp/a.mp4"),
         {"cache", "failPlayback missingRequiredField", "finish failed"}},
        {"script URL",
         showModel("s-script", "javascript:alert(1)"),
         {"cache", "failPlayback missingRequiredField", "finish failed"}},
        {"measurement refused", measured, {"cache", "finish failed"}},
    };
    for (const Case& c : cases) {
        delegate_->lines.clear();
        testkit::LogCapture logs;
        EXPECT_EQ(show(c.model), nullptr) << c.name;
        EXPECT_EQ(root_->presentedViewController(), nullptr) << c.name;
        EXPECT_EQ(delegate_->lines, c.heard) << c.name;
        // Checked right after the refusal: the host can try the bid again without waiting for a
        // timer.
        EXPECT_TRUE(guardsFree(c.model.rewardedData.bidId)) << c.name;
        EXPECT_TRUE(logs.anyLineContains("rewarded video not presentable bid=" + c.model.rewardedData.bidId)) << c.name;
        // A timer left running by the refused show would have 70 s to add a line.
        tick(70);
        EXPECT_EQ(delegate_->lines, c.heard) << c.name << ": nothing later, no timeout";
    }
}

TEST_F(RewardedShowTest, AContainerEndedByOtherHandsFinishesAsDismissed) {
    // Dismissed by the host.
    auto presented = show(showModel("s-dismiss"));
    ASSERT_NE(presented, nullptr);
    // Keeps the ad view alive past the dismissal, so that its state can be read below.
    auto view = presented->rewardedView();
    // The host goes past the SDK here, so the container has to notice its own removal and end the
    // show.
    root_->dismiss(false);
    EXPECT_TRUE(presented->didFinish());
    EXPECT_TRUE(view->didFinish());
    EXPECT_FALSE(view->hasSkipTimer());
    EXPECT_EQ(delegate_->lines.back(), "finish dismissed");
    // Container and view both end, yet the host may hear of it only once.
    EXPECT_EQ(std::count(delegate_->lines.begin(), delegate_->lines.end(), "finish dismissed"), 1);
    EXPECT_TRUE(guardsFree("s-dismiss"));

    // Covered by another full-screen presentation: still up.
    auto covered = show(showModel("s-covered"));
    auto cover = std::make_shared<platform::ui::ViewController>();
    // A full-screen cover hides the container without ending it, so disappearing alone must not
    // count as a dismissal.
    covered->present(cover, false);
    EXPECT_FALSE(covered->didFinish());
    // Takes down the cover, since that is what this controller presents, and not the container
    // itself.
    covered->dismiss(false);
    EXPECT_FALSE(covered->didFinish());
    EXPECT_FALSE(guardsFree("s-covered"));
    root_->dismiss(false);
    EXPECT_TRUE(guardsFree("s-covered"));

    // Finished while covered: the cover goes, then the container.
    auto finishedCovered = show(showModel("s-covered-2"));
    finishedCovered->present(std::make_shared<platform::ui::ViewController>(), false);
    // Dismissing from the container would remove just the cover, so the check below is made on
    // root_: nothing may be left there.
    finishedCovered->rewardedView()->finish(QORRewardedVideoFinishReason::autoClosed);
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    EXPECT_EQ(delegate_->lines.back(), "finish autoClosed");
    EXPECT_TRUE(guardsFree("s-covered-2"));

    // Removed from its parent by the host.
    root_->present(std::make_shared<platform::ui::ViewController>(), false);
    auto embedded = show(showModel("s-removed"));
    ASSERT_EQ(embedded->parent(), root_.get());
    // The usual three steps for removing a child view controller, done by the host with no call to
    // the SDK.
    embedded->willMoveToParent(nullptr);
    embedded->view().removeFromSuperview();
    embedded->removeFromParent();
    EXPECT_TRUE(embedded->didFinish());
    EXPECT_TRUE(guardsFree("s-removed"));
    root_->dismiss(false);

    // Released before it finished.
    delegate_->lines.clear();
    {
        auto model = showModel("s-released");
        // Built without the SDK, so this is the only owner and the reset below destroys it.
        auto released =
            std::make_shared<QORRewardedVideoContainerViewController>(std::make_shared<QORRewardedVideoAdView>());
        bool hooked = false;
        // Stays false for another reason, so the check covers the reason as well as the call.
        released->onFinished = [&hooked](QORRewardedVideoFinishReason reason) {
            hooked = reason == QORRewardedVideoFinishReason::dismissed;
        };
        // The destructor must report the end itself, as nobody called finish.
        released.reset();
        EXPECT_TRUE(hooked);
    }
}

}  // namespace
}  // namespace qor
