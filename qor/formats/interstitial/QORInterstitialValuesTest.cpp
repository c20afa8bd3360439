// The interstitial's request, result and display model values, and the mapper that builds the model from a bid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor/api/QORAdLoadResultProtocol.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModelMapper.h"
#include "qor/formats/interstitial/QORInterstitialEventBridge.h"

namespace qor {
namespace {

// Follows an interstitial's data from the request through the mapper to the display model and the
// load result, without a network or a view. Requests keep what they are given and are made usable
// only when converted to the general ad request. Bids go through the mapper, which trims and
// filters addresses, picks the picture, and refuses a bid that has neither picture nor video. The
// helpers below fill in every value a test does not care about, so each test names only what it
// checks.
QORInterstitialAdLoadRequest interstitialRequest(platform::ui::Size size = {320, 480}, double showTimeout = 5) {
    return {
        .mediaSiteId = "ms-i", .tagId = "tag-i", .size = size, .dplink = 1, .timeout = 3, .showTimeout = showTimeout};
}

// Passes no strategy decision, so the show timeout in the model can come only from the argument.
// The ids "req" and "trace" are looked for again in the models and loaded ads below.
std::optional<QORInterstitialDisplayModel> mapBid(const Bid& bid, double showTimeout = 5) {
    return QORInterstitialDisplayModelMapper::map(bid, "req", "trace", showTimeout, QORVideoPlaybackConfig{},
                                                  std::nullopt);
}

// The address may be blank on purpose: a video asset whose address is only spaces counts as no
// video.
VideoAsset videoAt(std::string url) {
    VideoAsset video;
    video.url = std::move(url);
    video.duration = 15;
    return video;
}

TEST(QORInterstitialValuesTest, ARequestKeepsTheTimesItIsGivenAndItsFieldsTakeTheirPlaces) {
    // Bounds belong to the loader: whatever way a request is filled, it holds what it was given.
    EXPECT_EQ(interstitialRequest({1, 1}, 0.5).showTimeout, 0.5);
    // NaN is not equal even to itself, so only `isnan` can show that it was kept.
    EXPECT_TRUE(std::isnan(interstitialRequest({1, 1}, std::nan("")).showTimeout));
    QORInterstitialAdLoadRequest request = interstitialRequest();
    request.showTimeout = 0.2;
    EXPECT_EQ(request.showTimeout, 0.2);
    request.timeout = -4;
    EXPECT_EQ(request.timeout, -4) << "the load timeout is the loader's to bound";

    // Callers that fill the request by position keep their meaning: the load timeout comes before the show timeout.
    const QORVideoPlaybackConfig quiet{.autoplayEnabled = false};
    // Each number differs from its neighbours, so two fields changing places would break the
    // equality: 2 is the image count, 7 the bid floor, 1 `dplink`, 4.0 the load timeout and 40.0
    // the show timeout.
    const QORInterstitialAdLoadRequest byPosition{"ms", "tag", {320, 480}, 2, 7, 1, 4.0, 40.0, quiet};
    const QORInterstitialAdLoadRequest byName{.mediaSiteId = "ms",
                                              .tagId = "tag",
                                              .size = {320, 480},
                                              .imageCount = 2,
                                              .bidfloor = 7,
                                              .dplink = 1,
                                              .timeout = 4.0,
                                              .showTimeout = 40.0,
                                              .videoPlaybackConfig = quiet};
    EXPECT_EQ(byPosition, byName);
    EXPECT_EQ(byName.timeout, 4.0);
    EXPECT_EQ(byName.showTimeout, 40.0);
}

TEST(QORInterstitialValuesTest, SizesBecomeWholeSidesOfAtLeastOneOrZeroWhenUnrepresentable) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        platform::ui::Size size;
        std::int64_t width;
        std::int64_t height;
    };
    // Fractions are cut, not rounded: 320.7 gives 320 and 375.9 gives 375. What is then below one
    // is raised to one, so 0.99 and -5 both give 1. Infinity, NaN and 1e30, which is too large for
    // a 64-bit integer, give 0, and each side is judged on its own: {inf, 480} gives 0 and 480.
    const Case cases[] = {
        {{0, 0}, 1, 1},       {{-5, 320.7}, 1, 320},      {{inf, 480}, 0, 480}, {{std::nan(""), -inf}, 0, 0},
        {{1e30, 0.99}, 0, 1}, {{375.9, 667.2}, 375, 667},
    };
    for (const Case& c : cases) {
        const AdLoadRequest converted = interstitialRequest(c.size).toAdLoadRequest();
        EXPECT_EQ(converted.width, c.width) << c.size.width;
        EXPECT_EQ(converted.height, c.height) << c.size.height;
    }
}

