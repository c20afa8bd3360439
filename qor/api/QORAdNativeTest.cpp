// The ad-native facade and the SDK object's Android-named members: loads over the embedded ad service with the
// method's format, shows through the unified show, teardown, and the members without meaning here.
#include "qor/api/QORAdNative.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/ui/ViewController.h"
#include "testing/AdViewFixture.h"
#include "testing/LoadedAdFixtures.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::Received;
using testkit::SdkTestHost;

// Counts what a load's delegate heard.
class FacadeCountingDelegate : public QORAdUnifiedDelegate {
public:
    // The counters are atomic, so a test may read them from its own thread whichever thread the
    // callback ran on.
    void adDidLoad(const QORUnifiedLoadResult&) override { ++loads; }
    void adDidFail(QORAdType, const QORError&) override { ++failures; }
    std::atomic<int> loads = 0;
    std::atomic<int> failures = 0;
};

// Runs loads through an initialised SDK against the embedded service. The spot session store is
// one per process, so it is emptied before and after each test: an ad left by an earlier test
// would otherwise be found by the checks on preloaded ads.
class QORAdNativeLoadTest : public ::testing::Test {
protected:
    QORAdNativeLoadTest() {
        QORAdSpotSessionStore::shared().removeAllForTesting();
        host_.sdk->initialize(host_.configuration());
    }
    // The tracker, the recorder and the store are singletons that outlast the fixture, so their
    // state is put back by hand. This body runs before host_ is destroyed, so the host still
    // exists while they are reset.
    ~QORAdNativeLoadTest() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
        QORAdSpotSessionStore::shared().removeAllForTesting();
    }

    SdkTestHost host_;
};

