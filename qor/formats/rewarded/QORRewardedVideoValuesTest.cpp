/*
 * Checks the plain values around a rewarded load, with no service or SDK object involved. A
 * request is converted to the shared ad request, a policy goes through its builder, and a result
 * is read through the generic load result functions. Together the tests pin which values are
 * corrected at which point: the conversion corrects sizes and image count, the policy builder
 * corrects the skip offset, and the request itself keeps what it was given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "qor/api/QORAdLoadResultProtocol.h"
#include "qor/base/EnumNames.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/formats/rewarded/testdata/RewardedFixtures.h"
#include "qor/platform/text/Uuid.h"

namespace qor {
namespace {

using rewarded_testing::rewardedRequest;
using rewarded_testing::videoBid;

TEST(QORRewardedVideoLoadRequestTest, SizesImageCountAndImpressionIdsOfTheSharedRequest) {
    // The one width is used for both sides, so width and height are held to the same rule.
    struct Case {
        double width;
        std::int64_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Finite sizes lose their fraction and are raised to at least 1: 320.7 gives 320, while 0 and
    // -5 give 1. NaN, the infinities and 1e30, which does not fit in 64 bits, give 0 instead, so 0
    // means the size could not be converted, not that it was small.
    for (const Case& c : {Case{320.7, 320}, Case{0, 1}, Case{-5, 1}, Case{std::nan(""), 0}, Case{inf, 0}, Case{-inf, 0},
                          Case{1e30, 0}, Case{1.0, 1}}) {
        auto request = rewardedRequest();
        request.size = {c.width, c.width};
        const AdLoadRequest shared = request.toAdLoadRequest();
        EXPECT_EQ(shared.width, c.expected) << c.width;
        EXPECT_EQ(shared.height, c.expected) << c.width;
    }
    auto request = rewardedRequest();
    request.imageCount = -3;
    request.bidfloor = 7;
    request.dplink = 1;
    // The same request is converted twice to show that each conversion makes its own impression
    // id. Code that needs one id throughout has to keep the converted request instead of
    // converting again.
    const AdLoadRequest first = request.toAdLoadRequest();
    const AdLoadRequest second = request.toAdLoadRequest();
    EXPECT_EQ(first.adType, 4);
    // The count of -3 was raised to 1.
    EXPECT_EQ(first.imageCount, 1);
    EXPECT_EQ(first.bidfloor, 7);
    EXPECT_EQ(first.dplink, 1);
    EXPECT_EQ(first.mediaSiteId, "ms-rv");
    EXPECT_EQ(first.tagId, "tag-rv");
    EXPECT_EQ(first.scanPackages, "");
    EXPECT_EQ(first.renderMode, QORAdRenderMode::automatic);
    EXPECT_EQ(first.displayStyle, QORSDKDisplayStyle::defaultStyle);
    EXPECT_TRUE(first.allowsSDKDisplayStyle);
    EXPECT_NE(first.impId, second.impId);
    for (const std::string& id : {first.impId, second.impId}) {
        ASSERT_TRUE(platform::Uuid::parse(id)) << id;
        // Parsing alone might accept other spellings of the same id; comparing with the lower-case
        // form fixes the exact text.
        EXPECT_EQ(id, platform::Uuid::parse(id)->lowerString());
    }
}

TEST(QORRewardedVideoLoadRequestTest, ARequestKeepsWhatItIsGivenAndItsFieldsTakeTheirPlaces) {
    // Bounds belong to the loader: a request holds the show timeout it was given, by name or written later.
    for (double given : {0.2, 0.0, -4.0, 5.0}) {
        const QORRewardedVideoLoadRequest request{.mediaSiteId = "m", .tagId = "t", .showTimeout = given};
        EXPECT_EQ(request.showTimeout, given);
    }
    auto request = rewardedRequest();
    request.showTimeout = 0.3;
    EXPECT_EQ(request.showTimeout, 0.3) << "writes are not clamped";
    EXPECT_EQ(request, request);
    auto other = request;
    // Only the playback configuration differs between the two, so this shows that equality takes
    // it into account.
    other.playbackConfig = QORVideoPlaybackConfig{};
    EXPECT_NE(request, other);

    // Callers that fill the request by position keep their meaning: the load timeout comes before the show timeout.
    const QORRewardedVideoLoadRequest byPosition{"m", "t", {1080, 1920}, 2, 7, 1, 4.0, 40.0, 5, std::nullopt};
    // Both timeouts are doubles, so swapping the two fields would still compile and would silently
    // change positional callers. The distinct values 4.0 and 40.0 make such a swap fail the
    // comparison.
    const QORRewardedVideoLoadRequest byName{.mediaSiteId = "m",
                                             .tagId = "t",
                                             .size = {1080, 1920},
                                             .imageCount = 2,
                                             .bidfloor = 7,
                                             .dplink = 1,
                                             .timeout = 4.0,
                                             .showTimeout = 40.0,
                                             .skipAfterSeconds = 5};
    EXPECT_EQ(byPosition, byName);
    EXPECT_EQ(byName.timeout, 4.0);
    EXPECT_EQ(byName.showTimeout, 40.0);
}

TEST(QORRewardedVideoPolicyTest, TheBuilderClampsTheSkipOffsetAndKeepsTheRest) {
    // Only the offset changes, from -3 to 0. The flags and the reward limit come out as given,
    // which also pins the order of the neighbouring bool arguments.
    EXPECT_EQ(QORRewardedVideoPolicy::make(-3, true, false, false, 2),
              (QORRewardedVideoPolicy{.skipAfterSeconds = 0,
                                      .autoCloseAfterReward = true,
                                      .skipEnabled = false,
                                      .rewardOnVideoComplete = false,
                                      .maxRewardPerSession = 2}));
    EXPECT_EQ(QORRewardedVideoPolicy::make(9, false, true, true, std::nullopt).skipAfterSeconds, 9);
}

TEST(QORRewardedVideoLoadResultTest, StatusTextsSuccessAndTheLoadResultView) {
    EXPECT_EQ(fromString<QORRewardedVideoLoadStatus>("invalidMaterial"), QORRewardedVideoLoadStatus::invalidMaterial);
    // Names match by exact case: "NoFill" is unknown although noFill exists, and an unknown name
    // gives nullopt instead of a default status.
    EXPECT_EQ(fromString<QORRewardedVideoLoadStatus>("NoFill"), std::nullopt);
    EXPECT_EQ(toString(QORRewardedVideoLoadStatus::sdkNotInitialized), "sdkNotInitialized");

    QORRewardedVideoLoadResult result{.status = QORRewardedVideoLoadStatus::success,
                                      .request = rewardedRequest(),
                                      .rewardedData = std::nullopt,
                                      .response = std::nullopt,
                                      .error = std::nullopt,
                                      .requestId = "r",
                                      .traceId = "t",
                                      .duration = 0};
    // isSuccess needs both the status and a model, while loadState follows the status alone. The
    // two can therefore disagree, and callers about to use the ad should ask isSuccess or
    // loadedAd.
    EXPECT_FALSE(result.isSuccess()) << "success without a model";
    EXPECT_FALSE(loadedAd(result));
    EXPECT_EQ(loadState(result), QORAdLoadState::success);
    EXPECT_EQ(loadAdType(result), QORAdType::rewardedVideo);

    result.rewardedData = rewarded_testing::rewardedModel(videoBid("b1"));
    EXPECT_TRUE(result.isSuccess());
    const auto loaded = loadedAd(result);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->adType(), QORAdType::rewardedVideo);
    EXPECT_EQ(loaded->bidId(), "b1");
    // These ids come from the model, not from the result, whose own ids are "r" and "t".
    EXPECT_EQ(loaded->requestId(), "req-1");
    EXPECT_EQ(loaded->traceId(), "trace-1");
    EXPECT_TRUE(loaded->hasVideoMaterial());
}

}  // namespace
}  // namespace qor
