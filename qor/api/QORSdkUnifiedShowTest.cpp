// The unified show over loaded ads of every format (mapped from fixture bids, pictures on the fixture's loopback
// server, videos scripted): the presentation table, show by spot against the session store, the handles, the
// typed show paths from a worker thread, the object card and the image-only ad.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/formats/native/QORPosterAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/rewarded/QORRewardedVideoRewardPill.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashContainerViewController.h"
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/video/QORVideoEventBridge.h"
#include "qor/views/QORAdObjectCardView.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/views/QORImageOnlyAdView.h"
#include "qor/views/QORVideoAdView.h"
#include "testing/AdViewFixture.h"
#include "testing/LoadedAdFixtures.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewController;
using Lines = std::vector<std::string>;
namespace fixtures = testkit::LoadedAdFixtures;

constexpr const char* kUnifiedVideoURL = "https://v.example.com/unified.mp4";
// Exposure takes at least half the view visible for one second, checked every 0.2 seconds.
// Automatic start is off, so tests that only look at the show are not disturbed by an exposure
// arriving while the loop turns.
const QORExposureConfig kUnifiedExposure{.visibleRatioThreshold = 0.5,
                                         .minimumVisibleDuration = 1,
                                         .checkInterval = 0.2,
                                         .minimumAlpha = 0.01,
                                         .autoStart = false};

// Every unified call as a line ("<event>" or "fail <type>"), the last failure, and whether every call came on
// the main thread.
class ShowRecordingDelegate final : public QORAdUnifiedDelegate {
public:
    void adDidFail(QORAdType adType, const QORError& error) override {
        note("fail " + std::string(toString(adType)));
        lastError = error;
    }
    void adDidReceive(const QORLoadedAd&, const QORAdEvent& event) override {
        const std::string kind(toString(event.kind));
        // Only the finished event carries its reason into the line, as in "finished skipped"; all
        // other events are recorded by kind alone.
        note(event.kind == QORAdEvent::Kind::finished ? kind + " " + event.reason : kind);
    }
    void note(std::string line) {
        // One call from another thread turns the flag off for good, so a single check at the end
        // covers all the calls.
        allOnMain = allOnMain && MainLoop::isMainThread();
        lines.push_back(std::move(line));
    }
    Lines lines;
    std::optional<QORError> lastError;
    bool allOnMain = true;
};

// "top= leading= trailing= bottom<=": how `view` is tied to `container` by the container's constraints.
std::string unifiedShowEdges(const View& container, const View& view) {
    // Keyed by edge, so the result does not depend on the order in which the constraints were
    // added.
    std::map<platform::ui::LayoutAttribute, std::string> edges;
    for (const auto& constraint : container.constraints()) {
        // Constraints written the other way round, with the container first, are not counted.
        if (constraint->firstItem() != &view || constraint->secondItem() != &container) continue;
        // Keeps only same-edge ties, such as top to top; a tie from top to bottom would say
        // nothing about pinning.
        if (constraint->firstAttribute() != constraint->secondAttribute()) continue;
        const char* relation = constraint->relation() == platform::ui::LayoutRelation::equal    ? "="
                               : constraint->relation() == platform::ui::LayoutRelation::atMost ? "<="
                                                                                                : ">=";
        edges[constraint->firstAttribute()] = relation;
    }
    std::string out;
    for (const auto attribute : {platform::ui::LayoutAttribute::top, platform::ui::LayoutAttribute::leading,
                                 platform::ui::LayoutAttribute::trailing, platform::ui::LayoutAttribute::bottom}) {
        if (!out.empty()) out += " ";
        // An edge without a constraint is printed as "?", so a missing tie shows up in the failure
        // text instead of shortening it.
        out += std::string(platform::ui::toString(attribute)) + (edges.contains(attribute) ? edges[attribute] : "?");
    }
    return out;
}

// Gives each test a window with a root controller, a 375 by 400 container in it, a fresh SDK and a
// recording host. The session store and the media scripts are shared by the whole process, so they
// are cleared both before and after a test.
class UnifiedShowTest : public testkit::AdViewFixture {
protected:
    UnifiedShowTest() {
        QORAdSpotSessionStore::shared().removeAllForTesting();
        platform::media::MediaScriptRegistry::shared().reset();
        platform::media::MediaScript script;
        // The scripted video is ready after 0.2 seconds and runs for 10, so it has ended by 10.2
        // seconds at the latest reckoning from its load. The waits in the milestone test are
        // chosen around these figures.
        script.readyAfterSeconds = 0.2;
        script.durationSeconds = 10;
        platform::media::MediaScriptRegistry::shared().setScript(*platform::URL::parse(kUnifiedVideoURL), script);
        // The controller has to be in the window before the container can count as visible.
        window_->setRootViewController(root_);
        root_->view().addSubview(container_);
        container_->setFrame(Rect{0, 0, 375, 400});
    }
    ~UnifiedShowTest() override {
        QORAdSpotSessionStore::shared().removeAllForTesting();
        // Takes down what a test left presented, then lets the loop run out, so that posted work
        // does not reach into the next test.
        if (root_->presentedViewController() != nullptr) root_->dismiss(false);
        container_->removeFromSuperview();
        MainLoop::shared().drain();
        // The scripts are cleared after the drain, because work still in the queue may use the
        // video until then.
        platform::media::MediaScriptRegistry::shared().reset();
    }