// Each row calls one load method with a spot whose type mostly disagrees with that method, then
// checks which format went out. A native spot given to loadBannerAd must send ad type 3 and answer
// banner. loadAd alone follows the spot: a custom spot sends 1 and answers native, a video spot
// sends 6 and answers video.
TEST_F(QORAdNativeLoadTest, EachLoadMethodLoadsItsOwnFormatWhateverTheSpotSays) {
    // The rows that send ad types 7 and 6 must succeed, so the service is given a video answer for
    // both before any load starts.
    host_.service.setAdAnswer(7, host_.service.videoFillHere());
    host_.service.setAdAnswer(6, host_.service.videoFillHere());
    using Load = std::function<void(QORAdNative&, const QORAdSpot&, std::weak_ptr<QORAdUnifiedDelegate>,
                                    QORAdNative::Completion)>;
    struct Case {
        const char* name;
        QORAdType spotType;
        // A delegate is handed to every row's lambda, but rows with false here drop it and call
        // the overload without one. Such a row must leave both counters at zero.
        bool withDelegate;
        Load load;
        std::int64_t requestedAdType;
        QORAdType resultAdType;
        // False means that either outcome is accepted, not that the load has to fail. The request,
        // the format, the store and the callback count are checked in both cases.
        bool mustSucceed;
    };
    const std::vector<Case> cases = {
        {"loadAd of a custom spot", QORAdType::custom, false, [](auto& f, auto& s, auto, auto c) { f.loadAd(s, c); }, 1,
         QORAdType::native, true},
        {"loadAd of a video spot", QORAdType::video, true, [](auto& f, auto& s, auto d, auto c) { f.loadAd(s, d, c); },
         6, QORAdType::video, true},
        {"loadBannerAd of a native spot", QORAdType::native, true,
         [](auto& f, auto& s, auto d, auto c) { f.loadBannerAd(s, d, c); }, 3, QORAdType::banner, true},
        {"loadBannerAd without delegate", QORAdType::splash, false,
         [](auto& f, auto& s, auto, auto c) { f.loadBannerAd(s, c); }, 3, QORAdType::banner, true},
        {"preLoadNativeExpressAd of a banner spot", QORAdType::banner, false,
         [](auto& f, auto& s, auto, auto c) { f.preLoadNativeExpressAd(s, c); }, 1, QORAdType::native, true},
        {"preLoadNativeExpressAd with delegate", QORAdType::poster, true,
         [](auto& f, auto& s, auto d, auto c) { f.preLoadNativeExpressAd(s, d, c); }, 1, QORAdType::native, true},
        {"loadPosterAd", QORAdType::native, true, [](auto& f, auto& s, auto d, auto c) { f.loadPosterAd(s, d, c); }, 8,
         QORAdType::poster, true},
        {"loadPosterAd without delegate", QORAdType::banner, false,
         [](auto& f, auto& s, auto, auto c) { f.loadPosterAd(s, c); }, 8, QORAdType::poster, true},
        {"loadFullScreenVideoAd", QORAdType::native, true,
         [](auto& f, auto& s, auto d, auto c) { f.loadFullScreenVideoAd(s, d, c); }, 7, QORAdType::fullScreenVideo,
         true},
        {"loadFullScreenVideoAd without delegate", QORAdType::banner, false,
         [](auto& f, auto& s, auto, auto c) { f.loadFullScreenVideoAd(s, c); }, 7, QORAdType::fullScreenVideo, true},
        {"loadInterstitialAd", QORAdType::native, true,
         [](auto& f, auto& s, auto d, auto c) { f.loadInterstitialAd(s, d, c); }, 5, QORAdType::interstitial, false},
        {"loadInterstitialAd without delegate", QORAdType::banner, false,
         [](auto& f, auto& s, auto, auto c) { f.loadInterstitialAd(s, c); }, 5, QORAdType::interstitial, false},
        {"loadRewardVideoAd", QORAdType::native, true,
         [](auto& f, auto& s, auto d, auto c) { f.loadRewardVideoAd(s, d, c); }, 4, QORAdType::rewardedVideo, false},
        {"loadRewardVideoAd without delegate", QORAdType::banner, false,
         [](auto& f, auto& s, auto, auto c) { f.loadRewardVideoAd(s, c); }, 4, QORAdType::rewardedVideo, false},
        {"preLoadSplashAd", QORAdType::native, true,
         [](auto& f, auto& s, auto d, auto c) { f.preLoadSplashAd(s, d, c); }, 2, QORAdType::splash, false},
        {"preLoadSplashAd without delegate", QORAdType::banner, false,
         [](auto& f, auto& s, auto, auto c) { f.preLoadSplashAd(s, c); }, 2, QORAdType::splash, false},
    };
    // The row number serves twice: its remainder by 3 picks how the facade is made, and its value
    // makes the site id unique.
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every way of making the facade gives the same one.
        const auto facade = row % 3 == 0   ? host_.sdk->createAdNative()
                            : row % 3 == 1 ? host_.sdk->createAdNative(std::string("an activity"))
                                           : std::make_shared<QORAdNative>(host_.sdk);
        EXPECT_EQ(facade->sdk(), host_.sdk);
        // The row number moves on here, after the facade was chosen and before the next row. Row 4
        // leaves remainder 1, so it passes an activity, and it loads for ms-facade-4. With
        // separate ids, an ad stored by one row cannot answer for another.
        const QORAdSpot spot =
            QORAdSpot::Builder().setMediaSiteId("ms-facade-" + std::to_string(row++)).setAdType(c.spotType).build();
        // The load takes a weak pointer, so this local has to keep the delegate alive until the
        // counters are read.
        auto delegate = std::make_shared<FacadeCountingDelegate>();
        // The host and its request log are shared by the rows, so the check compares against the
        // count before this load instead of a fixed number.
        const std::size_t requestsBefore = host_.adRequestCount();
        Received<QORUnifiedLoadResult> received;
        c.load(*facade, spot, delegate, received.callback());
        // This stops the test when no answer comes, because first() below needs a received result.
        ASSERT_TRUE(received.waitFor(1));
        const QORUnifiedLoadResult result = received.first();

        ASSERT_EQ(host_.adRequestCount(), requestsBefore + 1);
        // The last request body belongs to this row, since the count was just shown to have grown
        // by exactly one.
        EXPECT_EQ(EmbeddedAdService::adTypeOf(host_.adRequestBodies().back()), c.requestedAdType);
        EXPECT_EQ(result.adType, c.resultAdType);
        if (c.mustSucceed) {
            EXPECT_TRUE(result.isSuccess()) << toString(result.state);
        }
        // The store has to agree with the answer: after a success it holds the same ad under the
        // spot's id, after a failure it holds nothing.
        EXPECT_EQ(QORSdk::getPreloadedAdStatic(spot.id), result.isSuccess() ? result.loadedAd : std::nullopt);
        // Loads and failures are added up because rows without mustSucceed may end either way.
        // What matters is one event with a delegate and none without.
        EXPECT_EQ(delegate->loads + delegate->failures, c.withDelegate ? 1 : 0) << "the delegate hears only its form";
        EXPECT_EQ(received.count(), 1u);
    }
}