TEST(QORInterstitialValuesTest, TheAdRequestIsTypeFiveWithAFreshImpressionAndTheCountAtLeastOne) {
    QORInterstitialAdLoadRequest request = interstitialRequest();
    request.bidfloor = 90;
    // 0 and -3 become 1 and 3 stays 3. The request itself is not changed by the conversion.
    for (std::int64_t count : {0, -3, 3}) {
        request.imageCount = count;
        EXPECT_EQ(request.toAdLoadRequest().imageCount, std::max<std::int64_t>(count, 1));
    }
    // The same request is converted twice because the impression id is made during conversion: two
    // loads of one request must not share an id.
    const AdLoadRequest first = request.toAdLoadRequest();
    const AdLoadRequest second = request.toAdLoadRequest();
    EXPECT_EQ(first.adType, 5);
    EXPECT_EQ(first.mediaSiteId, "ms-i");
    EXPECT_EQ(first.tagId, "tag-i");
    EXPECT_EQ(first.bidfloor, 90);
    EXPECT_EQ(first.dplink, 1);
    EXPECT_EQ(first.scanPackages, "");
    EXPECT_EQ(first.renderMode, QORAdRenderMode::automatic);
    EXPECT_EQ(first.displayStyle, QORSDKDisplayStyle::defaultStyle);
    EXPECT_TRUE(first.allowsSDKDisplayStyle);
    EXPECT_NE(first.impId, second.impId);
    ASSERT_EQ(first.impId.size(), 36u);
    // The id has the 36-character UUID form, with hex digits in lower case; upper case would fail
    // here.
    for (char c : first.impId) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'a' && c <= 'f')) << first.impId;
}

TEST(QORInterstitialValuesTest, RequestsHoldingNaNEqualNoRequest) {
    EXPECT_EQ(interstitialRequest(), interstitialRequest());
    // Equality compares the size's numbers, and a NaN width makes the request unequal even to
    // itself. Code that looks a request up by equality would never find such a one.
    QORInterstitialAdLoadRequest odd = interstitialRequest({std::nan(""), 1});
    EXPECT_FALSE(odd == odd);
    QORInterstitialAdLoadRequest other = interstitialRequest();
    // The nested playback settings take part in equality, so requests that differ only there count
    // as different.
    other.videoPlaybackConfig.initialMuted = false;
    EXPECT_FALSE(other == interstitialRequest());
}

TEST(QORInterstitialValuesTest, StatusAndFinishReasonNamesAreExact) {
    EXPECT_EQ(fromString<QORInterstitialAdLoadStatus>("noFill"), QORInterstitialAdLoadStatus::noFill);
    // Names are matched with their case, and an unknown one gives nothing instead of a default
    // value.
    EXPECT_FALSE(fromString<QORInterstitialAdLoadStatus>("NoFill"));
    EXPECT_EQ(fromString<QORInterstitialFinishReason>("closedByUser"), QORInterstitialFinishReason::closedByUser);
    EXPECT_FALSE(fromString<QORInterstitialFinishReason>("closedbyuser"));
    EXPECT_EQ(toString(QORInterstitialFinishReason::autoClosed), "autoClosed");
}

TEST(QORInterstitialValuesTest, ResultsSucceedOnlyWithStatusAndModelAndShowAsAnyLoad) {
    const auto model = mapBid(Bid::make({.id = "b", .images = std::vector<std::string>{"https://c/1.jpg"}}));
    ASSERT_TRUE(model);
    QORInterstitialAdLoadResult result{.status = QORInterstitialAdLoadStatus::success,
                                       .request = interstitialRequest(),
                                       .interstitialData = std::nullopt,
                                       .response = std::nullopt,
                                       .error = std::nullopt,
                                       .requestId = "r",
                                       .traceId = "t",
                                       .duration = 0};
    // A success status alone is not enough: without a model there is no success and no loaded ad.
    EXPECT_FALSE(result.isSuccess());
    EXPECT_FALSE(loadedAd(result));
    result.status = QORInterstitialAdLoadStatus::noFill;
    result.interstitialData = model;
    EXPECT_FALSE(result.isSuccess());
    // `loadedAd` looks only at the data, so a caller that needs a successful load has to ask
    // `isSuccess` as well.
    ASSERT_TRUE(loadedAd(result)) << "the data is carried whatever the status";
    EXPECT_EQ(loadedAd(result)->adType(), QORAdType::interstitial);
    EXPECT_EQ(loadedAd(result)->bidId(), "b");
    // The ids come from the mapped model, "req" and "trace", and not from the result's own "r" and
    // "t".
    EXPECT_EQ(loadedAd(result)->requestId(), "req");
    EXPECT_EQ(loadedAd(result)->traceId(), "trace");
    result.status = QORInterstitialAdLoadStatus::timeout;
    EXPECT_EQ(loadState(result), QORAdLoadState::timeout);
    EXPECT_EQ(loadAdType(result), QORAdType::interstitial);
}