    // The id also names the picture on the fixture's server, so each ad in a test has a picture
    // path of its own.
    QORLoadedAd ad(QORAdType type, const std::string& id) {
        return *fixtures::loadedAd(type, fixtures::adBid(id, url("/img/" + id + ".png"), kUnifiedVideoURL));
    }
    static QORAdSpot spotWithId(std::string id) {
        QORAdSpot spot;
        spot.id = std::move(id);
        return spot;
    }
    // Runs `body` on a worker thread while the main loop turns, and returns its result.
    template <class F>
    static auto fromWorker(F body) {
        // The worker may block waiting for the main thread, so the main loop has to keep turning
        // here. Calling get straight away would leave both sides waiting for each other.
        auto future = std::async(std::launch::async, std::move(body));
        // After 20 seconds the expectation fails, but get below still waits for the worker, so a
        // true deadlock would hang and not merely fail.
        EXPECT_TRUE(MainLoop::shared().runUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20));
        return future.get();
    }

    // Made as a shared pointer, as the shows need: they call shared_from_this on the SDK.
    std::shared_ptr<QORSdk> sdk_ = QORSdk::make();
    std::shared_ptr<ViewController> root_ = std::make_shared<ViewController>();
    std::shared_ptr<View> container_ = std::make_shared<View>();
    std::shared_ptr<ShowRecordingDelegate> host_ = std::make_shared<ShowRecordingDelegate>();
};

