/*
 * Checks how one bid becomes a splash ad and how the call-to-action choice follows from a seed.
 * The mapping tests build bids in place, send them through `mapSplash` and compare the flat splash
 * data with what the rules give, or check that a bid without material yields nothing. The last two
 * tests need no bid: one pins the hash, the other the looks and texts derived from it, so a
 * failure in the first can explain one in the second. Those expected choices also depend on the
 * order and weights of the style rows and on the order of the built-in texts.
 */
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {
namespace {

using Strings = std::vector<std::string>;

// Passes true for the main-asset click on every call, so the mapping tests run with the switch on
// that the mapper ignores.
std::optional<QORSplashDisplayModel> mapSplash(const Bid& bid, std::int64_t countdown = 5, double showTimeout = 5,
                                               const std::optional<QORAdLoadDecision>& decision = std::nullopt) {
    return QORSplashDisplayModelMapper::map(bid, "req-1", "trace-1", countdown, showTimeout, true, decision);
}

// The mapper caps the countdown by whether there is a video, not by its length, so these 15 s do
// not raise the limit of 5.
VideoAsset video() {
    VideoAsset asset;
    asset.url = "https://v/clip.mp4";
    asset.duration = 15;
    return asset;
}

// Images come before the icon and the icon before the logo. A blank entry is passed over instead
// of ending the search, so here the second image wins, with its spaces and newline cut.
TEST(QORSplashDisplayModelMapperTest, ThePictureIsTheFirstNonBlankCandidateTrimmed) {
    const auto model =
        mapSplash(Bid::make({.id = "b",
                             .logo = "https://c/logo.png",
                             .icon = "https://c/icon.png",
                             .images = Strings{"  ", "  https://c/second.jpg \n", "https://c/third.jpg"}}));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->splashData.imageURL, "https://c/second.jpg") << "ahead of the icon";

    const auto iconOnly = mapSplash(Bid::make({.id = "b", .logo = "https://c/logo.png", .icon = " https://c/i.png "}));
    ASSERT_TRUE(iconOnly);
    EXPECT_EQ(iconOnly->splashData.imageURL, "https://c/i.png");
    const auto logoOnly = mapSplash(Bid::make({.id = "b", .logo = " https://c/logo.png", .images = Strings{" "}}));
    ASSERT_TRUE(logoOnly);
    EXPECT_EQ(logoOnly->splashData.imageURL, "https://c/logo.png");
}

TEST(QORSplashDisplayModelMapperTest, ABidNeedsAPictureOrAVideo) {
    EXPECT_FALSE(mapSplash(Bid::make({.id = "bare", .title = "t", .images = Strings{" ", ""}})));
    // An empty picture URL is accepted here because the video counts as material on its own.
    const auto withVideo = mapSplash(Bid::make({.id = "bare", .video = video()}));
    ASSERT_TRUE(withVideo);
    EXPECT_EQ(withVideo->splashData.imageURL, "");
    ASSERT_TRUE(withVideo->splashData.videoAsset);
    EXPECT_EQ(withVideo->splashData.videoAsset->url, "https://v/clip.mp4");
}

// Blank candidates of every kind are no material; any one non-blank candidate is enough.
TEST(QORSplashDisplayModelMapperTest, AnyNonBlankPictureOrVideoCandidateMakesABidUsable) {
    // Two ways to lack a video URL, blank text and no value; both must fail even though the video
    // asset itself is there.
    VideoAsset blankVideo = video();
    blankVideo.url = " \n ";
    VideoAsset videoWithoutURL = video();
    videoWithoutURL.url.reset();
    const struct {
        const char* name;
        Bid bid;
        bool usable;
    } cases[] = {
        {"nothing but texts", Bid::make({.id = "b", .title = "t", .desc = "d", .actionText = "Go"}), false},
        {"blank images", Bid::make({.id = "b", .images = Strings{" ", "", "\t"}}), false},
        {"blank icon and logo", Bid::make({.id = "b", .logo = "\n", .icon = "  "}), false},
        {"blank video URL", Bid::make({.id = "b", .video = blankVideo}), false},
        {"video without URL", Bid::make({.id = "b", .video = videoWithoutURL}), false},
        {"an image after blank ones", Bid::make({.id = "b", .images = Strings{" ", " https://c/a.jpg "}}), true},
        {"an icon only", Bid::make({.id = "b", .icon = "https://c/i.png"}), true},
        {"a logo behind a blank icon", Bid::make({.id = "b", .logo = "https://c/l.png", .icon = " "}), true},
        {"a video only", Bid::make({.id = "b", .video = video()}), true},
        {"no id but a picture", Bid::make({.images = Strings{"https://c/a.jpg"}}), true},
    };
    // The last row passes although the bid has no id: mapping rejects a model with an empty bid
    // id, so the shared model must supply one of its own.
    for (const auto& c : cases) {
        EXPECT_EQ(mapSplash(c.bid).has_value(), c.usable) << c.name;
    }
}

TEST(QORSplashDisplayModelMapperTest, CountdownAndShowTimeoutAreBoundedAndCappedForVideo) {
    const Bid image = Bid::make({.id = "i", .images = Strings{"https://c/1.jpg"}});
    const Bid withVideo = Bid::make({.id = "v", .video = video()});
    // `std::max(nan, 1.0)` would return NaN, so the mapper tests for NaN first and takes the lower
    // bound.
    const double nan = std::nan("");
    struct Case {
        const Bid* bid;
        std::int64_t countdown;
        double showTimeout;
        std::int64_t wantCountdown;
        double wantShowTimeout;
    };
    // With video, 8 and 12.0 already meet the lower bounds and are then cut to 5 and 5.0; the
    // picture keeps 8 and 12.0. Values inside the range, such as 3 and 4.5, pass through
    // unchanged.
    const Case cases[] = {
        {&withVideo, 8, 12.0, 5, 5.0}, {&image, 8, 12.0, 8, 12.0}, {&withVideo, 0, 0.3, 1, 1.0},
        {&image, 0, 0.3, 1, 1.0},      {&image, -4, nan, 1, 1.0},  {&withVideo, 3, nan, 3, 1.0},
        {&withVideo, 5, 4.5, 5, 4.5},
    };
    for (const Case& c : cases) {
        const auto model = mapSplash(*c.bid, c.countdown, c.showTimeout);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->splashData.countdownSeconds, c.wantCountdown) << *c.bid->id << " " << c.countdown;
        // Exact comparison holds for these doubles: the result is either the input or a bound,
        // with no arithmetic between.
        EXPECT_EQ(model->splashData.showTimeout, c.wantShowTimeout) << *c.bid->id << " " << c.showTimeout;
    }
}

