/*
 * Checks the loader in two ways: against a scripted load handler that lets a test finish each load
 * by hand, and against the SDK object over an embedded ad service. The scripted tests run on one
 * thread and can assert right after a call, while the SDK tests wait for results. Together they
 * cover which settings reach the spot, how results map to listener calls, and who is still told
 * after the loader has been changed, destroyed or released.
 */
#include "qor/compat/QORAPILoader.h"

#include <gtest/gtest.h>

#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

// The loader only checks that a loaded ad is there.
QORLoadedAd someLoadedAd() {
    return QORLoadedAd(QORLoadedAd::Native{QORDisplayModelMapper::map(Bid::make({.id = "b1"}), std::nullopt)});
}

// Stores a copy of everything it is told, in order of arrival. The loader holds listeners weakly,
// so a test must keep its own shared_ptr for as long as it expects calls.
class RecordingListener : public QORAPILoaderEventListener {
public:
    std::vector<QORUnifiedLoadResult> loaded;
    std::vector<QORError> failed;
    void onAdLoaded(const QORUnifiedLoadResult& result) override { loaded.push_back(result); }
    void onAdFailed(const QORError& error) override { failed.push_back(error); }
};

// Keeps each load's spot and completion so a test decides when and how the load ends.
struct ScriptedLoads {
    std::vector<std::shared_ptr<QORAdSpot>> spots;
    std::vector<QORAPILoader::Completion> completions;

    // The handler captures this, so the ScriptedLoads object must stay in place and outlive every
    // load made through it. It returns without completing; spots[n] and completions[n] belong to
    // the same load, the n-th to reach the handler, counted from 0.
    QORAPILoader::LoadHandler handler() {
        return [this](std::shared_ptr<QORAdSpot> spot, QORAPILoader::Completion completion) {
            spots.push_back(std::move(spot));
            completions.push_back(std::move(completion));
        };
    }
};

// The ad type is banner whatever type the loader was set to, and no error is filled in, so the
// listener's error comes from makeResultError() unless a test adds one.
QORUnifiedLoadResult result(QORAdLoadState state, bool withAd) {
    QORUnifiedLoadResult r;
    r.state = state;
    r.adType = QORAdType::banner;
    r.requestId = "req_1";
    r.traceId = "t1";
    if (withAd) r.loadedAd = someLoadedAd();
    return r;
}

TEST(QORAPILoaderTest, NothingHappensWithoutCompletionOrListener) {
    ScriptedLoads loads;
    auto loader = QORAPILoader::make(loads.handler());
    loader->loadAd();
    loader->setAdType(QORAPILoader::BANNER);
    loader->setMediaSiteId("m1");
    // By now the settings would make a spot, so the missing receiver alone keeps this load from
    // the handler.
    loader->loadAd();
    EXPECT_TRUE(loads.spots.empty());
}

TEST(QORAPILoaderTest, MissingTypeOrPlacementFailsAtOnce) {
    ScriptedLoads loads;
    auto loader = QORAPILoader::make(loads.handler());
    auto listener = std::make_shared<RecordingListener>();
    loader->setAdEventListener(listener);
    std::optional<QORUnifiedLoadResult> completed;
    loader->loadAd([&](const QORUnifiedLoadResult& r) { completed = r; });

    // The failure was delivered inside loadAd(), so no completion has to be triggered first.
    ASSERT_EQ(listener->failed.size(), 1u);
    EXPECT_EQ(listener->failed[0].code, QORErrorCode::missingRequiredField);
    EXPECT_EQ(listener->failed[0].debugDescription, "api loader missing adType, adType=custom");
    EXPECT_EQ(listener->failed[0].userDescription, "缺少必要字段");
    EXPECT_EQ(listener->failed[0].context.operation, "apiLoader");
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->state, QORAdLoadState::failed);
    EXPECT_EQ(completed->adType, QORAdType::custom);
    // rfind with position 0 only matches at the start, which makes this a prefix check.
    EXPECT_EQ(completed->requestId.rfind("req_", 0), 0u);
    EXPECT_EQ(completed->traceId.size(), 32u);

    loader->setAdType(QORAPILoader::REWARD_VIDEO);
    // Blanks and a line break trim down to nothing, so this counts as a missing placement although
    // a text was set.
    loader->setMediaSiteId(" \n ");
    // Without a completion this time: the listener alone is enough for a failure to be reported.
    loader->loadAd();
    ASSERT_EQ(listener->failed.size(), 2u);
    EXPECT_EQ(listener->failed[1].code, QORErrorCode::missingPlacementInfo);
    EXPECT_EQ(listener->failed[1].userDescription, "广告位信息不完整");
    // The message names the QORAdType, hence rewardedVideo for a loader set to REWARD_VIDEO.
    EXPECT_EQ(listener->failed[1].debugDescription, "api loader missing mediaSiteId, adType=rewardedVideo");
    EXPECT_TRUE(loads.spots.empty());
}

