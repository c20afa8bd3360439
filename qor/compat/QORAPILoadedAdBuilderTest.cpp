/*
 * The tests parse small JSON ads, turn them into bids with the real APIAdDataReader and pass both
 * to buildLoadedAd, so reader, builder and mappers are checked together. Two shared ads, one with
 * images only and one with a video, show which material each format accepts. std::get then opens
 * the result at the expected case and throws if the builder chose another.
 */
#include "qor/compat/QORAPILoadedAdBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "qor/bidding/APIAdDataReader.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;

// Text that isn't a JSON object records a failure and yields an empty object, so the calling test
// carries on. ASSERT_TRUE can't be used here, since it needs a function that returns void.
JsonObject loadedAdBuilderData(std::string_view json) {
    auto parsed = JsonValue::parse(json);
    EXPECT_TRUE(parsed && parsed->ifObject()) << json;
    return parsed && parsed->ifObject() ? *parsed->ifObject() : JsonObject();
}

// The data and the supplier are each used twice: the reader makes the bid from them, and the
// builder looks up the ids in them again. Without a supplier, the request id falls from the data
// straight to the bid.
std::optional<QORLoadedAd> loadedAdBuilderBuild(const JsonObject& data, QORAdType type,
                                                const std::shared_ptr<SdkSupplier>& supplier = nullptr) {
    const APIAdDataReader reader;
    return QORAPILoadedAdBuilder::buildLoadedAd(reader.buildBid(data, supplier), data, supplier, type);
}

// Has an impression id but neither a trace id nor a video, so it drives the trace id fallback, the
// banner's site id and the refusals of the video formats.
constexpr std::string_view kImageAd =
    R"({"id": "bid-1", "title": "T", "images": ["https://img/1.jpg"], "impid": "imp-1", "requestId": "req-1"})";
// The request and trace ids differ, so a mix-up of the two would show. The ad has a still image
// beside its video.
constexpr std::string_view kVideoAd =
    R"({"id": "bid-2", "title": "V", "videoUrl": "https://v/1.mp4", "image": "https://img/p.jpg",
        "videoW": 720, "videoH": 1280, "requestId": "req-2", "traceId": "trace-2"})";

TEST(QORAPILoadedAdBuilderTest, SplashUsesTheFixedCountdownAndTimeouts) {
    const auto image = loadedAdBuilderBuild(loadedAdBuilderData(kImageAd), QORAdType::splash);
    ASSERT_TRUE(image);
    // The reference points into the optional above, which must outlive it.
    const auto& imageSplash = std::get<QORLoadedAd::Splash>(image->value()).model.splashData;
    EXPECT_EQ(imageSplash.countdownSeconds, 5);
    EXPECT_EQ(imageSplash.showTimeout, 6);
    // Without a trace id the request id stands in.
    EXPECT_EQ(imageSplash.requestId, "req-1");
    EXPECT_EQ(imageSplash.traceId, "req-1");

    const auto video = loadedAdBuilderBuild(loadedAdBuilderData(kVideoAd), QORAdType::splash);
    ASSERT_TRUE(video);
    const auto& videoSplash = std::get<QORLoadedAd::Splash>(video->value()).model.splashData;
    EXPECT_EQ(videoSplash.countdownSeconds, 5);
    // The builder passes 6 for this ad too; the mapper is what lowers it to 5 when there is a
    // video.
    EXPECT_EQ(videoSplash.showTimeout, 5);
    EXPECT_EQ(videoSplash.requestId, "req-2");
    EXPECT_EQ(videoSplash.traceId, "trace-2");

    // A title alone gives the splash mapper neither image nor video, so no ad comes back.
    EXPECT_FALSE(loadedAdBuilderBuild(loadedAdBuilderData(R"({"title": "nothing to show"})"), QORAdType::splash));
}