TEST_F(UnifiedShowTest, PresentationTableRefusesFiveContextsAndTellsShownOnlyWhereListed) {
    struct Case {
        QORAdType type;
        bool inController;
        // Refused: the operation and the message of the refusal.
        const char* refusalOperation = nullptr;
        const char* refusalMessage = nullptr;
        // What the host hears by the time the call returns.
        Lines heard = {};
        // Whether the handle has a detach block: true for everything shown as a view, including
        // the poster given a controller.
        bool detach = false;
    };
    const std::vector<Case> cases = {
        {QORAdType::splash, true, nullptr, nullptr, {"shown"}, false},
        {QORAdType::splash, false, nullptr, nullptr, {"shown"}, true},
        // The interstitial and the rewarded video tell their own show; nothing is added here.
        {QORAdType::interstitial, true, nullptr, nullptr, {"shown"}, false},
        {QORAdType::interstitial, false, nullptr, nullptr, {"shown"}, true},
        {QORAdType::rewardedVideo, true, nullptr, nullptr, {"videoCached", "shown"}, false},
        {QORAdType::rewardedVideo, false, "presentAdObject.rewardedVideo",
         "rewarded video requires viewController presentation"},
        // The banner tells its show and attachment itself; the show told here is the same show.
        {QORAdType::banner, false, nullptr, nullptr, {"shown", "attached"}, true},
        {QORAdType::banner, true, "presentAdObject.banner", "banner only supports view presentation"},
        {QORAdType::native, false, nullptr, nullptr, {"renderSucceeded", "shown"}, true},
        {QORAdType::native, true, "presentAdObject.native", "native card only supports view presentation"},
        {QORAdType::video, false, nullptr, nullptr, {"renderSucceeded", "shown"}, true},
        {QORAdType::video, true, "presentAdObject.video", "video card only supports view presentation"},
        // Rendered, and so exposed, while the show runs: the show is told first.
        {QORAdType::fullScreenVideo, true, nullptr, nullptr, {"shown", "exposed"}, false},
        {QORAdType::fullScreenVideo, false, "presentAdObject.fullScreenVideo",
         "full-screen video requires viewController presentation"},
        {QORAdType::poster, false, nullptr, nullptr, {"renderSucceeded", "shown"}, true},
        {QORAdType::poster, true, nullptr, nullptr, {"renderSucceeded", "shown"}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(toString(c.type)) + (c.inController ? " in a controller" : " in a view");
        SCOPED_TRACE(name);
        // Each row gets its own window, controller, container and host, so nothing left by one row
        // can be counted in the next.
        auto window = platform::ui::Window::make(Rect{0, 0, 375, 812});
        window->makeKeyAndVisible();
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        auto container = std::make_shared<View>();
        root->view().addSubview(container);
        container->setFrame(Rect{0, 0, 375, 400});
        auto host = std::make_shared<ShowRecordingDelegate>();
        const auto context =
            c.inController ? QORAdPresentationContext::viewController(root) : QORAdPresentationContext::view(container);

        // A running number gives each row its own ad id: "t0", "t1" and so on.
        const QORLoadedAd loaded = ad(c.type, "t" + std::to_string(n++));
        const auto handle = sdk_->presentAdObject(loaded, context, host, kUnifiedExposure);

        if (c.refusalOperation) {
            EXPECT_EQ(handle, nullptr);
            // The failure must be the one and only line: a refused ad must not report a show, a
            // rendering or a cached video as well.
            EXPECT_EQ(host->lines, (Lines{"fail " + std::string(toString(c.type))}));
            ASSERT_TRUE(host->lastError.has_value());
            const QORError& error = *host->lastError;
            EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
            // The context is compared as a whole, so a field filled in by mistake would fail the
            // test even though no line names that field.
            QORErrorContext expected;
            expected.module = QORErrorModule::sdk;
            expected.operation = c.refusalOperation;
            EXPECT_EQ(error.context, expected) << "no status code, ids or underlying description";
            EXPECT_EQ(error.userDescription, "响应结构异常");
            EXPECT_EQ(error.debugDescription, c.refusalMessage);
            EXPECT_EQ(error.errorDomain, QORErrorDomain::request);
            EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
            EXPECT_EQ(error.errorStage, QORErrorStage::request);
            EXPECT_TRUE(container->subviews().empty()) << "nothing shown";
            EXPECT_EQ(root->presentedViewController(), nullptr);
            EXPECT_TRUE(host->allOnMain);
            continue;
        }

        ASSERT_NE(handle, nullptr);
        // Checked before the loop turns, so these are the events told inside the call itself.
        EXPECT_EQ(host->lines, c.heard);
        EXPECT_TRUE(host->allOnMain);
        // One retained object for every format: the adapter goes into the handle and nothing else
        // does.
        EXPECT_EQ(handle->retainedObjects().size(), 1u) << "the adapter";
        EXPECT_EQ(handle->hasDetachBlock(), c.detach);
        EXPECT_TRUE(handle->hasDestroyBlock());

        // The banner is left out because its blocks have a path of their own through the main
        // thread, covered by the test of its posted blocks.
        if (c.detach && c.type != QORAdType::banner) {
            // A view presentation: in the container, or in the controller's root view beside the container.
            View& parent = c.inController ? root->view() : *container;
            const std::size_t before = parent.subviews().size();
            // The poster is the one row that is in a controller and has a detach block. It lies in
            // the root view next to the container, which makes two subviews; in the other rows the
            // card or view is alone in the container.
            ASSERT_EQ(before, c.inController ? 2u : 1u);
            handle->detach();
            EXPECT_EQ(parent.subviews().size(), before - 1) << "detached from where it was shown";
            // Destroying after detaching is allowed; the view is already out of its parent and is
            // then reset.
            handle->destroy();
        } else if (c.inController) {
            // The container may be presented or embedded depending on the host; either counts as
            // being on screen.
            const bool ownsScreen = root->presentedViewController() != nullptr || !root->children().empty();
            EXPECT_TRUE(ownsScreen);
            handle->destroy();
            MainLoop::shared().drain();
            EXPECT_EQ(root->presentedViewController(), nullptr) << "dismissed";
            EXPECT_TRUE(root->children().empty());
        } else {
            handle->destroy();
        }
        // The adapter is released by the time destroy returns, before the loop has turned.
        EXPECT_TRUE(handle->retainedObjects().empty());
        MainLoop::shared().drain();
    }
}

// Each format presented through the unified show and taken to its end as a user would: shown, exposed, skipped and
// finished reach the host at most once each, in that order, though the show path and the format, or two of the
// format's own paths, tell the same milestone.
TEST_F(UnifiedShowTest, EachPresentationTellsItsMilestonesOnceAndInOrder) {
    // What an act may work on. It holds references to objects of the loop below and is valid only
    // while that case runs.
    struct Stage {
        platform::ui::Window& window;
        ViewController& root;
        View& container;
        QORAdPresentationHandle& handle;
    };
    struct Case {
        const char* name;
        QORAdType type;
        bool inController;
        std::function<void(Stage&)> act;
        Lines heard;
    };
    // Finds the splash under either context. With nothing presented the pointer cast gives null,
    // and the view is taken from the container instead; there a wrong type throws, which fails the
    // test instead of going on with a bad reference.
    const auto splashIn = [](Stage& stage) -> QORSplashAdView& {
        if (auto* container = dynamic_cast<QORSplashContainerViewController*>(stage.root.presentedViewController())) {
            return *container->splashView();
        }
        return dynamic_cast<QORSplashAdView&>(*stage.container.subviews().at(0));
    };
    const auto rewardedIn = [](Stage& stage) -> QORRewardedVideoAdView& {
        auto* container = dynamic_cast<QORRewardedVideoContainerViewController*>(stage.root.presentedViewController());
        return *container->rewardedView();
    };
    const auto skipSplash = [this, splashIn](Stage& stage) {
        QORSplashAdView& view = splashIn(stage);
        // Half a second is past the 0.2 seconds the script needs to be ready, and exposure is not
        // measured before the media is.
        tick(0.5);
        ASSERT_TRUE(view.isMediaReadyForExposure()) << "the video plays";
        // Two more seconds cover the one second of visibility that an exposure needs, so "exposed"
        // is recorded before the skip.
        tick(2);
        // A real tap through the window, so the button must also be laid out and reachable, not
        // just wired up.
        platform::ui::EventInjector(stage.window).tap(view.skipButton());
        tick(0.5);
    };
    const std::vector<Case> cases = {
        {"splash skipped in a controller",
         QORAdType::splash,
         true,
         skipSplash,
         {"shown", "exposed", "skipped", "finished skipped"}},
        {"splash skipped in a view",
         QORAdType::splash,
         false,
         skipSplash,
         {"shown", "exposed", "skipped", "finished skipped"}},
        {"banner shown and exposed",
         QORAdType::banner,
         false,
         [this](Stage& stage) {
             ASSERT_NE(std::dynamic_pointer_cast<QORBannerAdView>(stage.container.subviews().at(0)), nullptr);
             // Longer than the one second needed, so the picture has time to load and the exposure
             // to be measured.
             tick(3);
             // Destroying is part of this case, so that "destroyed" is among the lines when they
             // are compared. The destroy at the end of the loop is then a second one and must add
             // nothing.
             stage.handle.destroy();
             MainLoop::shared().drain();
         },
         {"shown", "attached", "exposed", "destroyed"}},
        {"rewarded watched and closed",
         QORAdType::rewardedVideo,
         true,
         [this, rewardedIn](Stage& stage) {
             QORRewardedVideoAdView& view = rewardedIn(stage);
             // The video is ready at 0.2 seconds and ends at about 10.2, so after 11 seconds it is
             // complete and the reward is earned before the close.
             tick(11);
             view.onTapClose();
             MainLoop::shared().drain();
         },
         {"videoCached", "shown", "videoStarted", "exposed", "videoCompleted", "rewardEarned", "closed",
          "finished closedByUser"}},
        {"rewarded skipped",
         QORAdType::rewardedVideo,
         true,
         [this, rewardedIn](Stage& stage) {
             QORRewardedVideoAdView& view = rewardedIn(stage);
             // At 6 seconds the 10-second video is still running. The close therefore counts as a
             // skip, and neither "videoCompleted" nor "rewardEarned" may appear.
             tick(6);
             view.rewardPill().onTapClose();
             MainLoop::shared().drain();
         },
         {"videoCached", "shown", "videoStarted", "exposed", "skipped", "closed", "finished skipped"}},
        {"full-screen video played and closed",
         QORAdType::fullScreenVideo,
         true,
         [this](Stage& stage) {
             auto* container =
                 dynamic_cast<QORFullScreenVideoContainerViewController*>(stage.root.presentedViewController());
             ASSERT_NE(container, nullptr);
             // Past the end of the video at about 10.2 seconds, so the close follows a completed
             // playback.
             tick(11);
             container->adView()->onTapClose();
             MainLoop::shared().drain();
         },
         {"shown", "exposed", "videoStarted", "videoCompleted", "closed"}},
        {"interstitial exposed and closed",
         QORAdType::interstitial,
         true,
         [this](Stage& stage) {
             auto* container =
                 dynamic_cast<QORInterstitialContainerViewController*>(stage.root.presentedViewController());
             ASSERT_NE(container, nullptr);
             QORInterstitialAdView& view = *container->interstitialView();
             // Waits out the 0.2 seconds of preparation first, so the assertion below tells a
             // video that never became ready from an exposure that was never measured.
             tick(0.5);
             ASSERT_TRUE(view.isMediaReadyForExposure()) << "the video plays";
             // Enough for the exposure but well short of the end, so closing also reports
             // "videoSkipped". That is an event of the video and not the milestone "skipped", and
             // it is not ranked below.
             tick(2);
             view.onTapClose();
             MainLoop::shared().drain();
         },
         {"shown", "videoStarted", "exposed", "videoSkipped", "closed", "finished closedByUser"}},
    };
    // The required order. The position in this list, counted from one, is the rank used in the
    // check below.
    const std::vector<std::string> milestones = {"shown", "exposed", "skipped", "finished"};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = std::make_shared<ShowRecordingDelegate>();
        // All cases share the fixture's controller and container, so each must leave both empty
        // for the next one.
        const auto context = c.inController ? QORAdPresentationContext::viewController(root_)
                                            : QORAdPresentationContext::view(container_);
        // Measured from the start, as the formats' own shows measure.
        const QORExposureConfig measuring{.visibleRatioThreshold = 0.5,
                                          .minimumVisibleDuration = 1,
                                          .checkInterval = 0.2,
                                          .minimumAlpha = 0.01,
                                          .autoStart = true};
        const auto handle = sdk_->presentAdObject(ad(c.type, "m" + std::to_string(n++)), context, host, measuring);
        ASSERT_NE(handle, nullptr);
        // Gives the new views their frames before the first visibility check, since a view of no
        // size has no visible share.
        window_->layoutIfNeeded();
        Stage stage{.window = *window_, .root = *root_, .container = *container_, .handle = *handle};
        c.act(stage);
        EXPECT_EQ(host->lines, c.heard);
        // Whatever else they say, the milestones come once each and in order.
        std::size_t previous = 0;
        for (const std::string& line : host->lines) {
            // Cuts the reason off, so "finished skipped" is ranked as "finished". A line without a
            // space is taken whole.
            const std::string kind = line.substr(0, line.find(' '));
            const auto at = std::ranges::find(milestones, kind);
            // Events that are no milestones, such as "videoStarted", may come anywhere in between.
            if (at == milestones.end()) continue;
            const std::size_t rank = static_cast<std::size_t>(at - milestones.begin()) + 1;
            // Strictly greater covers both rules at once: "exposed" after "exposed" gives 2
            // against 2 and fails as a repeat, while "shown" after "exposed" gives 1 against 2 and
            // fails as out of order.
            EXPECT_GT(rank, previous) << line << " in " << ::testing::PrintToString(host->lines);
            previous = rank;
        }
        EXPECT_TRUE(host->allOnMain);
        handle->destroy();
        // A format closed by its own button may already be gone; this catches a controller that is
        // still up after the handle's destroy.
        if (root_->presentedViewController() != nullptr) root_->dismiss(false);
        MainLoop::shared().drain();
        EXPECT_TRUE(container_->subviews().empty());
    }
}

