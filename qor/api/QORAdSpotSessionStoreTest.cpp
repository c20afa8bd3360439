// The preloaded-ad store and spot sessions, through the SDK object's store calls.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/api/QORLoadedAd.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/response/AdResponse.h"

namespace qor {
namespace {

// The bid id is the only input that varies, so it is what sets two test ads apart in the
// comparisons below.
QORLoadedAd storeTestAd(const std::string& bidId) {
    return QORLoadedAd(
        QORLoadedAd::Native{QORDisplayModelMapper::map(Bid::make({.id = bidId, .impid = "imp-1"}), std::nullopt)});
}

// A handle whose destroy block counts its runs.
struct CountedHandle {
    // Shared with the destroy block, which holds its own reference, so the count stays valid
    // whichever of the two lives longer.
    std::shared_ptr<int> destroyed = std::make_shared<int>(0);
    std::shared_ptr<QORAdPresentationHandle> handle = std::make_shared<QORAdPresentationHandle>(
        nullptr, [count = destroyed] { ++*count; }, std::vector<std::shared_ptr<void>>{});
};

// Sets the id directly, because the builder would give a random one and the tests need known ids,
// some with spaces around them.
QORAdSpot storeTestSpot(std::string id) {
    QORAdSpot spot;
    spot.id = std::move(id);
    spot.mediaSiteId = "ms-store";
    return spot;
}

class QORAdSpotSessionStoreTest : public ::testing::Test {
protected:
    // The store outlives each test, so it is emptied on both sides: nothing from earlier tests
    // gets in, and nothing stays for later ones.
    void SetUp() override { QORAdSpotSessionStore::shared().removeAllForTesting(); }
    void TearDown() override { QORAdSpotSessionStore::shared().removeAllForTesting(); }

