/*
 * Checks the video ad value, the load requests and result around it, and the mapper that makes the
 * value from a bid or a display model. The helpers build a minimal bid and its model, and the
 * tests then change single fields to reach one rule at a time. Where a bid and a model disagree,
 * the expected value shows which of the two the mapper must follow.
 */
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/video/QORVideoAdData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/text/Text.h"
#include "qor/video/QORVideoAdLoadRequest.h"
#include "qor/video/QORVideoAdLoadResult.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor {
namespace {

// The bid has just an id, an impression id, a title and a video URL, so the tests add any image,
// tracking or skip value themselves.
Bid videoBid(const std::string& url) {
    return Bid::make({.id = "v1", .impid = "imp-v", .title = "T", .video = VideoAsset{.url = url}});
}

// Without a decision the model is mapped from the bid alone.
QORAdDisplayModel modelOf(const Bid& bid, std::optional<QORAdLoadDecision> decision = std::nullopt) {
    return QORDisplayModelMapper::map(bid, std::move(decision));
}

// Calls the constructor directly instead of the mapper, so the skip and URL checks below test the
// value type's own rules.
QORVideoAdData dataWithSkip(std::optional<std::int64_t> skip, const std::string& url = "https://c/v.mp4") {
    const Bid bid = videoBid(url);
    const QORAdDisplayModel model = modelOf(bid);
    return QORVideoAdData("b", "t", "d", "i", "p", "c", {}, QORVideoAssetModel{url}, skip, std::nullopt, {}, {}, model,
                          bid);
}

TEST(QORVideoAdData, ANegativeSkipOffsetIsStoredAsZero) {
    // Absent and 0 must stay distinct: -3 is raised to 0, but no offset remains no offset.
    EXPECT_EQ(dataWithSkip(-3).skipAfterSeconds, 0);
    EXPECT_EQ(dataWithSkip(0).skipAfterSeconds, 0);
    EXPECT_EQ(dataWithSkip(5).skipAfterSeconds, 5);
    EXPECT_EQ(dataWithSkip(std::nullopt).skipAfterSeconds, std::nullopt);
}

TEST(QORVideoAdData, PlayableMeansAURLThatIsNotBlankWhichIsStoredUntrimmed) {
    EXPECT_FALSE(dataWithSkip(std::nullopt, " \n\t ").hasPlayableVideo());
    const QORVideoAdData padded = dataWithSkip(std::nullopt, "  https://c/v.mp4 ");
    EXPECT_TRUE(padded.hasPlayableVideo());
    EXPECT_EQ(padded.videoAsset.url, "  https://c/v.mp4 ");
}

TEST(QORVideoAdLoadRequest, EachConversionTakesAFreshImpressionIdAndKeepsAnAbsentFloor) {
    const QORVideoAdLoadRequest request{.mediaSiteId = "ms-v",
                                        .tagId = "tag",
                                        .width = 640,
                                        .height = 360,
                                        .imageCount = 1,
                                        .bidfloor = std::nullopt,
                                        .dplink = 1,
                                        .apiAdType = 6,
                                        .playbackConfig = std::nullopt};
    // A set drops duplicates, so two entries after two conversions of one request prove that the
    // impression ids differ.
    std::set<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        const AdLoadRequest converted = request.toAdLoadRequest();
        // Together these checks describe the usual text form of a UUID: 36 characters, lower case,
        // with the first hyphen at index 8.
        EXPECT_EQ(converted.impId.size(), 36u);
        EXPECT_EQ(converted.impId, platform::text::lowercased(converted.impId));
        EXPECT_EQ(converted.impId[8], '-');
        EXPECT_EQ(converted.adType, 6);
        // The absent floor must not turn into 0, which would be a floor the caller never gave.
        EXPECT_FALSE(converted.bidfloor.has_value());
        EXPECT_EQ(converted.renderMode, QORAdRenderMode::automatic);
        EXPECT_TRUE(converted.allowsSDKDisplayStyle);
        ids.insert(converted.impId);
    }
    EXPECT_EQ(ids.size(), 2u);

