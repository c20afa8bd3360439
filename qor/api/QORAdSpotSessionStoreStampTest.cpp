// Stamped entries of the ad spot session store: how a caller removes exactly the entry it saw.
#include <gtest/gtest.h>

#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/display/QORDisplayModelMapper.h"

namespace qor {
namespace {

QORLoadedAd stampTestAd() {
    return QORLoadedAd(QORLoadedAd::Native{QORDisplayModelMapper::map(Bid::make({.id = "same"}), std::nullopt)});
}

TEST(QORAdSpotSessionStoreStamps, OnlyTheEntryWithTheStampSeenIsRemoved) {
    QORAdSpotSessionStore store;
    const auto first = store.storeLoadedAdStamped(" spot ", stampTestAd());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(store.stampedLoadedAd("spot").has_value());
    EXPECT_EQ(store.stampedLoadedAd("spot")->stamp, *first);

    // An equal ad stored again is another entry.
    store.storeLoadedAd("spot", stampTestAd());
    const auto second = store.stampedLoadedAd("\tspot");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->stamp, *first);
    EXPECT_FALSE(store.removeLoadedAdIfStamp("spot", *first));
    EXPECT_TRUE(store.hasLoadedAd("spot"));
    EXPECT_TRUE(store.removeLoadedAdIfStamp(" spot", second->stamp));
    EXPECT_FALSE(store.hasLoadedAd("spot"));
    EXPECT_FALSE(store.removeLoadedAdIfStamp("spot", second->stamp));

    // Entries that went another way leave no stamp behind.
    const auto third = store.storeLoadedAdStamped("spot", stampTestAd());
    store.destroySpot("spot");
    EXPECT_FALSE(store.removeLoadedAdIfStamp("spot", *third));
    const auto fourth = store.storeLoadedAdStamped("spot", stampTestAd());
    store.removeLoadedAd("spot");
    EXPECT_FALSE(store.stampedLoadedAd("spot").has_value());
    EXPECT_FALSE(store.removeLoadedAdIfStamp("spot", *fourth));

    EXPECT_FALSE(store.storeLoadedAdStamped(" \n", stampTestAd()).has_value());
    EXPECT_FALSE(store.stampedLoadedAd(" ").has_value());
}

}  // namespace
}  // namespace qor