TEST(QORSplashDisplayModelMapperTest, TrackingListsFallBackToTypedEventsIgnoringUnderscoresAndCase) {
    // The show list has only blanks, so the typed events fill in: "SHOW" and "sh_ow" both count as
    // show and give s1 and s2 in order, with the blank dropped. The absent skip list is filled
    // from "video_skip" the same way. The click list has a usable URL, so the typed click is not
    // added.
    const Bid bid = Bid::make({
        .id = "t",
        .images = Strings{"https://c/1.jpg"},
        .showMurls = Strings{" ", ""},
        .clickMurls = Strings{" https://t/click "},
        .videoSkipMurls = std::nullopt,
        .tracking = std::vector<TrackingEvent>{{"SHOW", {" https://t/s1 ", " "}},
                                               {"click", {"https://t/typed-click"}},
                                               {"sh_ow", {"https://t/s2"}},
                                               {"video_skip", {"https://t/skip"}},
                                               {"close", {}}},
    });
    const auto model = mapSplash(bid);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->splashData.showTrackingURLs, (Strings{"https://t/s1", "https://t/s2"}));
    EXPECT_EQ(model->splashData.clickTrackingURLs, (Strings{"https://t/click"})) << "the bid's own list wins";
    EXPECT_EQ(model->splashData.skipTrackingURLs, (Strings{"https://t/skip"}));
    EXPECT_TRUE(model->splashData.closeTrackingURLs.empty());
}

TEST(QORSplashDisplayModelMapperTest, FieldsComeFromTheSharedModelAndThePolicy) {
    const Bid bid = Bid::make({.id = "  f1 ",
                               .title = "Title",
                               .desc = "Desc",
                               .icon = "https://c/icon.png",
                               .actionText = "  立即下载 \n",
                               .images = Strings{"https://c/1.jpg"},
                               .clickurl = "https://land/x",
                               .deeplink = "app://open"});
    const auto model = mapSplash(bid);
    ASSERT_TRUE(model);
    const QORSplashAdData& data = model->splashData;
    // Compared with the shared model's id, not with a literal, because the splash mapper takes the
    // id over from there; the raw bid keeps its padded one.
    EXPECT_EQ(data.bidId, model->displayModel.bidId);
    EXPECT_EQ(data.requestId, "req-1");
    EXPECT_EQ(data.traceId, "trace-1");
    EXPECT_EQ(data.title, "Title");
    EXPECT_EQ(data.descriptionText, "Desc");
    EXPECT_EQ(data.iconURL, "https://c/icon.png");
    EXPECT_EQ(data.callToAction, "立即下载");
    EXPECT_EQ(data.action, model->displayModel.action);
    EXPECT_TRUE(data.skipEnabled);
    EXPECT_FALSE(data.isMainAssetClickable) << "whatever the caller allows";
    EXPECT_FALSE(data.showDetailEntry);
    EXPECT_EQ(data.rawBid, bid);
    EXPECT_EQ(model->rawBid, bid);
    EXPECT_EQ(model->tracking(), bid.trackingURLGroup());

    // A blank text becomes empty, not a built-in text: that fallback belongs to
    // `selectSplashCTAStyle`.
    EXPECT_EQ(mapSplash(Bid::make({.id = "x", .actionText = "   ", .images = Strings{"https://c/1.jpg"}}))
                  ->splashData.callToAction,
              "");

    // An unset switch and a false one differ: only a value present in the policy replaces the
    // default of true.
    QORAdLoadDecision decision;
    EXPECT_TRUE(mapSplash(bid, 5, 5, decision)->splashData.skipEnabled) << "a policy without the switch";
    decision.displayPolicy.skipEnabled = false;
    const auto decided = mapSplash(bid, 5, 5, decision);
    EXPECT_FALSE(decided->splashData.skipEnabled);
    EXPECT_EQ(decided->displayModel.strategyDecision, decision);
}