    const QORFullScreenVideoAdLoadRequest full{
        .mediaSiteId = "ms-f",
        .tagId = "tag",
        .width = 1,
        .height = 2,
        .imageCount = 3,
        .bidfloor = 40,
        .dplink = 1,
        .playbackConfig = QORVideoPlaybackConfig{.autoplayEnabled = false,
                                                 .initialMuted = true,
                                                 .resumeWhenVisible = true,
                                                 .autoplayRequiresExposure = true}};
    // The full-screen request is given no ad type; the conversion supplies 7, and the floor and
    // playback settings pass through unchanged.
    const QORVideoAdLoadRequest asVideo = full.toVideoAdLoadRequest();
    EXPECT_EQ(asVideo.apiAdType, 7);
    EXPECT_EQ(asVideo.bidfloor, 40);
    EXPECT_EQ(asVideo.playbackConfig, full.playbackConfig);
}

TEST(QORVideoAdLoadResult, SuccessNeedsItsDataAndStatusesReadByExactName) {
    // The status alone is not enough: success is set here but no data, so isSuccess() must be
    // false. Callers can then rely on the data being present after a true answer.
    QORVideoAdLoadResult result;
    result.status = QORVideoAdLoadStatus::success;
    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(fromString<QORVideoAdLoadStatus>("NoFill"), std::nullopt);
    EXPECT_EQ(fromString<QORVideoAdLoadStatus>("noFill"), QORVideoAdLoadStatus::noFill);
}

// ---- the mapper -------------------------------------------------------------------------------------------

TEST(QORVideoDisplayModelMapper, OnlyAPlayableVideoMaps) {
    const QORVideoPlaybackConfig config;
    EXPECT_FALSE(QORVideoDisplayModelMapper::map(Bid::make({.id = "x", .title = "T"}), config, std::nullopt));
    // A blank URL never becomes a video asset of the display model either way.
    EXPECT_FALSE(QORVideoDisplayModelMapper::map(videoBid("  "), config, std::nullopt));
    // The URL is blanked after the model was made, because a blank one in the bid would leave the
    // model without a video asset. This reaches the video mapper's own check of the URL.
    QORAdDisplayModel model = modelOf(videoBid("https://c/v.mp4"));
    model.videoAsset->url = " \n";
    EXPECT_FALSE(QORVideoDisplayModelMapper::map(model, config));
}

TEST(QORVideoDisplayModelMapper, SkipOffsetFromTheBidElseThePolicyRoundedUp) {
    struct Case {
        std::optional<std::int64_t> bid;
        std::optional<double> policy;
        std::optional<std::int64_t> expected;
    };
    // A bid value wins whenever it is present, even 0 or a negative one, so 3 beats the policy's
    // 10. A policy value is rounded up and then kept from going below 0: 4.2 gives 5 and -1.5
    // gives 0. NaN and 1e300 have no 64-bit integer value, so they must yield no offset;
    // converting them directly would be undefined behaviour.
    const std::vector<Case> cases = {
        {0, std::nullopt, 0},
        {-2, std::nullopt, 0},
        {std::nullopt, 4.2, 5},
        {std::nullopt, -1.5, 0},
        {std::nullopt, std::nullopt, std::nullopt},
        {3, 10.0, 3},
        {std::nullopt, std::nan(""), std::nullopt},
        {std::nullopt, 1e300, std::nullopt},
    };
    for (const Case& c : cases) {
        Bid bid = videoBid("https://c/v.mp4");
        bid.skipAfterSeconds = c.bid;  // stored as given: the mapper clamps
        QORAdLoadDecision decision;
        decision.displayPolicy.skipAfterSeconds = c.policy;
        auto data = QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, decision);
        ASSERT_TRUE(data);
        // -99 stands for an absent value in the failure message; no case uses it as an input.
        EXPECT_EQ(data->skipAfterSeconds, c.expected) << c.bid.value_or(-99) << " " << c.policy.value_or(-99);
    }
}