// A pending load must neither keep the facade alive nor be dropped when the facade goes away.
TEST_F(QORAdNativeLoadTest, ALoadOutlivesTheFacadeThatStartedIt) {
    // The answers are held back before the load starts, so the load is still pending when the
    // facade is released. Without this it could finish first and the test would show nothing.
    host_.holdAds();
    auto facade = host_.sdk->createAdNative();
    const QORAdSpot spot = QORAdSpot::Builder().setMediaSiteId("ms-released").build();
    Received<QORUnifiedLoadResult> received;
    facade->loadAd(spot, received.callback());
    std::weak_ptr<QORAdNative> weakFacade = facade;
    facade.reset();
    // Expiry while the load is pending proves that the load holds no strong reference to the
    // facade.
    EXPECT_TRUE(weakFacade.expired());
    host_.releaseAds();

    ASSERT_TRUE(received.waitFor(1));
    EXPECT_TRUE(received.first().isSuccess()) << toString(received.first().state);
    EXPECT_EQ(QORSdk::getPreloadedAdStatic(spot.id), received.first().loadedAd);
    EXPECT_EQ(received.count(), 1u);
}

namespace fixtures = testkit::LoadedAdFixtures;

// The media script is registered under this address and the stored bids carry it too. Both must
// use the same text, or the player would find no script for the ad's video.
constexpr const char* kFacadeVideoURL = "https://v.example.com/facade.mp4";

// Shows ads placed straight into the session store, so no load takes part. The SDK object here is
// never initialised; the shows work from the stored ad.
class QORAdNativeShowTest : public testkit::AdViewFixture {
protected:
    // The script is set up before any ad is shown. The container sits in the root controller's
    // view and the root controller in the window, so the view forms and the controller forms share
    // one hierarchy.
    QORAdNativeShowTest() {
        QORAdSpotSessionStore::shared().removeAllForTesting();
        platform::media::MediaScriptRegistry::shared().reset();
        platform::media::MediaScript script;
        script.readyAfterSeconds = 0.2;
        script.durationSeconds = 10;
        platform::media::MediaScriptRegistry::shared().setScript(*platform::URL::parse(kFacadeVideoURL), script);
        window_->setRootViewController(root_);
        root_->view().addSubview(container_);
        container_->setFrame(platform::ui::Rect{0, 0, 375, 400});
    }
    // The order matters: stored ads go first, then whatever is still on screen, for instance after
    // a failed assertion. The main loop is drained before the scripts are reset, so work queued by
    // a presentation still runs with its script registered.
    ~QORAdNativeShowTest() override {
        QORAdSpotSessionStore::shared().removeAllForTesting();
        if (root_->presentedViewController() != nullptr) root_->dismiss(false);
        container_->removeFromSuperview();
        platform::MainLoop::shared().drain();
        platform::media::MediaScriptRegistry::shared().reset();
    }

