/*
 * Checks the banner's plain values: the load request and its conversion, the status texts, the
 * sizes, the refresh policy and the load result. A recurring point is that constructors correct
 * their arguments while fields written later keep whatever they are given. The tests use no clock
 * and load nothing, and most start from the same sample request.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "qor/api/QORAdLoadResultProtocol.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"

namespace qor {
namespace {

// A valid request with the floor and the refresh policy left empty. It is returned by value, so a
// test can change its copy freely.
QORBannerAdLoadRequest bannerRequest() {
    return QORBannerAdLoadRequest{.mediaSiteId = "ms-banner",
                                  .tagId = "tag-b",
                                  .bannerSize = QORBannerSize{320, 50},
                                  .layoutMode = QORBannerLayoutMode::fill,
                                  .imageCount = 2,
                                  .bidfloor = std::nullopt,
                                  .dplink = 1,
                                  .timeout = 3.0,
                                  .showCloseButton = true,
                                  .refreshPolicy = std::nullopt};
}

TEST(QORBannerAdLoadRequest, ConversionRaisesSizesAndCountButKeepsTheRequest) {
    QORBannerAdLoadRequest request = bannerRequest();
    // Writing the fields directly gets past the size constructor, so 0 and -5 really reach the
    // conversion, which has to raise them to 1 itself.
    request.bannerSize.width = 0;
    request.bannerSize.height = -5;
    request.imageCount = 0;
    const AdLoadRequest converted = request.toAdLoadRequest();
    EXPECT_EQ(converted.adType, 3);
    EXPECT_EQ(converted.width, 1);
    EXPECT_EQ(converted.height, 1);
    EXPECT_EQ(converted.imageCount, 1);
    EXPECT_EQ(converted.mediaSiteId, "ms-banner");
    EXPECT_EQ(converted.tagId, "tag-b");
    EXPECT_EQ(converted.dplink, 1);
    EXPECT_FALSE(converted.bidfloor.has_value()) << "no floor must not become a floor of 0";
    EXPECT_EQ(converted.scanPackages, "");
    EXPECT_EQ(converted.displayStyle, QORSDKDisplayStyle::defaultStyle);
    EXPECT_TRUE(converted.allowsSDKDisplayStyle);
    // The corrections belong to the converted copy; the host's request still holds the values it
    // was given.
    EXPECT_EQ(request.bannerSize.width, 0);
    EXPECT_EQ(request.bannerSize.height, -5);
    EXPECT_EQ(request.imageCount, 0);

    request.bidfloor = 7;
    EXPECT_EQ(request.toAdLoadRequest().bidfloor, 7);
}

TEST(QORBannerAdLoadRequest, EachConversionDrawsANewLowerCaseImpressionId) {
    // One unchanged request is converted three times, so the ids can differ only because each
    // conversion draws its own.
    const QORBannerAdLoadRequest request = bannerRequest();
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        const std::string id = request.toAdLoadRequest().impId;
        // 36 characters with four hyphens is the usual text form of a UUID. A wrong length ends
        // the test at once.
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(std::count(id.begin(), id.end(), '-'), 4);
        EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 3u);
}

TEST(QORBannerAdLoadRequest, EqualityCoversTimeoutAndTheOptionalPolicy) {
    QORBannerAdLoadRequest a = bannerRequest();
    QORBannerAdLoadRequest b = bannerRequest();
    EXPECT_EQ(a, b);
    b.timeout = 4.0;
    EXPECT_NE(a, b);
    // Back to equal first, so the policy alone accounts for the next difference.
    b = a;
    // An absent policy and a default one are different requests, even though the default one
    // carries no special settings.
    b.refreshPolicy = QORBannerRefreshPolicy();
    EXPECT_NE(a, b);
}

// The lookup is case-sensitive: "noFill" is found, but neither "nofill" nor "NoFill" is.
TEST(QORBannerAdLoadStatus, RawTextsAreExactCaseNames) {
    EXPECT_EQ(fromString<QORBannerAdLoadStatus>("noFill"), QORBannerAdLoadStatus::noFill);
    EXPECT_FALSE(fromString<QORBannerAdLoadStatus>("nofill"));
    EXPECT_FALSE(fromString<QORBannerAdLoadStatus>("NoFill"));
    EXPECT_FALSE(fromString<QORBannerAdLoadStatus>(""));
    EXPECT_EQ(toString(QORBannerAdLoadStatus::sdkNotInitialized), "sdkNotInitialized");
}

TEST(QORBannerSize, ConstructorRaisesToOneAndPresetsKeepTheirOddHeight) {
    EXPECT_EQ(QORBannerSize(0, -3), (QORBannerSize{1, 1}));
    // 1 is the lowest allowed side and must pass unchanged, just like the 2 beside it.
    const QORBannerSize kept(1, 2);
    EXPECT_EQ(kept.width, 1);
    EXPECT_EQ(kept.height, 2);
    EXPECT_EQ(QORBannerSize::mediumRectangle300x250.width, 300);
    EXPECT_EQ(QORBannerSize::mediumRectangle300x250.height, 120);
    EXPECT_EQ(QORBannerSize::leaderboard728x90.cgSize(), (platform::ui::Size{728, 90}));
    EXPECT_EQ(fromString<QORBannerLayoutMode>("fill"), QORBannerLayoutMode::fill);
    EXPECT_FALSE(fromString<QORBannerLayoutMode>("Fill"));
}

// The minimum is settled first, at 1 or more, and then the interval is raised to it: 3 with a
// minimum of 5 becomes 5, and 0.5 with 0.2 becomes 1 and 1. NaN ends up at the lower bound instead
// of spreading, so 4 with a NaN minimum gives 4 and 1.
TEST(QORBannerRefreshPolicy, ConstructorClampsAndFieldsStoreAsGiven) {
    struct Case {
        double interval;
        double minInterval;
        double wantInterval;
        double wantMin;
    };
    const double nan = std::nan("");
    for (const Case& c : std::vector<Case>{{0.5, 0.2, 1, 1},
                                           {3, 5, 5, 5},
                                           {60, 5, 60, 5},
                                           {0, 0, 1, 1},
                                           {2, 10, 10, 10},
                                           {nan, 1, 1, 1},
                                           {nan, nan, 1, 1},
                                           {4, nan, 4, 1}}) {
        const QORBannerRefreshPolicy policy(true, c.interval, c.minInterval, 2);
        EXPECT_EQ(policy.interval, c.wantInterval) << c.interval << "/" << c.minInterval;
        EXPECT_EQ(policy.minInterval, c.wantMin) << c.interval << "/" << c.minInterval;
        EXPECT_EQ(policy.maxRefreshPerSession, 2);
    }
    QORBannerRefreshPolicy policy(false, 30, 5, std::nullopt);
    // Below the policy's minimum of 5, yet kept, since only the constructor clamps.
    policy.interval = 0.1;
    EXPECT_EQ(policy.interval, 0.1);
    EXPECT_FALSE(policy.isEnabled);

    QORBannerRefreshPolicy capped = policy;
    capped.maxRefreshPerSession = 3;
    EXPECT_NE(policy, capped);
    QORBannerRefreshPolicy notANumber = policy;
    notANumber.interval = nan;
    // NaN is unequal to itself, so a policy that holds one does not even equal itself. Code that
    // compares policies to detect a change would see one each time.
    EXPECT_NE(notANumber, notANumber);
    EXPECT_EQ(QORBannerRefreshPolicy(), (QORBannerRefreshPolicy(true, 30, 5, std::nullopt)));
}

TEST(QORBannerAdLoadResult, SuccessNeedsDataAndTheLoadedAdFollowsTheData) {
    const Bid bid = Bid::make({.id = "b1", .images = std::vector<std::string>{"https://c/1.jpg"}});
    const auto model =
        QORBannerDisplayModelMapper::map(bid, "r", "t", bannerRequest(), QORBannerRefreshPolicy(), std::nullopt);
    // The later cases need this model, so the test ends here if the mapper gives none.
    ASSERT_TRUE(model);

    // The status claims success but there is no banner data, so it counts neither as a success nor
    // as a loaded ad.
    QORBannerAdLoadResult emptySuccess{.status = QORBannerAdLoadStatus::success,
                                       .request = bannerRequest(),
                                       .bannerData = std::nullopt,
                                       .response = std::nullopt,
                                       .error = std::nullopt,
                                       .requestId = "r",
                                       .traceId = "t",
                                       .duration = 0};
    EXPECT_FALSE(emptySuccess.isSuccess());
    EXPECT_FALSE(loadedAd(emptySuccess));

    // The reverse case: data is present under a status of noFill. isSuccess() refuses it because
    // of the status, while loadedAd() goes by the data and still returns the ad.
    QORBannerAdLoadResult noFillWithData{.status = QORBannerAdLoadStatus::noFill,
                                         .request = bannerRequest(),
                                         .bannerData = model,
                                         .response = std::nullopt,
                                         .error = std::nullopt,
                                         .requestId = "r",
                                         .traceId = "t",
                                         .duration = 0};
    EXPECT_FALSE(noFillWithData.isSuccess());
    const auto loaded = loadedAd(noFillWithData);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->adType(), QORAdType::banner);
    EXPECT_EQ(loaded->bidId(), "b1");
    EXPECT_EQ(loaded->requestId(), "r");
    EXPECT_EQ(loaded->traceId(), "t");

    // Only the status differs from the empty success, so the load state must come from it; the ad
    // type is banner even without data.
    QORBannerAdLoadResult timedOut = emptySuccess;
    timedOut.status = QORBannerAdLoadStatus::timeout;
    EXPECT_EQ(loadState(timedOut), QORAdLoadState::timeout);
    EXPECT_EQ(loadAdType(timedOut), QORAdType::banner);
}

}  // namespace
}  // namespace qor