// A host that already presents something gets the container embedded in its view; tearing such a presentation
// down unembeds it and leaves the host's own presentation alone.
TEST_F(UnifiedShowTest, DestroyingAnEmbeddedContainerRemovesItAndKeepsTheHostsPresentation) {
    int n = 0;
    // The three formats whose container is taken down by the block that tells presented from
    // embedded.
    for (const QORAdType type : {QORAdType::splash, QORAdType::interstitial, QORAdType::rewardedVideo}) {
        SCOPED_TRACE(std::string(toString(type)));
        auto window = platform::ui::Window::make(Rect{0, 0, 375, 812});
        window->makeKeyAndVisible();
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        auto hostsOwn = std::make_shared<ViewController>();
        // This style leaves the presenter's view in the window beneath, so the embedded container
        // still has a visible place to go.
        hostsOwn->setModalPresentationStyle(platform::ui::ModalPresentationStyle::overFullScreen);
        root->present(hostsOwn, false);
        ASSERT_EQ(root->presentedViewController(), hostsOwn.get());

        const auto handle =
            sdk_->presentAdObject(ad(type, "e" + std::to_string(n++)), QORAdPresentationContext::viewController(root),
                                  host_, kUnifiedExposure);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(root->children().size(), 1u) << "embedded, since the host presents something";
        // Held strongly so that its view can still be examined after the teardown has removed it
        // from the parent.
        const std::shared_ptr<ViewController> embedded = root->children()[0];
        ASSERT_NE(embedded->viewIfLoaded(), nullptr);
        handle->destroy();
        MainLoop::shared().drain();
        EXPECT_TRUE(root->children().empty());
        // Both halves of the removal are checked: the controller has left its parent, and its view
        // has left the hierarchy.
        EXPECT_EQ(embedded->viewIfLoaded()->superview(), nullptr);
        // Fails if the teardown dismissed instead of unembedding, because the dismissal would have
        // reached the host's own controller.
        EXPECT_EQ(root->presentedViewController(), hostsOwn.get()) << "the host's presentation stays";
        root->dismiss(false);
        MainLoop::shared().drain();
    }
}