TEST(QORInterstitialValuesTest, TheMainImageIsTheFirstNonBlankPicture) {
    struct Case {
        const char* what;
        Bid bid;
        // A video without any picture is still accepted, so a missing picture leads to rejection
        // only when there is no usable video either.
        std::optional<std::string> imageURL;  // nothing: rejected
        bool video;
    };
    // Surrounding spaces and line ends are trimmed before an address is judged, so a first image
    // of " " is passed over and the second, trimmed, is used. Logo and icon serve when there are
    // no images. A blank video address makes the bid an image ad, or gets it rejected when no
    // picture is left.
    const Case cases[] = {
        {"logo only", Bid::make({.id = "a", .logo = " https://c/logo.png\n"}), "https://c/logo.png", false},
        {"blank video, no picture", Bid::make({.id = "b", .video = videoAt("  ")}), std::nullopt, false},
        {"blank video with an icon", Bid::make({.id = "c", .icon = "https://c/icon.png", .video = videoAt(" ")}),
         "https://c/icon.png", false},
        {"video without picture", Bid::make({.id = "d", .video = videoAt("https://c/v.mp4")}), "", true},
        {"video with a logo as poster",
         Bid::make({.id = "e", .logo = "https://c/l.png", .video = videoAt("https://c/v.mp4")}), "https://c/l.png",
         true},
        {"first image blank", Bid::make({.id = "f", .images = std::vector<std::string>{" ", "  https://c/2.jpg "}}),
         "https://c/2.jpg", false},
        {"video with images stays video",
         Bid::make(
             {.id = "g", .images = std::vector<std::string>{"https://c/1.jpg"}, .video = videoAt("https://c/v.mp4")}),
         "https://c/1.jpg", true},
        {"nothing at all", Bid::make({.id = "h"}), std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto model = mapBid(c.bid);
        ASSERT_EQ(model.has_value(), c.imageURL.has_value()) << c.what;
        if (!model) continue;
        EXPECT_EQ(model->interstitialData.imageURL, *c.imageURL) << c.what;
        EXPECT_EQ(model->interstitialData.backgroundImageURL, *c.imageURL) << c.what;
        EXPECT_EQ(model->isVideoInterstitial(), c.video) << c.what;
        // The bid is kept exactly as it came, untrimmed addresses included; only the model's own
        // fields hold the tidied ones.
        EXPECT_EQ(model->rawBid, c.bid) << c.what;
        EXPECT_EQ(model->interstitialData.requestId, "req") << c.what;
        if (c.video) {
            EXPECT_EQ(model->videoData->posterURL, *c.imageURL) << c.what;
        }
    }
}

TEST(QORInterstitialValuesTest, TrackingListsFallBackToTypedEntriesOnlyWhenThePrimaryListIsBlank) {
    // Event types match without regard to case or underscores: "SHOW" counts as show and "cl_ick"
    // as click.
    const std::vector<TrackingEvent> typed = {
        {"SHOW", {" https://t/s1 ", ""}},
        {"cl_ick", {"https://t/c1"}},
        {"click", {"https://t/c2", "https://t/c1"}},
        {"close", {"https://t/x"}},
    };
    Bid bid = Bid::make({.id = "t", .images = std::vector<std::string>{"https://c/1.jpg"}});
    // A list holding only blank entries counts as missing, so the show addresses come from the
    // typed entries, with the spaces trimmed and the empty address dropped. The close list has an
    // address of its own, so the typed close entry is left out and not added to it.
    bid.showMurls = std::vector<std::string>{"", "  "};
    bid.closeMurls = std::vector<std::string>{" https://t/own-close"};
    bid.tracking = typed;
    const auto model = mapBid(bid, 0);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->interstitialData.showTrackingURLs, (std::vector<std::string>{"https://t/s1"}));
    // All matching entries are joined in their order and repeats are kept, so c1 appears twice and
    // would be called twice.
    EXPECT_EQ(model->interstitialData.clickTrackingURLs,
              (std::vector<std::string>{"https://t/c1", "https://t/c2", "https://t/c1"}));
    EXPECT_EQ(model->interstitialData.closeTrackingURLs, (std::vector<std::string>{"https://t/own-close"}));
    // The model does bound the show timeout, unlike the request: 0 comes out as 1.0, while 5
    // passes unchanged.
    EXPECT_EQ(model->interstitialData.showTimeout, 1.0);
    EXPECT_EQ(mapBid(bid, 5)->interstitialData.showTimeout, 5.0);
    EXPECT_TRUE(QORInterstitialDisplayModelMapper::collectTrackingURLs(std::nullopt, std::nullopt, "show").empty());
}

}  // namespace
}  // namespace qor