TEST(QORVideoDisplayModelMapper, PosterFromTheFirstNonBlankCandidateTrimmed) {
    struct Case {
        std::optional<std::vector<std::string>> images;
        std::optional<std::string> icon;
        std::optional<std::string> logo;
        std::string expected;
    };
    // The order is images, then icon, then logo. In the first case the empty image is skipped and
    // the trimmed b.jpg wins over the icon; with no candidate at all the poster is an empty
    // string, and the ad still maps.
    const std::vector<Case> cases = {
        {std::vector<std::string>{"", "  b.jpg  "}, "https://c/icon.png", std::nullopt, "b.jpg"},
        {std::nullopt, "https://c/icon.png", "https://c/logo.png", "https://c/icon.png"},
        {std::nullopt, std::nullopt, " https://c/logo.png ", "https://c/logo.png"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        Bid bid = videoBid("https://c/v.mp4");
        bid.images = c.images;
        bid.icon = c.icon;
        bid.logo = c.logo;
        QORAdDisplayModel model = modelOf(bid);
        model.nativeData.mainImageURL = "   ";  // a blank main image is passed over
        auto data = QORVideoDisplayModelMapper::map(model, QORVideoPlaybackConfig{});
        ASSERT_TRUE(data);
        EXPECT_EQ(data->posterURL, c.expected);
    }
}

TEST(QORVideoDisplayModelMapper, TrackingIsTheRawBidsAndThePlaybackIsStoredAsGiven) {
    Bid bid = videoBid("https://c/v.mp4");
    bid.videoStartMurls = std::vector<std::string>{"https://t/vs"};
    QORAdDisplayModel model = modelOf(bid);
    // The model's tracking now differs from the bid's. Expecting the bid's group below proves that
    // map() does not take it from the model, while the stored display model must keep the change.
    model.tracking.mutate().videoStartTrackingUrls = {"https://elsewhere/changed"};
    // The second configuration flips every flag of the first, so a default or a swapped flag
    // cannot pass both rounds.
    for (const QORVideoPlaybackConfig& config : {QORVideoPlaybackConfig{.autoplayEnabled = true,
                                                .initialMuted = false,
                                                .resumeWhenVisible = true,
                                                .autoplayRequiresExposure = false},
                                                 QORVideoPlaybackConfig{.autoplayEnabled = false,
                                                 .initialMuted = true,
                                                 .resumeWhenVisible = false,
                                                 .autoplayRequiresExposure = true}}) {
        auto data = QORVideoDisplayModelMapper::map(model, config);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->tracking, bid.trackingURLGroup());
        EXPECT_EQ(data->playbackConfig, config);
        EXPECT_EQ(data->displayModel, model);
        EXPECT_EQ(data->rawBid, bid);
        EXPECT_EQ(data->title, "T");
    }
    // The two values differ in the last flag only, so equality must include it. The outer
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_NE((QORVideoPlaybackConfig{.autoplayEnabled = true,
                                      .initialMuted = false,
                                      .resumeWhenVisible = true,
                                      .autoplayRequiresExposure = false}),
              (QORVideoPlaybackConfig{.autoplayEnabled = true,
                                      .initialMuted = false,
                                      .resumeWhenVisible = true,
                                      .autoplayRequiresExposure = true}));
}

TEST(QORVideoDisplayModelMapper, AFreshModelHandsItsTrackingGroupOverAndMapsAsAnyModel) {
    Bid bid = videoBid("https://c/v.mp4");
    bid.videoStartMurls = std::vector<std::string>{" https://t/vs "};
    // The event name is in mixed case with an underscore, and its URL must still arrive in the
    // skip group checked at the end.
    bid.tracking = std::vector<TrackingEvent>{{"Video_Skip", {"https://t/skip"}}};
    const QORAdDisplayModel model = modelOf(bid);
    const QORVideoPlaybackConfig config{
        .autoplayEnabled = false, .initialMuted = true, .resumeWhenVisible = true, .autoplayRequiresExposure = false};
    // The model comes straight from the bid and its tracking is untouched, which is what lets its
    // group be reused. With a changed group, as in the previous test, the two functions could not
    // be expected to agree.
    const auto fresh = QORVideoDisplayModelMapper::mapFreshModel(model, config);
    const auto mapped = QORVideoDisplayModelMapper::map(model, config);
    ASSERT_TRUE(fresh && mapped);
    EXPECT_EQ(*fresh, *mapped);
    // Equal contents would not prove this: sharesWith checks that the ad, its display model and
    // the original model hold one group and not copies.
    EXPECT_TRUE(fresh->tracking.sharesWith(model.tracking));
    EXPECT_TRUE(fresh->displayModel->tracking.sharesWith(model.tracking));
    EXPECT_EQ(fresh->tracking->videoSkipTrackingUrls, std::vector<std::string>{"https://t/skip"});
    // The shorter path keeps the same precondition as map(): a blank video URL gives no ad.
    EXPECT_FALSE(QORVideoDisplayModelMapper::mapFreshModel(modelOf(videoBid(" ")), config));
}

}  // namespace
}  // namespace qor