TEST(QORAPILoaderTest, BuildsTheSpotFromASnapshotAndReportsTheResult) {
    ScriptedLoads loads;
    auto loader = QORAPILoader::make(loads.handler());
    auto listener = std::make_shared<RecordingListener>();
    loader->setAdEventListener(listener);
    loader->setAdType(QORAPILoader::BANNER);
    // The placement and the tag both carry blanks, to show that only the placement is trimmed.
    loader->setMediaSiteId("  m1 ");
    loader->setTagId(" t ");
    loader->setImageAcceptedSize(320, 50);
    loader->setBidfloor(7);
    loader->setImgCount(2);
    loader->setDplink(3);
    loader->loadAd();

    ASSERT_EQ(loads.spots.size(), 1u);
    const QORAdSpot& spot = *loads.spots[0];
    EXPECT_EQ(spot.mediaSiteId, "m1");
    EXPECT_EQ(spot.tagId, " t ");
    EXPECT_EQ(spot.adType, QORAdType::banner);
    EXPECT_EQ(spot.bidfloor, 7);
    EXPECT_EQ(spot.imageCount, 2);
    EXPECT_EQ(spot.dplink, 3);
    // The id is random, so only its form can be checked: it parses as a UUID and is in upper case.
    EXPECT_TRUE(platform::Uuid::parse(spot.id).has_value());
    EXPECT_EQ(spot.id, platform::text::uppercased(spot.id));

    // A new listener and destroy() do not redirect the running load.
    auto later = std::make_shared<RecordingListener>();
    loader->setAdEventListener(later);
    loader->destroy();
    EXPECT_EQ(loader->getAdType(), std::nullopt);
    EXPECT_EQ(loader->getMediaSiteId(), "");
    // The load finishes after destroy() has cleared the loader, yet it reports to the listener
    // captured when loadAd() ran. The loader object still exists here, which that delivery
    // requires.
    loads.completions[0](result(QORAdLoadState::success, true));
    EXPECT_EQ(listener->loaded.size(), 1u);
    EXPECT_TRUE(later->loaded.empty());
}

struct ResultCase {
    QORAdLoadState state;
    bool withAd;
    std::optional<QORErrorCode> listenerError;  // nothing: onAdLoaded
};

class QORAPILoaderResultTest : public ::testing::TestWithParam<ResultCase> {};

// Each case sends one result through both channels. The completion must see the state as it was
// sent, even where the listener gets an error instead, as with a success that has no ad.
TEST_P(QORAPILoaderResultTest, MapsResultsToTheListener) {
    ScriptedLoads loads;
    auto loader = QORAPILoader::make(loads.handler());
    auto listener = std::make_shared<RecordingListener>();
    loader->setAdEventListener(listener);
    loader->setAdType(QORAPILoader::BANNER);
    loader->setMediaSiteId("m1");
    std::optional<QORUnifiedLoadResult> completed;
    loader->loadAd([&](const QORUnifiedLoadResult& r) { completed = r; });
    // at() throws if the load never reached the handler, where an index operator would read past
    // the end.
    loads.completions.at(0)(result(GetParam().state, GetParam().withAd));

    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->state, GetParam().state);
    if (!GetParam().listenerError) {
        EXPECT_EQ(listener->loaded.size(), 1u);
    } else {
        ASSERT_EQ(listener->failed.size(), 1u);
        EXPECT_EQ(listener->failed[0].code, *GetParam().listenerError);
        // The prefix shows that the error was built from the result's state and not passed in with
        // it.
        EXPECT_EQ(listener->failed[0].debugDescription.rfind("api loader result state=", 0), 0u);
        EXPECT_NE(listener->failed[0].debugDescription.find(", adType=banner"), std::string::npos);
    }
}

// Covers each state the switch in makeResultError() names, with success both with and without an
// ad. Success without an ad and failed share the unknown code.
INSTANTIATE_TEST_SUITE_P(
    States, QORAPILoaderResultTest,
    ::testing::Values(ResultCase{QORAdLoadState::success, true, std::nullopt},
                      ResultCase{QORAdLoadState::success, false, QORErrorCode::unknown},
                      ResultCase{QORAdLoadState::noFill, false, QORErrorCode::noFill},
                      ResultCase{QORAdLoadState::timeout, false, QORErrorCode::requestTimeout},
                      ResultCase{QORAdLoadState::invalidMaterial, false, QORErrorCode::invalidResponseFormat},
                      ResultCase{QORAdLoadState::sdkNotInitialized, false, QORErrorCode::configurationMissing},
                      ResultCase{QORAdLoadState::failed, false, QORErrorCode::unknown}));

