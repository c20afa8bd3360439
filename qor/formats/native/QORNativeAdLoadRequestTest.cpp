/*
 * Checks how native and poster requests convert to load requests and how load results judge
 * success. The request tests compare converted fields and the shape of the impression id. The
 * result tests change the status, the model or the render mode between expectations, so each
 * expectation depends on the state left by the lines before it.
 */
#include "qor/formats/native/QORNativeAdLoadRequest.h"

#include <gtest/gtest.h>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/formats/native/QORSelfRenderedNativeAd.h"

namespace qor {
namespace {

// Tests the length, the character set and the first dash only: 32 hex digits and 4 dashes make 36
// characters, with the first dash at index 8.
bool isLowerUuid(const std::string& text) {
    return text.size() == 36 && text.find_first_not_of("0123456789abcdef-") == std::string::npos && text[8] == '-';
}

TEST(QORNativeAdLoadRequestTest, NativeRequestsConvertByRenderMode) {
    struct Case {
        QORNativeAdRenderMode mode;
        QORAdRenderMode converted;
        bool allowsStyle;
    };
    // Two modes share the converted value sdkTemplate, so the style flag has to be checked along
    // with it.
    const std::vector<Case> cases = {
        {QORNativeAdRenderMode::sdkTemplate, QORAdRenderMode::sdkTemplate, true},
        {QORNativeAdRenderMode::appNative, QORAdRenderMode::appNative, true},
        {QORNativeAdRenderMode::imageOnly, QORAdRenderMode::sdkTemplate, false},
    };
    for (const Case& c : cases) {
        const QORNativeAdLoadRequest request{.mediaSiteId = "ms",
                                             .tagId = "tag",
                                             .width = 640,
                                             .height = 360,
                                             .imageCount = 3,
                                             .bidfloor = 15,
                                             .dplink = 1,
                                             .renderMode = c.mode};
        const AdLoadRequest first = request.toAdLoadRequest();
        const AdLoadRequest second = request.toAdLoadRequest();
        // Names the render mode in a failure message, since the three cases share the same
        // expectations.
        SCOPED_TRACE(toString(c.mode));
        EXPECT_EQ(first.renderMode, c.converted);
        EXPECT_EQ(first.allowsSDKDisplayStyle, c.allowsStyle);
        EXPECT_EQ(first.adType, 1);
        EXPECT_EQ(first.imageCount, 3);
        EXPECT_EQ(first.bidfloor, 15);
        EXPECT_EQ(first.dplink, 1);
        EXPECT_EQ(first.scanPackages, "");
        EXPECT_EQ(first.displayStyle, QORSDKDisplayStyle::defaultStyle);
        EXPECT_TRUE(isLowerUuid(first.impId)) << first.impId;
        // Both conversions come from one unchanged request, so the id must be made per call and
        // not kept in the request.
        EXPECT_NE(first.impId, second.impId);
    }
}

TEST(QORNativeAdLoadRequestTest, PosterRequestsAskForOneImageOfTypeEight) {
    const QORPosterAdLoadRequest request{
        .mediaSiteId = "ms", .tagId = "tag", .width = 750, .height = 1334, .bidfloor = std::nullopt, .dplink = 0};
    const AdLoadRequest converted = request.toAdLoadRequest();
    EXPECT_EQ(converted.adType, 8);
    EXPECT_EQ(converted.imageCount, 1);
    EXPECT_EQ(converted.renderMode, QORAdRenderMode::automatic);
    // The poster conversion does not set this flag, so the expectation pins the default of
    // AdLoadRequest.
    EXPECT_TRUE(converted.allowsSDKDisplayStyle);
    EXPECT_EQ(converted.width, 750);
    EXPECT_EQ(converted.bidfloor, std::nullopt);
    EXPECT_TRUE(isLowerUuid(converted.impId));
}

TEST(QORNativeAdLoadResultTest, SuccessNeedsBothTheStatusAndAModel) {
    // A bid with nothing but an id is enough to get a display model.
    const QORAdDisplayModel model = QORDisplayModelMapper::map(Bid{.id = "b"}, std::nullopt);
    QORNativeAdLoadResult native;
    native.status = QORNativeAdLoadStatus::success;
    // The status alone is not enough while the model is absent.
    EXPECT_FALSE(native.isSuccess());
    native.nativeData = model;
    EXPECT_TRUE(native.isSuccess());
    // The model is still set here, so only the status can turn the answer to false.
    native.status = QORNativeAdLoadStatus::noFill;
    EXPECT_FALSE(native.isSuccess());

    QORPosterAdLoadResult poster;
    poster.status = QORPosterAdLoadStatus::success;
    poster.posterData = model;
    EXPECT_TRUE(poster.isSuccess());
    EXPECT_EQ(poster.adType(), QORAdType::poster);
    poster.status = QORPosterAdLoadStatus::sdkNotInitialized;
    EXPECT_EQ(poster.state(), QORAdLoadState::sdkNotInitialized);
    // Names match by exact case: the capital S makes this one unknown, which gives an empty
    // optional and not a fallback state.
    EXPECT_EQ(fromString<QORNativeAdLoadStatus>("Success"), std::nullopt);
    EXPECT_EQ(fromString<QORPosterAdLoadStatus>("Success"), std::nullopt);
    EXPECT_EQ(fromString<QORPosterAdLoadStatus>("invalidMaterial"), QORPosterAdLoadStatus::invalidMaterial);
}

TEST(QORNativeAdLoadResultTest, OnlyASuccessfulAppRenderedLoadMakesASelfRenderedAd) {
    QORNativeAdLoadResult result;
    result.status = QORNativeAdLoadStatus::success;
    result.nativeData = QORDisplayModelMapper::map(Bid{.id = "b"}, std::nullopt);
    result.request.renderMode = QORNativeAdRenderMode::sdkTemplate;
    EXPECT_EQ(result.makeSelfRenderedAd(), nullptr);

    result.request.renderMode = QORNativeAdRenderMode::appNative;
    const auto first = result.makeSelfRenderedAd();
    const auto second = result.makeSelfRenderedAd();
    ASSERT_NE(first, nullptr);
    // Each call makes a separate ad with a trace id of its own, though both come from the same
    // result.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->displayModel().bidId, "b");
    EXPECT_NE(first->requestContext().traceId, second->requestContext().traceId);

    result.status = QORNativeAdLoadStatus::timeout;
    EXPECT_EQ(result.makeSelfRenderedAd(), nullptr);
    result.status = QORNativeAdLoadStatus::success;
    // Status and render mode are right again here, so the missing model alone must stop the ad
    // from being made.
    result.nativeData.reset();
    EXPECT_EQ(result.makeSelfRenderedAd(), nullptr);
}

}  // namespace
}  // namespace qor