TEST_F(UnifiedShowTest, BannerBlocksArePostedToMainWithoutWaiting) {
    auto present = [&](const std::string& id) {
        auto handle = sdk_->presentAdObject(ad(QORAdType::banner, id), QORAdPresentationContext::view(container_),
                                            host_, kUnifiedExposure);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(container_->subviews().size(), 1u);
        // Forgets the show and the attachment, so the lines compared later come from the teardown
        // alone.
        host_->lines.clear();
        return handle;
    };

    auto handle = present("bn1");
    const auto shown = container_->subviews().at(0);
    ASSERT_NE(std::dynamic_pointer_cast<QORBannerAdView>(shown), nullptr);
    // Joining ends the worker while the main loop stands still. If the block waited for main, this
    // would never return; as it only posts, the banner is unchanged on the next line.
    std::thread([&] { handle->detach(); }).join();
    EXPECT_EQ(shown->superview(), container_.get()) << "the worker did not wait for the banner";
    EXPECT_TRUE(host_->lines.empty());
    MainLoop::shared().drain();
    EXPECT_EQ(shown->superview(), nullptr);
    EXPECT_EQ(host_->lines, (Lines{"detached"}));

    // The container is empty again by now, which the helper's count of one subview depends on.
    handle = present("bn2");
    const auto second = std::dynamic_pointer_cast<QORBannerAdView>(container_->subviews().at(0));
    ASSERT_NE(second, nullptr);
    std::thread([&] { handle->destroy(); }).join();
    EXPECT_FALSE(second->isDestroyed()) << "the worker did not wait for the banner";
    // The worker's destroy has already let the adapter go, although the banner itself is destroyed
    // only when the loop turns.
    EXPECT_TRUE(handle->retainedObjects().empty());
    MainLoop::shared().drain();
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_TRUE(host_->allOnMain);
}

TEST_F(UnifiedShowTest, ShowBySpotFindsTheTrimmedIdAndRegistersTheNewestHandleUnderTheIdAsGiven) {
    testkit::LogCapture logs;
    // The log is opened up to the lowest level so that the warning is sure to reach the capture.
    QORLogger::shared().configure(true, QORLogLevel::verbose, false, false, false, QORLogger::kMinBufferedCount);
    EXPECT_EQ(sdk_->showAd(spotWithId("nowhere"), QORAdPresentationContext::view(container_), host_, kUnifiedExposure),
              nullptr);
    EXPECT_TRUE(host_->lines.empty()) << "the delegate is not told";
    bool warned = false;
    for (const std::string& line : logs.lines()) {
        warned = warned ||
                 (line.find("[op=showAdSpot]") != std::string::npos && line.find("[module=sdk]") != std::string::npos &&
                  line.find("show spot failed: no loaded ad for spot=nowhere") != std::string::npos);
    }
    EXPECT_TRUE(warned) << ::testing::PrintToString(logs.lines());

    auto& store = QORAdSpotSessionStore::shared();
    // The padded id is used for showing and for the teardown, while the ad is stored under the
    // plain one. All of it works only if the store treats both as the same key.
    const QORAdSpot spot = spotWithId(" spot-n\n");
    store.storeLoadedAd("spot-n", ad(QORAdType::native, "n1"));
    const auto first = sdk_->showNativeExpressAd(spot, container_, host_, kUnifiedExposure);
    // From a worker, the call returns once the card is in the container and bound.
    const auto second = fromWorker([&] {
        auto handle = sdk_->showNativeExpressAd(spot, container_, host_, kUnifiedExposure);
        // Looked at on the worker right after the call returns: an asynchronous show could still
        // lack the second card or its bridge at this point, and the result would be null.
        const bool bound = container_->subviews().size() == 2 &&
                           std::dynamic_pointer_cast<QORAdObjectCardView>(container_->subviews()[1])->eventBridge();
        return bound ? handle : nullptr;
    });
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A second show of the same spot adds a card and does not replace the one on screen; just the
    // registered handle changes.
    ASSERT_EQ(container_->subviews().size(), 2u);
    EXPECT_TRUE(host_->allOnMain);
    // The address is kept only to recognise the card later, not to use it.
    const View* firstCard = container_->subviews()[0].get();
    EXPECT_TRUE(store.hasLoadedAd("spot-n")) << "showing does not consume the stored ad";

    // The spot's teardown reaches the newest presentation only: the first one was replaced, not destroyed.
    store.destroySpot(spot.id);
    ASSERT_EQ(container_->subviews().size(), 1u);
    EXPECT_EQ(container_->subviews()[0].get(), firstCard);
    EXPECT_FALSE(store.hasLoadedAd("spot-n"));
}