    // Stores a ready ad under the id and returns a spot that names it. The type goes into the
    // stored ad and not into the spot, whose own type stays at its default.
    QORAdSpot storedSpot(QORAdType type, const std::string& id) {
        QORAdSpot spot;
        spot.id = id;
        QORAdSpotSessionStore::shared().storeLoadedAd(
            id, *fixtures::loadedAd(type, fixtures::adBid(id, url("/img/" + id + ".png"), kFacadeVideoURL)));
        return spot;
    }

    const QORExposureConfig exposure_{.visibleRatioThreshold = 0.5,
                                      .minimumVisibleDuration = 1,
                                      .checkInterval = 0.2,
                                      .minimumAlpha = 0.01,
                                      .autoStart = false};
    // Members are initialised in the order they are declared, so sdk_ has to stay above facade_,
    // which is made from it.
    std::shared_ptr<QORSdk> sdk_ = QORSdk::make();
    std::shared_ptr<QORAdNative> facade_ = sdk_->createAdNative();
    std::shared_ptr<platform::ui::ViewController> root_ = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<platform::ui::View> container_ = std::make_shared<platform::ui::View>();
    // In this fixture host_ is the delegate given to the shows, while in the load fixture the same
    // name is the SDK host.
    std::shared_ptr<QORAdUnifiedDelegate> host_ = std::make_shared<FacadeCountingDelegate>();
};

// The overload is chosen by the type of the place: a view gets the splash as a subview, a
// controller gets it presented or as a child. The detach block tells the two apart on the handle.
TEST_F(QORAdNativeShowTest, TheTwoSplashFormsPresentInTheViewOrOverTheController) {
    const auto inView =
        facade_->showSplashAd(storedSpot(QORAdType::splash, "splash-view"), container_, host_, exposure_);
    ASSERT_NE(inView, nullptr);
    EXPECT_TRUE(inView->hasDetachBlock()) << "a view presentation can be detached";
    EXPECT_EQ(container_->subviews().size(), 1u);
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    // The first splash is destroyed and the main loop drained before the second show, so nothing
    // left from the view form can disturb the checks on the controller.
    inView->destroy();
    platform::MainLoop::shared().drain();

    const auto overController =
        facade_->showSplashAd(storedSpot(QORAdType::splash, "splash-controller"), root_, host_, exposure_);
    ASSERT_NE(overController, nullptr);
    EXPECT_FALSE(overController->hasDetachBlock()) << "a controller presentation has no detach";
    // Either way of placing the splash over the controller is accepted, as a presented controller
    // or as a child.
    EXPECT_TRUE(root_->presentedViewController() != nullptr || !root_->children().empty());
    overController->destroy();
    platform::MainLoop::shared().drain();
}