// Published FNV-1a 64-bit test vectors.
TEST(QORSplashDisplayModelMapperTest, Fnv1a64MatchesThePublishedVectors) {
    EXPECT_EQ(fnv1a64(kFNV1a64OffsetBasis, ""), 0xcbf29ce484222325ULL);
    // One round: the basis is XORed with the byte 0x61, then multiplied by the prime modulo 2^64.
    EXPECT_EQ(fnv1a64(kFNV1a64OffsetBasis, "a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64(kFNV1a64OffsetBasis, "foobar"), 0x85944171f73967e8ULL);
    EXPECT_EQ(fnv1a64(42, ""), 42u) << "the empty text leaves any start unchanged";
}

// Expected choices computed independently (a short Python script over the same key and weight rules).
TEST(QORSplashDisplayModelMapperTest, StyleAndTextFollowTheSeedDeterministically) {
    struct Case {
        const char* seed;
        QORSplashCTAStyleID style;
        const char* textID;
    };
    // The style hash is taken modulo 100, the sum of the weights, and walks the rows: 0 to 24 is
    // glass, up to 49 gradient, up to 64 aurora, up to 84 outline, up to 99 neon. For 61, taking
    // off 25 and 25 leaves 11, below aurora's 15. The text index comes from a second hash modulo
    // 15, over the same key with another ending.
    const Case cases[] = {
        {"seed-0", QORSplashCTAStyleID::gradient, "local_related"},   // remainder 37
        {"seed-1", QORSplashCTAStyleID::glass, "local_slide"},        // 24: the last glass value
        {"seed-5", QORSplashCTAStyleID::outline, "local_learn"},      // 84: the last outline value
        {"seed-8", QORSplashCTAStyleID::aurora, "local_more"},        // 61
        {"seed-13", QORSplashCTAStyleID::neon, "local_light_touch"},  // 99
    };
    for (const Case& c : cases) {
        const QORSplashCTAConfig config = selectSplashCTAStyle("", "splash-view-loader", "https://c/x.jpg", c.seed);
        EXPECT_EQ(config.styleID, c.style) << c.seed;
        EXPECT_EQ(config.textID, c.textID) << c.seed;
        EXPECT_EQ(config.randomSeed, c.seed);
        EXPECT_EQ(config.animationID, "hand_ripple_v1");
        EXPECT_EQ(config.handAnimationCount, 3);
        EXPECT_EQ(config.handAnimationDelay, 0.25);
        EXPECT_EQ(config, selectSplashCTAStyle("", "splash-view-loader", "https://c/x.jpg", c.seed));
    }
    const QORSplashCTAConfig table = selectSplashCTAStyle("", "splash-view-loader", "https://c/x.jpg", "seed-8");
    EXPECT_EQ(table.text, "立即查看更多精彩内容");
    // Trimming comes before the emptiness test, so spaces and a newline count as no server text.
    const QORSplashCTAConfig blank = selectSplashCTAStyle(" \n ", "splash-view-loader", "https://c/x.jpg", "seed-8");
    EXPECT_EQ(blank.textID, "local_more") << "a blank server text uses the table";

    // The server text is not part of the hashed key, which is why seed-8 still gives aurora.
    const QORSplashCTAConfig server =
        selectSplashCTAStyle("  Open now ", "splash-view-loader", "https://c/x.jpg", "seed-8");
    EXPECT_EQ(server.textID, "server");
    EXPECT_EQ(server.text, "Open now");
    EXPECT_EQ(server.styleID, QORSplashCTAStyleID::aurora) << "the server text does not change the look";
}

}  // namespace
}  // namespace qor