TEST(QORAPILoadedAdBuilderTest, BannerIsAFixedSizeWithoutRefresh) {
    const auto ad = loadedAdBuilderBuild(loadedAdBuilderData(kImageAd), QORAdType::banner);
    ASSERT_TRUE(ad);
    const auto& model = std::get<QORLoadedAd::Banner>(ad->value()).model;
    EXPECT_EQ(model.sourceRequest.mediaSiteId, "imp-1");
    EXPECT_EQ(model.sourceRequest.tagId, "imp-1");
    EXPECT_EQ(model.sourceRequest.bannerSize, QORBannerSize::banner320x50);
    EXPECT_EQ(model.sourceRequest.layoutMode, QORBannerLayoutMode::aspectFill);
    EXPECT_EQ(model.sourceRequest.imageCount, 1);
    EXPECT_EQ(model.sourceRequest.bidfloor, std::nullopt);
    EXPECT_EQ(model.sourceRequest.dplink, 0);
    EXPECT_EQ(model.sourceRequest.timeout, 3);
    EXPECT_FALSE(model.sourceRequest.showCloseButton);
    // Compared with both the model's own policy and the one inside its source request, as the
    // builder fills the two separately.
    const QORBannerRefreshPolicy off(false, 30, 5, std::nullopt);
    EXPECT_EQ(model.refreshPolicy, off);
    EXPECT_EQ(model.sourceRequest.refreshPolicy, off);
    EXPECT_EQ(model.bannerData.requestId, "req-1");

    // Without an impression id the request names none.
    const auto bare =
        loadedAdBuilderBuild(loadedAdBuilderData(R"({"id": "b", "image": "https://img"})"), QORAdType::banner);
    ASSERT_TRUE(bare);
    // A missing impression id doesn't stop the banner from being built.
    EXPECT_EQ(std::get<QORLoadedAd::Banner>(bare->value()).model.sourceRequest.mediaSiteId, "");
}

TEST(QORAPILoadedAdBuilderTest, RewardedVideoSkipsAfterFifteenSeconds) {
    const auto ad = loadedAdBuilderBuild(loadedAdBuilderData(kVideoAd), QORAdType::rewardedVideo);
    ASSERT_TRUE(ad);
    const auto& data = std::get<QORLoadedAd::RewardedVideo>(ad->value()).model.rewardedData;
    EXPECT_EQ(data.showTimeout, 60);
    EXPECT_EQ(data.skipAfterSeconds, 15);
    EXPECT_TRUE(data.skipEnabled);
    EXPECT_TRUE(data.rewardOnVideoComplete);
    EXPECT_EQ(data.maxRewardPerSession, std::nullopt);
    EXPECT_EQ(data.requestId, "req-2");
    EXPECT_EQ(data.traceId, "trace-2");
    // The ad's data names no reward and the builder passes none, so this name is a default set
    // outside the builder.
    EXPECT_EQ(data.rewardedInfo.rewardName, "reward");
    EXPECT_TRUE(ad->hasVideoMaterial());

    // Images alone can't make a rewarded video, though they are enough for a splash, a banner or
    // an interstitial.
    EXPECT_FALSE(loadedAdBuilderBuild(loadedAdBuilderData(kImageAd), QORAdType::rewardedVideo));
}

TEST(QORAPILoadedAdBuilderTest, InterstitialShowsForThirtySecondsAndPlaysVideoOnItsOwn) {
    const auto video = loadedAdBuilderBuild(loadedAdBuilderData(kVideoAd), QORAdType::interstitial);
    ASSERT_TRUE(video);
    const auto& model = std::get<QORLoadedAd::Interstitial>(video->value()).model;
    EXPECT_EQ(model.interstitialData.showTimeout, 30);
    // Must stop the test on failure, because the next check dereferences videoData.
    ASSERT_TRUE(model.videoData);
    // The extra parentheses keep the macro from splitting the braced initializer at its commas.
    EXPECT_EQ(model.videoData->playbackConfig, (QORVideoPlaybackConfig{.autoplayEnabled = true,
                                                                       .initialMuted = true,
                                                                       .resumeWhenVisible = true,
                                                                       .autoplayRequiresExposure = true}));

    const auto image = loadedAdBuilderBuild(loadedAdBuilderData(kImageAd), QORAdType::interstitial);
    ASSERT_TRUE(image);
    EXPECT_FALSE(std::get<QORLoadedAd::Interstitial>(image->value()).model.isVideoInterstitial());
}

TEST(QORAPILoadedAdBuilderTest, VideoFormatsNeedAVideoAndNativeFormatsNeverFail) {
    for (QORAdType type : {QORAdType::video, QORAdType::fullScreenVideo}) {
        const auto ad = loadedAdBuilderBuild(loadedAdBuilderData(kVideoAd), type);
        ASSERT_TRUE(ad) << toString(type);
        // Both formats go through the same mapper calls with the same settings, so the case they
        // are wrapped in is what tells them apart.
        EXPECT_EQ(ad->adType(), type);
        EXPECT_TRUE(ad->hasVideoMaterial());
        EXPECT_FALSE(loadedAdBuilderBuild(loadedAdBuilderData(kImageAd), type)) << toString(type);
    }
    // Dereferenced below without a check, since the loop has already asserted that this input
    // builds.
    const auto video = loadedAdBuilderBuild(loadedAdBuilderData(kVideoAd), QORAdType::video);
    EXPECT_EQ(std::get<QORLoadedAd::Video>(video->value()).data.playbackConfig,
              (QORVideoPlaybackConfig{.autoplayEnabled = true,
                                      .initialMuted = true,
                                      .resumeWhenVisible = true,
                                      .autoplayRequiresExposure = true}));

    for (QORAdType type : {QORAdType::native, QORAdType::poster}) {
        const auto image = loadedAdBuilderBuild(loadedAdBuilderData(R"({"image": "https://img"})"), type);
        ASSERT_TRUE(image) << toString(type);
        EXPECT_EQ(image->adType(), type);
        // The data has no "id", yet the ad still ends up with a bid id.
        EXPECT_FALSE(image->bidId().empty());
        EXPECT_TRUE(loadedAdBuilderBuild(JsonObject{}, type)) << toString(type);
    }
    const auto native = loadedAdBuilderBuild(loadedAdBuilderData(kImageAd), QORAdType::native);
    EXPECT_EQ(native->bidId(), "bid-1");
    // The native and poster models carry no request or trace id.
    EXPECT_EQ(native->requestId(), std::nullopt);
}

// Uses the ad that the other video tests build successfully, so the refusal comes from the format
// and not from the material.
TEST(QORAPILoadedAdBuilderTest, DrawAndCustomAreNeverBuilt) {
    for (QORAdType type : {QORAdType::draw, QORAdType::custom}) {
        EXPECT_FALSE(loadedAdBuilderBuild(loadedAdBuilderData(kVideoAd), type)) << toString(type);
    }
}

TEST(QORAPILoadedAdBuilderTest, IdsComeFromTheDataThenTheSupplierThenTheBid) {
    auto supplier = std::make_shared<SdkSupplier>();
    supplier->setBiddingRequestId("req-supplier");
    // Holds no request id, so the lookup moves on to the supplier, or to "bid-9" when there is
    // none.
    const JsonObject data = loadedAdBuilderData(R"({"id": "bid-9", "image": "https://img"})");

    const auto fromSupplier = loadedAdBuilderBuild(data, QORAdType::splash, supplier);
    ASSERT_TRUE(fromSupplier);
    EXPECT_EQ(fromSupplier->requestId(), "req-supplier");
    // The trace id follows whichever request id won, here the supplier's.
    EXPECT_EQ(fromSupplier->traceId(), "req-supplier");

    const auto fromBid = loadedAdBuilderBuild(data, QORAdType::banner);
    ASSERT_TRUE(fromBid);
    EXPECT_EQ(fromBid->requestId(), "bid-9");

    // The snake-case keys are read as well. The data's "r-data" wins over the supplier's id, and
    // the spaces around " t-data " are trimmed.
    const auto traced = loadedAdBuilderBuild(loadedAdBuilderData(R"({"id": "b", "image": "https://img",
        "request_id": "r-data", "trace_id": " t-data "})"),
                                             QORAdType::interstitial, supplier);
    ASSERT_TRUE(traced);
    EXPECT_EQ(traced->requestId(), "r-data");
    EXPECT_EQ(traced->traceId(), "t-data");
}

}  // namespace
}  // namespace qor
