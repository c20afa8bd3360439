// A rewarded video over the embedded ad service: loaded, presented, watched to the end on the manual clock,
// rewarded and closed; the delegate's timeline and the tracking hits that reach the service.
#include <gtest/gtest.h>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/formats/rewarded/QORRewardedVideoRewardPill.h"
#include "qor/platform/ui/Label.h"
#include "qor/formats/rewarded/testdata/RecordingRewarded.h"
#include "qor/formats/rewarded/testdata/RewardedFixtures.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/ui/ViewController.h"
#include "testing/AdViewFixture.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::Received;
using Lines = std::vector<std::string>;

// Fixture that runs the SDK against an embedded service, with a root controller to present from
// and a delegate that records its calls as text lines.
class RewardedEndToEndTest : public testkit::AdViewFixture {
protected:
    // The media scripts live in a process-wide registry, so they are cleared before this test adds
    // its own. The SDK is initialized before load() can be used.
    RewardedEndToEndTest() {
        platform::media::MediaScriptRegistry::shared().reset();
        window_->setRootViewController(root_);
        host_.sdk->initialize(host_.configuration());
    }
    // The registry and the tracker are shared singletons that outlive the fixture, so both are put
    // back here and later tests don't inherit this one's scripts or tracker setup.
    ~RewardedEndToEndTest() override {
        platform::media::MediaScriptRegistry::shared().reset();
        QORAdTracker::shared().configure(false);
    }

    // Gives nullopt when no callback arrives within the wait, which keeps a silent load apart from
    // one that reported a failure status.
    std::optional<QORRewardedVideoLoadResult> load() {
        Received<QORRewardedVideoLoadResult> received;
        auto request = rewarded_testing::rewardedRequest(10);
        // The happy path plays 12 seconds and ticks 13, so at 60 the show timeout cannot close the
        // ad before the video completes.
        request.showTimeout = 60;  // longer than the video
        host_.sdk->loadRewardedVideoAd(request, received.callback());
        if (!received.waitFor(1)) return std::nullopt;
        return received.first();
    }
    // The script is keyed by the media URL, so it has to name the address the bid's video uses and
    // be set before the player loads it.
    void scriptVideo(double seconds) {
        platform::media::MediaScript script;
        script.readyAfterSeconds = 0.2;
        script.durationSeconds = seconds;
        platform::media::MediaScriptRegistry::shared().setScript(
            *platform::URL::parse(host_.service.mediaUrl("v/rewarded.mp4")), script);
    }
    // Duplicates are kept, which lets the test count how often one path was hit.
    Lines hitPaths() {
        Lines paths;
        for (const auto& hit : host_.service.trackingHits()) paths.push_back(hit.path);
        return paths;
    }

    testkit::SdkTestHost host_;
    std::shared_ptr<platform::ui::ViewController> root_ = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<rewarded_testing::RecordingRewardedDelegate> delegate_ =
        std::make_shared<rewarded_testing::RecordingRewardedDelegate>();
};

TEST_F(RewardedEndToEndTest, LoadWatchRewardAndCloseWithTheirTrackingHits) {
    host_.service.setAdAnswer(EmbeddedAdService::kRewardedAdType, host_.service.rewardedFillHere());
    scriptVideo(12);
    const auto result = load();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->isSuccess()) << (result->error ? result->error->debugDescription : "");
    const QORRewardedVideoDisplayModel& model = *result->rewardedData;
    EXPECT_EQ(model.rewardedData.closeTrackingURLs, Lines{host_.service.trackingBaseUrl() + "/rv-close"});
    EXPECT_EQ(model.rewardedData.rewardedInfo.rewardId, "ad-rv-1");

    auto container =
        host_.sdk->showRewardedVideoAd(model, *root_, delegate_, QORRewardedVideoAdView::initialExposureConfig);
    ASSERT_NE(container, nullptr);
    // The video is ready after 0.2 seconds and lasts 12, so it ends at about 12.2; 13 seconds take
    // the clock past the end.
    tick(13);
    EXPECT_EQ(container->rewardedView()->rewardPill().textLabel().text(), "可领取奖励");
    container->rewardedView()->onTapClose();
    // The order matters: the reward follows completion and precedes the close, and the finish
    // reason comes last.
    EXPECT_EQ(delegate_->lines, (Lines{"cache", "show", "start", "expose", "complete", "reward ad-rv-1", "close",
                                       "finish closedByUser"}));
    const Lines expected{"/track/rv-show", "/track/rv-vstart", "/track/rv-vend", "/track/rv-close"};
    // Hits arrive asynchronously, so the test first waits until each expected path was seen at
    // least once. The exact count comes afterwards, so a path sent twice passes the wait and fails
    // there.
    ASSERT_TRUE(waitFor([&] {
        const Lines paths = hitPaths();
        return std::all_of(expected.begin(), expected.end(),
                           [&](const std::string& p) { return std::count(paths.begin(), paths.end(), p) >= 1; });
    })) << ::testing::PrintToString(hitPaths());
    const Lines paths = hitPaths();
    for (const std::string& path : expected) EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 1) << path;
    // Closing from the end card counts as a close and not a skip, so no skip hit may appear.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/track/rv-vskip"), 0);
}

// The load still answers its callback; the unusable bid shows up as a status, not as a missing
// result.
TEST_F(RewardedEndToEndTest, ABidWithoutVideoIsInvalidMaterial) {
    host_.service.setAdAnswer(EmbeddedAdService::kRewardedAdType, host_.service.rewardedWithoutVideoHere());
    const auto result = load();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, QORRewardedVideoLoadStatus::invalidMaterial);
}

}  // namespace
}  // namespace qor