TEST_F(UnifiedShowTest, PresentingALoadedAdRegistersNothingAndTheHandleKeepsTheAdapter) {
    auto& store = QORAdSpotSessionStore::shared();
    const QORLoadedAd native = ad(QORAdType::native, "p1");
    store.storeLoadedAd("spot-p", native);
    auto handle = sdk_->presentAdObject(native, QORAdPresentationContext::view(container_), host_, kUnifiedExposure);
    ASSERT_NE(handle, nullptr);
    store.destroySpot("spot-p");
    // The stored ad is the same one, yet presenting it directly leaves no link between the handle
    // and the spot.
    EXPECT_EQ(container_->subviews().size(), 1u) << "the spot's teardown never reaches an unregistered handle";

    // A weak pointer watches the adapter without prolonging its life, so it shows exactly when the
    // last owner lets go.
    const std::weak_ptr<void> adapter = handle->retainedObjects().at(0);
    EXPECT_FALSE(adapter.expired()) << "the card's bridge holds it only weakly; the handle keeps it";
    auto card = std::dynamic_pointer_cast<QORAdObjectCardView>(container_->subviews().at(0));
    ASSERT_NE(card, nullptr);
    // The format's delegate is the adapter, not the host. A host that compared delegates would not
    // find itself here.
    EXPECT_EQ(card->eventBridge()->delegate(), adapter.lock());

    handle->destroy();
    // Destroying releases the adapter at once, which proves that nothing else holds it, the test's
    // temporary lock having ended with its line.
    EXPECT_TRUE(adapter.expired());
    EXPECT_TRUE(container_->subviews().empty());
    handle->destroy();  // a second teardown finds nothing left to do

    // Released without destroy: the card stays on screen and the host hears nothing more.
    handle = sdk_->presentAdObject(native, QORAdPresentationContext::view(container_), host_, kUnifiedExposure);
    const std::weak_ptr<void> second = handle->retainedObjects().at(0);
    // Only the handle goes. Its blocks are not run, so the view stays, while the adapter, the
    // card's way to the host, is gone.
    handle.reset();
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(container_->subviews().size(), 1u);
}

TEST_F(UnifiedShowTest, AReleasedDelegateStillGetsTheShowAndAnEmptyContextShowsNothing) {
    const QORLoadedAd native = ad(QORAdType::native, "rd");
    std::weak_ptr<QORAdUnifiedDelegate> released;
    {
        auto gone = std::make_shared<ShowRecordingDelegate>();
        // The host dies at the end of this scope, so the weak pointer given to the shows has
        // already expired when it is used.
        released = gone;
    }
    const auto handle =
        sdk_->presentAdObject(native, QORAdPresentationContext::view(container_), released, kUnifiedExposure);
    // The presentation does not depend on a living host: the card is shown and a handle returned
    // as usual.
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(container_->subviews().size(), 1u);
    // A refusal with nobody to tell must also end quietly in a null result.
    EXPECT_EQ(
        sdk_->presentAdObject(native, QORAdPresentationContext::viewController(root_), released, kUnifiedExposure),
        nullptr);

    // Both kinds of context with a null inside. Neither sets a controller or a view, so the call
    // ends before the ad's format is looked at.
    for (const auto& empty :
         {QORAdPresentationContext::view(nullptr), QORAdPresentationContext::viewController(nullptr)}) {
        EXPECT_EQ(sdk_->presentAdObject(native, empty, host_, kUnifiedExposure), nullptr);
    }
    // The same ad in a controller would have been a refusal and given "fail native"; an empty
    // context of the same kind gives no line.
    EXPECT_TRUE(host_->lines.empty()) << "no ad was refused: there was nowhere to put it";
    // Still the one card from the first show; the refused and the empty calls added nothing.
    EXPECT_EQ(container_->subviews().size(), 1u);
}

TEST_F(UnifiedShowTest, NamedFormsForwardWithoutCheckingTheFormat) {
    auto& store = QORAdSpotSessionStore::shared();
    store.storeLoadedAd("spot-banner", ad(QORAdType::banner, "nb"));
    // The name asks for an interstitial but the stored ad is a banner. The name supplies a
    // controller, which a banner cannot use, and the failure carries the banner's type, not the
    // interstitial's.
    EXPECT_EQ(sdk_->showInterstitialAd(spotWithId("spot-banner"), root_, host_, kUnifiedExposure), nullptr);
    EXPECT_EQ(host_->lines, (Lines{"fail banner"}));
    EXPECT_EQ(host_->lastError->debugDescription, "banner only supports view presentation");

    store.storeLoadedAd("spot-splash", ad(QORAdType::splash, "ns"));
    // Here the names disagree but the context fits: a splash can be shown in a view, so it is, and
    // the result is a splash view.
    const auto handle = sdk_->showBannerAd(spotWithId("spot-splash"), container_, host_, kUnifiedExposure);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(container_->subviews().size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<QORSplashAdView>(container_->subviews()[0]), nullptr);
    handle->detach();
}