TEST(QORAPILoaderTest, AResultWithItsOwnErrorPassesItOnAndAReleasedLoaderOnlyCompletes) {
    ScriptedLoads loads;
    auto loader = QORAPILoader::make(loads.handler());
    auto listener = std::make_shared<RecordingListener>();
    loader->setAdEventListener(listener);
    loader->setAdType(QORAPILoader::NATIVE);
    loader->setMediaSiteId("m1");
    // Two loads start from the same loader: the first reports to the listener only, the second
    // also has a completion.
    loader->loadAd();
    int completions = 0;
    loader->loadAd([&](const QORUnifiedLoadResult&) { ++completions; });

    QORUnifiedLoadResult failed = result(QORAdLoadState::failed, false);
    // An error carried by the result takes precedence: without it, a failed state would reach the
    // listener as unknown.
    failed.error = QORError(QORErrorCode::networkUnavailable, QORErrorContext{});
    loads.completions[0](failed);
    ASSERT_EQ(listener->failed.size(), 1u);
    EXPECT_EQ(listener->failed[0].code, QORErrorCode::networkUnavailable);

    // Drops the last reference while the second load is still open. Its completion must run once,
    // and the listener must hear nothing although the test still holds it.
    loader.reset();
    loads.completions[1](result(QORAdLoadState::success, true));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(listener->loaded.empty());
}

TEST(QORAPILoaderTest, AdTypeRawValues) {
    EXPECT_EQ(QORAPILoader::adTypeFromRawValue("rewardVideo"), QORAPILoader::REWARD_VIDEO);
    // "rewardedVideo" is the name on the QORAdType side and must not be accepted as a loader type.
    EXPECT_EQ(QORAPILoader::adTypeFromRawValue("rewardedVideo"), std::nullopt);
    EXPECT_EQ(QORAPILoader::qorAdType(QORAPILoader::FULL_SCREEN_VIDEO), QORAdType::fullScreenVideo);
    EXPECT_EQ(QORAPILoader::rawValue(QORAPILoader::POSTER), "poster");
}

// Loaders made from the SDK object, over the embedded ad service.
class QORAPILoaderSdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        QORConfiguration configuration = host.configuration();
        configuration.requestTimeout = 20;  // only where the result goes matters here
        host.sdk->initialize(configuration);
    }
    // The tracker and the recorder are shared by the whole process, so they are switched off here
    // to keep this fixture's setup from reaching later tests.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    testkit::SdkTestHost host;
};

TEST_F(QORAPILoaderSdkTest, TheSdkHandlerLoadsTheSpotAndStoresASuccessUnderItsId) {
    auto spot = std::make_shared<QORAdSpot>(
        QORAdSpot::Builder().setMediaSiteId("ms-api-loader").setAdType(QORAdType::poster).build());
    testkit::Received<QORUnifiedLoadResult> received;
    // Calls the handler directly, without a loader, so the spot's id is known to the test and can
    // be used to look up the stored ad.
    QORAPILoader::makeSdkLoadHandler (*host.sdk)(spot, received.callback());
    ASSERT_TRUE(received.waitFor(1));
    const QORUnifiedLoadResult loaded = received.first();
    ASSERT_TRUE(loaded.isSuccess()) << toString(loaded.state);
    EXPECT_EQ(loaded.adType, QORAdType::poster);
    EXPECT_EQ(QORSdk::getPreloadedAdStatic(spot->id), loaded.loadedAd);
    EXPECT_EQ(testkit::EmbeddedAdService::adTypeOf(host.adRequestBodies().back()), 8);
    // The session store is shared too; without this the ad would remain after the test.
    QORAdSpotSessionStore::shared().removeLoadedAd(spot->id);
}

TEST_F(QORAPILoaderSdkTest, AReleasedLoaderStillCompletes) {
    // Runs once for each make() overload that takes the SDK object.
    for (bool withActivity : {false, true}) {
        SCOPED_TRACE(withActivity ? "with an activity" : "without");
        auto listener = std::make_shared<RecordingListener>();
        auto loader = withActivity ? QORAPILoader::make(std::any(std::string("activity")), *host.sdk)
                                   : QORAPILoader::make(*host.sdk);
        loader->setAdEventListener(listener);
        loader->setAdType(QORAPILoader::NATIVE);
        loader->setMediaSiteId(withActivity ? "ms-api-a" : "ms-api-b");
        // Holding the ads before the load starts ensures that it cannot finish before the loader
        // is released.
        host.holdAds();
        const std::size_t before = host.adRequestCount();
        testkit::Received<QORUnifiedLoadResult> received;
        loader->loadAd(received.callback());
        // Waits until the service has counted a new request, so the release below happens in the
        // middle of a load and not before it.
        ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return host.adRequestCount() > before; }, 20));
        loader.reset();
        host.releaseAds();
        ASSERT_TRUE(received.waitFor(1));
        EXPECT_EQ(received.count(), 1u);
        EXPECT_TRUE(received.first().isSuccess()) << toString(received.first().state);
        EXPECT_TRUE(listener->loaded.empty()) << "a released loader only completes";
    }
}

}  // namespace
}  // namespace qor