    std::shared_ptr<QORSdk> sdk = QORSdk::make();
};

TEST_F(QORAdSpotSessionStoreTest, AdsAreKeyedByTheTrimmedKeyAndReadsLeaveThem) {
    const QORLoadedAd ad = storeTestAd("b1");
    QORSdk::storePreloadedAd(" \t key-1 \n", ad);
    EXPECT_EQ(QORSdk::getPreloadedAdStatic("key-1"), ad);
    // The static and the instance call must reach the same entry, here with differently padded
    // keys.
    EXPECT_EQ(sdk->getPreloadedAd("  key-1"), ad) << "reads hand out a copy and leave the entry";
    EXPECT_EQ(QORSdk::getPreloadedAdStatic(" \n "), std::nullopt);

    // A blank key stores nothing, and an absent ad removes nothing.
    QORSdk::storePreloadedAd("   ", storeTestAd("blank"));
    EXPECT_FALSE(QORAdSpotSessionStore::shared().hasLoadedAd(""));
    QORSdk::storePreloadedAd("key-1", std::nullopt);
    EXPECT_EQ(QORSdk::getPreloadedAdStatic("key-1"), ad);

    // A second store replaces; a removal returns the ad once.
    const QORLoadedAd newer = storeTestAd("b2");
    QORSdk::storePreloadedAd("key-1", newer);
    // The replaced ad "b1" is gone for good: the removal returns "b2", and the next one finds
    // nothing rather than falling back to "b1".
    EXPECT_EQ(QORSdk::removePreloadedAdStatic(" key-1 "), newer);
    EXPECT_EQ(QORSdk::removePreloadedAdStatic("key-1"), std::nullopt);
    EXPECT_EQ(QORSdk::getPreloadedAdStatic("key-1"), std::nullopt);
}

TEST_F(QORAdSpotSessionStoreTest, OnlyASuccessWithAnAdIsStoredUnderTheSpotAndTheCompletionSeesIt) {
    const QORAdSpot spot = storeTestSpot("spot-1");
    const QORLoadedAd earlier = storeTestAd("earlier");
    QORSdk::storePreloadedAd(spot.id, earlier);

    struct Case {
        const char* name;
        QORAdLoadState state;
        bool withAd;
        bool replaces;
    };
    // The last two columns are the input ad and the expected replacement. Only the last row has
    // both a success state and an ad; each row before it lacks at least one of them.
    const Case cases[] = {
        {"no fill", QORAdLoadState::noFill, false, false},
        {"failed", QORAdLoadState::failed, false, false},
        {"a failure carrying an ad", QORAdLoadState::invalidMaterial, true, false},
        {"success without an ad", QORAdLoadState::success, false, false},
        {"success", QORAdLoadState::success, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each case, so that no row depends on what the row before it left in the
        // store.
        QORSdk::storePreloadedAd(spot.id, earlier);
        QORUnifiedLoadResult result;
        result.state = c.state;
        result.adType = QORAdType::native;
        if (c.withAd) result.loadedAd = storeTestAd("new");
        std::optional<QORLoadedAd> seenByCompletion;
        int completions = 0;
        QORSdkInternals::completeAdSpotLoad(
            spot,
            [&](const QORUnifiedLoadResult& r) {
                ++completions;
                EXPECT_EQ(r, result);
                // Read inside the callback: an ad stored only after the completion had run would
                // be missed here.
                seenByCompletion = QORSdk::getPreloadedAdStatic(spot.id);
            },
            result);
        // Checked straight after the call, so the completion must have run before
        // completeAdSpotLoad returned.
        EXPECT_EQ(completions, 1);
        // The success row expects the ad "new"; the other rows still expect "earlier".
        EXPECT_EQ(seenByCompletion, c.replaces ? result.loadedAd : std::optional<QORLoadedAd>(earlier));
    }
}

TEST_F(QORAdSpotSessionStoreTest, SpotTeardownRemovesTheTrimmedAdAndTheUntrimmedHandle) {
    // The spaces matter: the ad ends up under "spot-2", while the handle stays under " spot-2 ".
    const QORAdSpot spot = storeTestSpot(" spot-2 ");
    QORUnifiedLoadResult success{.state = QORAdLoadState::success,
                                 .adType = QORAdType::native,
                                 .requestId = "r",
                                 .traceId = "t",
                                 .error = std::nullopt,
                                 .loadedAd = storeTestAd("b1"),
                                 .duration = 0};
    // The completion is empty, and the ad must be stored all the same.
    QORSdkInternals::completeAdSpotLoad(spot, QORSdk::UnifiedLoadCompletion{}, success);
    ASSERT_EQ(QORSdk::getPreloadedAdStatic("spot-2"), success.loadedAd) << "stored under the trimmed id";

    CountedHandle own;
    CountedHandle trimmedNamesake;
    QORAdSpotSessionStore::shared().registerHandle(spot.id, own.handle);
    // Uses the very text the ad is keyed by, so a teardown that trimmed the id for handles would
    // hit this one instead.
    QORAdSpotSessionStore::shared().registerHandle("spot-2", trimmedNamesake.handle);

    sdk->destroy(spot);
    EXPECT_EQ(QORSdk::getPreloadedAdStatic("spot-2"), std::nullopt) << "the ad goes with its spot";
    EXPECT_EQ(*own.destroyed, 1);
    EXPECT_EQ(*trimmedNamesake.destroyed, 0) << "handles keep the id as given";

    // The first teardown took the handle out of the store, so its block cannot run a second time
    // from here.
    sdk->destroy(spot);
    EXPECT_EQ(*own.destroyed, 1) << "a second teardown finds nothing";
}

TEST_F(QORAdSpotSessionStoreTest, ANewerPresentationReplacesTheHandleWithoutDestroyingTheOlder) {
    const QORAdSpot spot = storeTestSpot("spot-3");
    CountedHandle first;
    CountedHandle second;
    QORAdSpotSessionStore::shared().registerHandle(spot.id, first.handle);
    QORAdSpotSessionStore::shared().registerHandle(spot.id, second.handle);
    sdk->destroy(spot);
    // Replacing only drops the store's reference; `first` still holds the handle, whose block has
    // not run.
    EXPECT_EQ(*first.destroyed, 0);
    EXPECT_EQ(*second.destroyed, 1);
}

TEST_F(QORAdSpotSessionStoreTest, DestroyingAHandleLeavesTheStoreAlone) {
    const QORAdSpot spot = storeTestSpot("spot-4");
    QORSdk::storePreloadedAd(spot.id, storeTestAd("b1"));
    CountedHandle shown;
    QORAdSpotSessionStore::shared().registerHandle(spot.id, shown.handle);

    sdk->destroy(shown.handle);
    sdk->destroyAd(shown.handle);
    // A null handle is accepted and adds nothing to the count checked next.
    sdk->destroy(std::shared_ptr<QORAdPresentationHandle>());
    EXPECT_EQ(*shown.destroyed, 2) << "each destroy runs the block again";
    EXPECT_TRUE(QORSdk::getPreloadedAdStatic(spot.id).has_value());

    sdk->destroy(spot);
    // Two direct destroys plus the one from the teardown make 3; had the direct calls unregistered
    // the handle, the count would have stayed at 2.
    EXPECT_EQ(*shown.destroyed, 3) << "the handle stayed registered until the teardown";
}

}  // namespace
}  // namespace qor