TEST_F(UnifiedShowTest, ShowPathsFromAWorkerReturnBoundViewsPinnedAsTheirFormatWants) {
    // The models are copied out of temporary ads; a reference to them would dangle after the
    // statement.
    const QORAdDisplayModel nativeModel = std::get<QORLoadedAd::Native>(ad(QORAdType::native, "sp-n").value()).model;
    const QORVideoAdData videoData = std::get<QORLoadedAd::Video>(ad(QORAdType::video, "sp-v").value()).data;
    QORAdDisplayModel decided = nativeModel;
    QORAdLoadDecision decision;
    // A recognisable context with the operation "decide". If the image-only show took it over, as
    // the object card does, the checks on operation and trace would fail.
    decision.requestContext = QORRequestContext::make(QORErrorModule::strategy, "decide");
    decided.strategyDecision = decision;

    // Each row names a show path, how its view is pinned, and what its bridge must carry. The
    // native view leaves its bottom edge loose, so it may be shorter than the container; the
    // others fill it.
    struct Case {
        std::string name;
        std::function<std::shared_ptr<View>()> show;
        std::string edges;
        std::string operation;
        // The show's request id when it comes from the ad; its trace (ad type, placement), when one is made.
        std::optional<std::string> requestId;
        std::optional<std::pair<QORAdType, std::string>> trace;
    };
    const std::vector<Case> cases = {
        {"native", [&] { return sdk_->showNativeAd(nativeModel, *container_, {}, kUnifiedExposure); },
         "top= leading= trailing= bottom<=", "showNativeAd", nativeModel.rawBid->id,
         std::pair{QORAdType::native, nativeModel.impId}},
        {"native express", [&] { return sdk_->showNativeExpressAd(nativeModel, *container_, {}, kUnifiedExposure); },
         "top= leading= trailing= bottom<=", "showNativeAd", nativeModel.rawBid->id,
         std::pair{QORAdType::native, nativeModel.impId}},
        {"video", [&] { return sdk_->showVideoAd(videoData, *container_, {}, kUnifiedExposure); },
         "top= leading= trailing= bottom=", "showVideoAd", videoData.bidId,
         std::pair{QORAdType::video, videoData.displayModel->impId}},
        {"image only", [&] { return sdk_->showImageOnlyAd(decided, *container_, {}, kUnifiedExposure); },
         "top= leading= trailing= bottom=", "showImageOnlyAd", std::nullopt, std::nullopt},
    };
    // Traces are recorded only while the tracker is on, and it is shared by the process.
    QORAdTracker::shared().configure(true);
    // Turns the tracker off when the test ends in any way, including an early return from a failed
    // assertion.
    struct TrackerOff {
        ~TrackerOff() { QORAdTracker::shared().configure(false); }
    } trackerOff;
    // The render-start stage of the show's trace, as "<type> <placement> <detail>"; empty without one.
    auto renderStart = [](const std::string& traceId) -> std::string {
        for (const auto& trace : QORAdTracker::shared().snapshot(200).recentTraces) {
            if (trace.traceId != traceId) continue;
            for (const auto& event : trace.events) {
                if (event.stage != QORAdTraceStage::renderStart) continue;
                return std::string(toString(trace.adType)) + " " + trace.placementId.value_or("-") + " " +
                       event.detail.value_or("-");
            }
        }
        return "";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called from a worker to show that a view is returned ready for use, not merely
        // scheduled.
        const auto view = fromWorker(c.show);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->superview(), container_.get());
        EXPECT_EQ(unifiedShowEdges(*container_, *view), c.edges);

        // Left empty when the view has no bridge or no handler yet, so an unbound view fails the
        // assertions below instead of crashing the test.
        std::optional<QORRequestContext> bridge;
        std::optional<QORRequestContext> action;
        // The views have no common way to reach their bridge, so each concrete type is asked in
        // turn.
        if (auto native = std::dynamic_pointer_cast<QORNativeAdView>(view)) {
            if (native->eventBridge()) bridge = native->eventBridge()->requestContext();
            if (native->actionHandler()) action = native->actionHandler()->requestContext;
        } else if (auto video = std::dynamic_pointer_cast<QORVideoAdView>(view)) {
            if (video->eventBridge()) bridge = video->eventBridge()->requestContext();
            if (video->actionHandler()) action = video->actionHandler()->requestContext;
        } else if (auto image = std::dynamic_pointer_cast<QORImageOnlyAdView>(view)) {
            if (image->eventBridge()) bridge = image->eventBridge()->requestContext();
            if (image->actionHandler()) action = image->actionHandler()->requestContext;
            EXPECT_EQ(image->eventBridge()->adTypeOverride(), std::nullopt);
        }
        ASSERT_TRUE(bridge.has_value()) << "bound before the worker got the view back";
        ASSERT_TRUE(action.has_value());
        EXPECT_EQ(bridge->operation, c.operation);
        EXPECT_EQ(action->operation, "adAction");
        // The tap handling has a context of its own; sharing the show's trace or request id would
        // mix clicks with the show in the records.
        EXPECT_NE(bridge->traceId, action->traceId);
        EXPECT_NE(bridge->requestId, action->requestId);
        EXPECT_NE(bridge->traceId, decision.requestContext.traceId) << "never the model's decision";
        // The image-only show makes up its request id, so there is no value to compare it with.
        if (c.requestId) {
            EXPECT_EQ(bridge->requestId, *c.requestId);
        }
        // For a native show the expected text is "native", the impression id and "showNativeAd".
        // The image-only show starts no trace, so nothing is expected for it.
        EXPECT_EQ(renderStart(bridge->traceId),
                  c.trace ? std::string(toString(c.trace->first)) + " " + c.trace->second + " " + c.operation : "");
        // Empties the container before the next row adds its own view.
        view->removeFromSuperview();
    }

    const auto full = fromWorker([&] { return sdk_->showFullScreenVideoAd(videoData, *root_, {}, kUnifiedExposure); });
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(root_->presentedViewController(), full.get());
    // Full-screen style is what makes the presenter's view leave the window, which is checked two
    // lines further on.
    EXPECT_EQ(full->modalPresentationStyle(), platform::ui::ModalPresentationStyle::fullScreen);
    EXPECT_EQ(full->modalTransitionStyle(), platform::ui::ModalTransitionStyle::crossDissolve);
    EXPECT_EQ(root_->view().window(), nullptr) << "presented without animation: the presenter left at once";
    ASSERT_NE(full->adView(), nullptr);
    // The ad view is pinned inside the presented controller's own view, not in anything of the
    // presenter's.
    EXPECT_EQ(unifiedShowEdges(full->view(), *full->adView()), "top= leading= trailing= bottom=");
    EXPECT_EQ(full->adView()->eventBridge()->requestContext().operation, "showFullScreenVideoAd");
    // The data is that of an ordinary video ad; the type comes from the show path, so the events
    // are reported as full-screen video.
    EXPECT_EQ(full->adView()->eventBridge()->adType(), QORAdType::fullScreenVideo);
    EXPECT_NE(full->adView()->actionHandler()->requestContext.traceId,
              full->adView()->eventBridge()->requestContext().traceId);
    EXPECT_EQ(renderStart(full->adView()->eventBridge()->requestContext().traceId),
              "fullScreenVideo " + videoData.displayModel->impId + " showFullScreenVideoAd");
    // Presented from the controller that is already on top, since the root is busy presenting. It
    // also covers the other name of the same call.
    const auto again = sdk_->showFullVideoAd(videoData, *root_->presentedViewController(), {}, kUnifiedExposure);
    EXPECT_NE(again, nullptr);
}

