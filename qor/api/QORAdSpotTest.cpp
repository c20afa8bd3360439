// Ad spots: the builder, the Android-style text and the per-format load context.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "qor/api/QORAdLoadContext.h"
#include "qor/api/QORAdSpot.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"

namespace qor {
namespace {

// What a load context asks for, whatever its case.
struct ContextSummary {
    // No row of the case table expects custom, so a summary whose case was left unset would fail
    // its check.
    QORAdType caseType = QORAdType::custom;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string tagId;
    std::optional<std::int64_t> bidfloor;
    std::int64_t dplink = 0;
    // The numeric ad type of the cases that already hold the neutral request.
    std::optional<std::int64_t> apiAdType;
    // Stays empty for the cases that carry no playback settings, which the table checks through
    // hasPlayback.
    std::optional<QORVideoPlaybackConfig> playback;
};

// Flattens the context's variant into one plain struct, so a single table can check all formats.
// The request types name and nest their fields differently, so each branch is chosen at compile
// time; an ordinary if would not compile for requests that lack the member.
ContextSummary summarize(const QORAdLoadContext& context) {
    ContextSummary s;
    s.caseType = context.adType();
    // Copies the fields that the requests share under the same names; the size is passed in
    // because its place differs.
    auto sized = [&s](const auto& r, std::int64_t w, std::int64_t h) {
        s.width = w;
        s.height = h;
        s.tagId = r.tagId;
        s.bidfloor = r.bidfloor;
        s.dplink = r.dplink;
    };
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            const auto& r = c.request;
            if constexpr (std::is_same_v<C, QORAdLoadContext::Splash> ||
                          std::is_same_v<C, QORAdLoadContext::Interstitial> ||
                          std::is_same_v<C, QORAdLoadContext::RewardedVideo>) {
                // These three keep the size in a nested `size`, converted here to the integers
                // that the table uses.
                sized(r, static_cast<std::int64_t>(r.size.width), static_cast<std::int64_t>(r.size.height));
            } else if constexpr (std::is_same_v<C, QORAdLoadContext::Banner>) {
                sized(r, r.bannerSize.width, r.bannerSize.height);
            } else {
                // The remaining cases, full-screen video among them, hold width and height
                // directly.
                sized(r, r.width, r.height);
            }
            // Separate from the chain above because this grouping differs from the one by size:
            // native and video share the numeric type, while the playback settings sit in yet
            // other combinations.
            if constexpr (std::is_same_v<C, QORAdLoadContext::Native> || std::is_same_v<C, QORAdLoadContext::Video>) {
                s.apiAdType = r.adType;
            }
            // Video keeps its settings beside the request, the interstitial and the rewarded and
            // full-screen videos inside it.
            if constexpr (std::is_same_v<C, QORAdLoadContext::Video>) s.playback = c.playbackConfig;
            if constexpr (std::is_same_v<C, QORAdLoadContext::Interstitial>) s.playback = r.videoPlaybackConfig;
            if constexpr (std::is_same_v<C, QORAdLoadContext::RewardedVideo> ||
                          std::is_same_v<C, QORAdLoadContext::FullScreenVideo>) {
                s.playback = r.playbackConfig;
            }
        },
        context.value());
    return s;
}

// Every value is chosen to show up in the context: the padded tag id must come out trimmed, and
// the floor 12 and deep-link value 2 must arrive unchanged.
QORAdSpot spotOf(QORAdType type, std::int64_t width, std::int64_t height) {
    return QORAdSpot::Builder()
        .setMediaSiteId("ms-1")
        .setTagId("  tag-1 \n")
        .setAdType(type)
        .setAutoPlay(false)
        .setImageAcceptedSize(width, height)
        .setBidfloor(12)
        .setDplink(2)
        .build();
}

// The spot's format and size come first, then what the context must hold.
struct MakeContextCase {
    QORAdType spotType;
    std::int64_t width;
    std::int64_t height;
    QORAdType expectedCase;
    std::int64_t expectedWidth;
    std::int64_t expectedHeight;
    std::optional<std::int64_t> expectedApiAdType;
    bool hasPlayback;
};