TEST_F(QORAdNativeShowTest, EveryShowMethodForwardsItsPlaceAndDestroyTearsTheSpotDown) {
    using Show = std::function<std::shared_ptr<QORAdPresentationHandle>(QORAdNative&, const QORAdSpot&)>;
    struct Case {
        QORAdType storedType;
        // This is also the expected answer of hasDetachBlock: true for the rows placed in a view,
        // false for those over a controller.
        bool inView;
        Show show;
    };
    auto& delegate = host_;
    auto& exposure = exposure_;
    auto& view = container_;
    auto& controller = root_;
    const std::vector<Case> cases = {
        {QORAdType::banner, true, [&](auto& f, auto& s) { return f.showBannerAd(s, view, delegate, exposure); }},
        {QORAdType::native, true, [&](auto& f, auto& s) { return f.showNativeExpressAd(s, view, delegate, exposure); }},
        {QORAdType::poster, true, [&](auto& f, auto& s) { return f.showPosterAd(s, view, delegate, exposure); }},
        {QORAdType::interstitial, false,
         [&](auto& f, auto& s) { return f.showInterstitialAd(s, controller, delegate, exposure); }},
        {QORAdType::rewardedVideo, false,
         [&](auto& f, auto& s) { return f.showRewardVideoAd(s, controller, delegate, exposure); }},
        {QORAdType::fullScreenVideo, false,
         [&](auto& f, auto& s) { return f.showFullVideoAd(s, controller, delegate, exposure); }},
        {QORAdType::native, true,
         [&](auto& f, auto& s) { return f.showAd(s, QORAdPresentationContext::view(view), delegate, exposure); }},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row);
        const QORAdSpot spot = storedSpot(c.storedType, "shown-" + std::to_string(row++));
        const auto handle = c.show(*facade_, spot);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->hasDetachBlock(), c.inView);

        // Teardown goes by the spot and not by the handle. The handle's emptied retained objects
        // then show that the facade found the presentation registered for that spot.
        facade_->destroy(spot);
        platform::MainLoop::shared().drain();
        EXPECT_FALSE(QORAdSpotSessionStore::shared().hasLoadedAd(spot.id));
        EXPECT_TRUE(handle->retainedObjects().empty()) << "the registered presentation was destroyed";
        EXPECT_EQ(root_->presentedViewController(), nullptr);
        // Detaching after the destroy is repeated teardown. Nothing is asserted about it; the call
        // only has to return and leave the main loop able to drain before the next row.
        handle->detach();
        platform::MainLoop::shared().drain();
    }
    // Nothing stored: nothing shown.
    EXPECT_EQ(facade_->showFullVideoAd(QORAdSpot{}, root_, host_, exposure_), nullptr);
}

// Members without an effect are called first and the status is checked after them. The setter is
// then compared with initialize, once with an invalid configuration and once with a valid one.
TEST(QORSdkAndroidMembers, StubsAnswerNothingAndTheConfigurationSetterIsInitialize) {
    const auto sdk = QORSdk::make();
    EXPECT_EQ(&sdk->getAdManager(), sdk.get()) << "an object made apart answers with itself";
    EXPECT_EQ(&QORSdk::shared().getAdManager(), &QORSdk::shared());
    EXPECT_EQ(&QORSdk::getAdManagerOnShared(), &QORSdk::shared());
    EXPECT_TRUE(sdk->getLackedPermissions().empty());
    EXPECT_TRUE(sdk->getLackedPermissions(std::string("activity")).empty());
    EXPECT_FALSE(sdk->getExtra<int>().has_value());
    // Even with a map that holds a value, getExtra answers nothing.
    EXPECT_FALSE(sdk->getExtra<std::string>(std::unordered_map<std::string, std::any>{{"k", std::any(1)}}));
    // These calls return nothing to compare, so the status check after them is what shows that
    // they started nothing.
    sdk->setPackageNames("a,b");
    sdk->setLocationHelper(42);
    sdk->registerObject(std::string("receiver"));
    sdk->unregister(std::string("receiver"));
    sdk->requestPermissionIfNecessary();
    sdk->requestPermissionIfNecessary(std::string("activity"));
    EXPECT_EQ(sdk->getInitializationStatus(), 0) << "none of them starts anything";

    // An invalid configuration: exactly what initialize makes of it.
    QORConfiguration invalid;
    // The expected values come from a second object put through initialize, so the test follows
    // initialize instead of repeating its status and error. The object used above is still at
    // status 0, which makes the two comparable.
    const auto viaInitialize = QORSdk::make();
    viaInitialize->initialize(invalid);
    sdk->setSDKConfig(invalid);
    EXPECT_EQ(sdk->getInitializationStatus(), viaInitialize->getInitializationStatus());
    EXPECT_EQ(sdk->initializationError(), viaInitialize->initializationError());
    // Equality alone would also hold if neither object had an error, so the error's presence is
    // checked separately.
    EXPECT_TRUE(sdk->initializationError().has_value());

    SdkTestHost host;
    host.sdk->setSDKConfig(host.configuration());
    EXPECT_EQ(host.sdk->getInitializationStatus(), 1);
    EXPECT_TRUE(host.sdk->configuration().has_value());
}

}  // namespace
}  // namespace qor