TEST_F(UnifiedShowTest, ObjectCardTakesTheDecisionsContextElseTheModelsIds) {
    const QORAdDisplayModel model = std::get<QORLoadedAd::Native>(ad(QORAdType::native, "oc").value()).model;
    QORAdDisplayModel decided = model;
    QORAdLoadDecision decision;
    decision.requestContext = QORRequestContext::make(QORErrorModule::strategy, "decide");
    decided.strategyDecision = decision;

    // A native model shown under the video type, so the override can be told from the type the
    // model came with.
    const auto plain = fromWorker([&] {
        return sdk_->showAdObjectCard(model, *container_, QORAdType::video, {}, QORVideoPlaybackConfig{},
                                      kUnifiedExposure);
    });
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->eventBridge(), nullptr);
    // A reference into the card's bridge; the card is held by `plain` until the end of the test.
    const QORRequestContext& own = plain->eventBridge()->requestContext();
    EXPECT_EQ(own.module, QORErrorModule::sdk);
    EXPECT_EQ(own.operation, "showAdObjectCard");
    // With no decision, the ids are the model's own: the bid id as trace id and the impression id
    // as request id.
    EXPECT_EQ(own.traceId, model.bidId);
    EXPECT_EQ(own.requestId, model.impId);
    EXPECT_EQ(plain->eventBridge()->adTypeOverride(), QORAdType::video);
    EXPECT_EQ(plain->actionHandler()->requestContext.operation, "adAction");
    EXPECT_EQ(unifiedShowEdges(*container_, *plain), "top= leading= trailing= bottom=");

    const auto withDecision =
        sdk_->showAdObjectCard(decided, *container_, QORAdType::native, {}, QORVideoPlaybackConfig{}, kUnifiedExposure);
    EXPECT_EQ(withDecision->eventBridge()->requestContext().traceId, decision.requestContext.traceId);
    // Even the operation is the decision's: the context is taken over whole and not just its ids.
    EXPECT_EQ(withDecision->eventBridge()->requestContext().operation, "decide");
}

TEST_F(UnifiedShowTest, TwoImageOnlyShowsInOneContainerAreBothPinned) {
    const QORAdDisplayModel model = std::get<QORLoadedAd::Native>(ad(QORAdType::native, "io").value()).model;
    // Two shows of the same model into the same container; the second must neither replace the
    // first nor disturb its constraints.
    const auto first = sdk_->showImageOnlyAd(model, *container_, {}, kUnifiedExposure);
    const auto second = sdk_->showImageOnlyAd(model, *container_, {}, kUnifiedExposure);
    ASSERT_EQ(container_->subviews().size(), 2u);
    // The views are created without a frame, so they have their size only after this pass.
    window_->layoutIfNeeded();
    for (const auto& view : {first, second}) {
        EXPECT_EQ(unifiedShowEdges(*container_, *view), "top= leading= trailing= bottom=");
        // Both fill the whole container of 375 by 400 and so lie exactly on top of each other.
        EXPECT_EQ(view->frame(), (Rect{0, 0, 375, 400}));
    }
    // Each image-only show makes a fresh context, so two shows of one model can be told apart by
    // request id.
    EXPECT_NE(first->eventBridge()->requestContext().requestId, second->eventBridge()->requestContext().requestId);
}

// Text drawing leaves font caches behind that the leak checker would report at exit.
class UnifiedShowFontCacheRelease : public ::testing::Environment {
public:
    void TearDown() override { platform::ui::Snapshot::releaseFontCachesAtExit(); }
};
// Registered while statics are initialised, so it is in place before the tests run. The test
// framework takes ownership of the object and deletes it, and the pointer kept here must not be
// deleted as well.
const auto* const unifiedShowFontCacheRelease = ::testing::AddGlobalTestEnvironment(new UnifiedShowFontCacheRelease);

}  // namespace
}  // namespace qor