TEST(QORAdSpotTest, MakeLoadContextAppliesEachFormatsSizeAndCase) {
    // Each side falls back on its own: a poster of 300x0 becomes 300x388, keeping its width and
    // taking only the default height. Two formats change case on the way: custom becomes native,
    // and draw becomes video, where the numeric type 9 still tells it from a plain video's 6.
    const MakeContextCase cases[] = {
        // Full-screen formats ignore the spot's size.
        {QORAdType::splash, 300, 250, QORAdType::splash, 1080, 1920, std::nullopt, false},
        {QORAdType::rewardedVideo, 300, 250, QORAdType::rewardedVideo, 1080, 1920, std::nullopt, true},
        {QORAdType::fullScreenVideo, 300, 250, QORAdType::fullScreenVideo, 1080, 1920, std::nullopt, true},
        // The others take the spot's size, or their default for 0 or less.
        {QORAdType::interstitial, 300, 250, QORAdType::interstitial, 300, 250, std::nullopt, true},
        {QORAdType::interstitial, 0, -1, QORAdType::interstitial, 1080, 1920, std::nullopt, true},
        {QORAdType::native, 300, 250, QORAdType::native, 300, 250, 1, false},
        {QORAdType::native, 0, 0, QORAdType::native, 1080, 1920, 1, false},
        {QORAdType::custom, 0, 0, QORAdType::native, 1080, 1920, 1, false},
        {QORAdType::banner, 0, 0, QORAdType::banner, 320, 50, std::nullopt, false},
        {QORAdType::banner, 600, 100, QORAdType::banner, 600, 100, std::nullopt, false},
        {QORAdType::poster, 0, 0, QORAdType::poster, 690, 388, std::nullopt, false},
        {QORAdType::poster, 300, 0, QORAdType::poster, 300, 388, std::nullopt, false},
        {QORAdType::video, 0, 0, QORAdType::video, 1080, 1920, 6, true},
        {QORAdType::draw, 640, 360, QORAdType::video, 640, 360, 9, true},
    };
    for (const MakeContextCase& c : cases) {
        SCOPED_TRACE(std::string(toString(c.spotType)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        // No format is forced, so the spot's own one selects the case.
        const ContextSummary s = summarize(spotOf(c.spotType, c.width, c.height).makeLoadContext());
        EXPECT_EQ(s.caseType, c.expectedCase);
        EXPECT_EQ(s.width, c.expectedWidth);
        EXPECT_EQ(s.height, c.expectedHeight);
        EXPECT_EQ(s.apiAdType, c.expectedApiAdType);
        EXPECT_EQ(s.tagId, "tag-1");
        EXPECT_EQ(s.bidfloor, 12);
        EXPECT_EQ(s.dplink, 2);
        EXPECT_EQ(s.playback.has_value(), c.hasPlayback);
        // The check above reports a mismatch but does not stop the test, and reading an empty
        // optional would be undefined.
        if (s.playback) {
            // spotOf turns autoplay off, and the video must still start muted. The opposite
            // setting is covered by the next test.
            EXPECT_EQ(*s.playback, (QORVideoPlaybackConfig{.autoplayEnabled = false,
                                                           .initialMuted = true,
                                                           .resumeWhenVisible = true,
                                                           .autoplayRequiresExposure = true}));
        }
    }
}

TEST(QORAdSpotTest, MakeLoadContextSetsEachFormatsFixedFields) {
    QORAdSpot spot = spotOf(QORAdType::native, 0, 0);
    // spotOf switches this off; switching it on lets the interstitial and video checks below see
    // the value carried over.
    spot.autoPlay = true;

    // std::get throws when the context holds another case, so a wrong case fails the test too. The
    // request is copied because the context is a temporary that ends with this statement.
    const auto splash = std::get<QORAdLoadContext::Splash>(spot.makeLoadContext(QORAdType::splash).value()).request;
    EXPECT_EQ(splash.timeout, 3.0);
    EXPECT_EQ(splash.countdownSeconds, 5);
    EXPECT_EQ(splash.showTimeout, 6.0);
    EXPECT_EQ(splash.allowMainAssetClick, std::nullopt);

    const auto interstitial =
        std::get<QORAdLoadContext::Interstitial>(spot.makeLoadContext(QORAdType::interstitial).value()).request;
    EXPECT_EQ(interstitial.timeout, 3.0);
    EXPECT_EQ(interstitial.showTimeout, 30.0);
    EXPECT_TRUE(interstitial.videoPlaybackConfig.autoplayEnabled);

    const auto rewarded =
        std::get<QORAdLoadContext::RewardedVideo>(spot.makeLoadContext(QORAdType::rewardedVideo).value()).request;
    EXPECT_EQ(rewarded.timeout, 3.0);
    // The load timeout is 3.0 for each format checked here, but the show timeout differs: 6.0 for
    // splash, 30.0 for interstitial and 60.0 for rewarded.
    EXPECT_EQ(rewarded.showTimeout, 60.0);
    EXPECT_EQ(rewarded.skipAfterSeconds, std::nullopt);

    const auto banner = std::get<QORAdLoadContext::Banner>(spot.makeLoadContext(QORAdType::banner).value()).request;
    EXPECT_EQ(banner.layoutMode, QORBannerLayoutMode::aspectFill);
    EXPECT_EQ(banner.timeout, 3.0);
    EXPECT_FALSE(banner.showCloseButton);
    EXPECT_EQ(banner.refreshPolicy, std::nullopt);

    // Called without a forced format, so this one comes from the spot's own native type.
    const auto native = std::get<QORAdLoadContext::Native>(spot.makeLoadContext().value()).request;
    EXPECT_EQ(native.mediaSiteId, "ms-1");
    // The expected value comes from the native request's own conversion, so the check follows that
    // mapping instead of fixing its result.
    EXPECT_EQ(native.renderMode,
              QORNativeAdLoadRequest{.renderMode = QORNativeAdRenderMode::sdkTemplate}.toAdLoadRequest().renderMode);

    // Takes the whole case, not just its request, because the playback settings sit next to the
    // request.
    const auto video = std::get<QORAdLoadContext::Video>(spot.makeLoadContext(QORAdType::video).value());
    // Must be an ASSERT, as the next line dereferences the settings.
    ASSERT_TRUE(video.playbackConfig);
    EXPECT_TRUE(video.playbackConfig->autoplayEnabled);
}

TEST(QORAdSpotTest, ForcedFormatLeavesTheSpotUnchanged) {
    const QORAdSpot spot = spotOf(QORAdType::splash, 0, 0);
    EXPECT_EQ(spot.makeLoadContext(QORAdType::banner).adType(), QORAdType::banner);
    EXPECT_EQ(spot.adType, QORAdType::splash);
    // A second load without a forced format gets splash again, so the banner applied to one call
    // only.
    EXPECT_EQ(spot.makeLoadContext().adType(), QORAdType::splash);
}

TEST(QORAdSpotTest, EffectiveTagIdTrimsOrFallsBackToThePlacement) {
    struct Case {
        std::string tagId;
        std::string expected;
    };
    // Only the ends are trimmed, so "a b" keeps its inner space. An empty tag and one of nothing
    // but white space both fall back to "ms-1".
    const Case cases[] = {
        {"tag", "tag"}, {" \t tag \n", "tag"}, {"", "ms-1"}, {" \n\t ", "ms-1"}, {"a b", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tag '" + c.tagId + "'");
        QORAdSpot spot;
        spot.mediaSiteId = "ms-1";
        spot.tagId = c.tagId;
        EXPECT_EQ(spot.effectiveTagId(), c.expected);
    }
    // The placement itself is passed on as given.
    QORAdSpot spaced;
    // Trimming applies to the tag id alone; the fallback keeps its spaces, so padding in a media
    // site id reaches the request.
    spaced.mediaSiteId = " ms ";
    EXPECT_EQ(spaced.effectiveTagId(), " ms ");
}

TEST(QORAdSpotTest, WithBidNeverLetsZeroReplaceAFloor) {
    struct Case {
        std::optional<std::int64_t> setFirst;
        std::int64_t withBid;
        std::int64_t expected;
    };
    // Columns are the floor set first, the withBid value and the result. Zero is kept out only
    // when a floor exists: 5 then 0 stays 5, but 0 with no floor gives 0. Negative values get no
    // such treatment, so -3 replaces 5.
    const Case cases[] = {{std::nullopt, 0, 0}, {5, 0, 5}, {5, 7, 7}, {std::nullopt, -3, -3}, {5, -3, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("withBid " + std::to_string(c.withBid));
        QORAdSpot::Builder builder;
        // Skipped for rows without a first floor, so the builder's absent floor is tested as well.
        if (c.setFirst) builder.setBidfloor(*c.setFirst);
        const QORAdSpot spot = builder.withBid(c.withBid).build();
        // Compares the optional itself, since getBidfloor would return 0 both for a floor of 0 and
        // for none.
        EXPECT_EQ(spot.bidfloor, std::optional<std::int64_t>(c.expected));
    }
}

TEST(QORAdSpotTest, BuilderDefaultsAndFreshIds) {
    QORAdSpot::Builder builder;
    const QORAdSpot first = builder.build();
    // The same builder, unchanged, is used twice; the ids must still differ, so the id cannot be
    // fixed when the builder is created.
    const QORAdSpot second = builder.build();
    EXPECT_EQ(first.adType, QORAdType::native);
    EXPECT_EQ(first.bidfloor, std::nullopt);
    // The getter hides the difference between no floor and a floor of 0, which is why the field is
    // checked separately above.
    EXPECT_EQ(first.getBidfloor(), 0);
    EXPECT_EQ(first.dplink, 0);
    EXPECT_FALSE(first.model.has_value());
    EXPECT_TRUE(platform::Uuid::parse(first.id).has_value());
    // Equal to its own uppercase form, so the id holds no lowercase letters.
    EXPECT_EQ(first.id, platform::text::uppercased(first.id));
    EXPECT_NE(first.id, second.id);
}

TEST(QORAdSpotTest, ToStringPrintsTheAndroidSlot) {
    const QORAdSpot fresh = QORAdSpot::Builder().setMediaSiteId("ms-9").build();
    // The random id is spliced into the expected text. Only the id is printed in quotes, and
    // native appears as NativeExpress.
    EXPECT_EQ(fresh.toString(), "AdSlot{mId='" + fresh.id +
                                    "', mAdType=NativeExpress, mMediaSiteId=ms-9, mBidFloor=0, mImgAcceptedWidth=0, "
                                    "mImgAcceptedHeight=0, mAdCount=0, mImgCount=0}");

    // Built without the builder so that the id is a known text.
    QORAdSpot spot;
    spot.id = "id-1";
    spot.mediaSiteId = "m";
    spot.tagId = "never printed";
    spot.adType = QORAdType::rewardedVideo;
    spot.bidfloor = 30;
    spot.width = 640;
    // Printed as given: the fallback for 0 or less belongs to makeLoadContext and does not touch
    // the text.
    spot.height = -1;
    spot.adCount = 2;
    spot.imageCount = 3;
    // Set although the expected text has no place for it, so the test would notice if it were ever
    // printed.
    spot.dplink = 1;
    EXPECT_EQ(spot.toString(),
              "AdSlot{mId='id-1', mAdType=RewardVideo, mMediaSiteId=m, mBidFloor=30, mImgAcceptedWidth=640, "
              "mImgAcceptedHeight=-1, mAdCount=2, mImgCount=3}");
}

}  // namespace
}  // namespace qor
