/*
 * Checks the second-generation feed settings, the cell height rule and the auto-play condition.
 * Two tests follow values through the builder into built configurations, and a table then drives
 * the height calculation directly, without a configuration. Its expected pixels cover normal
 * phones first, then crossed limits, NaN, infinities and integer limits.
 */
#include "qor/formats/native/FeedV2Config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qor/formats/native/FeedV2AutoPlayManager.h"

namespace qor {
namespace {

using FeedSizeSpec = FeedV2Config::SizeSpec;
// Infinity drives the saturating conversions; a result of kFeedMax means the value went past the
// 64-bit range.
constexpr float kFeedInf = std::numeric_limits<float>::infinity();
constexpr std::int64_t kFeedMax = std::numeric_limits<std::int64_t>::max();

TEST(FeedV2ConfigTest, BuilderDefaults) {
    const auto config = FeedV2Config::Builder().build();
    EXPECT_EQ(config->materialType(), FeedV2Config::MaterialType::image);
    EXPECT_EQ(config->aspectW(), 16.0f);
    EXPECT_EQ(config->aspectH(), 9.0f);
    // Stops the test on null, since the next checks dereference the rule.
    ASSERT_NE(config->sizeSpec(), nullptr);
    EXPECT_EQ(config->sizeSpec()->containerWidthDp(), 360.0f);
    EXPECT_EQ(config->sizeSpec()->maxHeightRatioOfScreen(), 0.6f);
    EXPECT_TRUE(config->enableLazyImageLoad());
    EXPECT_TRUE(config->enableVideoPreload());
    EXPECT_TRUE(config->enableAutoPlay());
    EXPECT_TRUE(config->enablePauseOnScroll());
    // Goes through the texts by pointer, so the loop reads the configuration's own strings without
    // copying them.
    for (const std::string* text : {&config->brandName(), &config->title(), &config->descriptionText(),
                                    &config->actionText(), &config->clickUrl(), &config->actionUrl()}) {
        EXPECT_EQ(*text, "");
    }
}

TEST(FeedV2ConfigTest, SettersChainAndBuildKeepsACopy) {
    // Kept in a variable so that later checks can compare pointers: the configuration must share
    // this very rule, not hold an equal one.
    const auto sizeRule = std::make_shared<const FeedSizeSpec>(FeedSizeSpec::matchParent, 0.5f);
    FeedV2Config::Builder builder;
    FeedV2Config::Builder& chained = builder.setMaterialType(FeedV2Config::MaterialType::video)
                                         .setAspect(0, -2)
                                         .setSizeSpec(sizeRule)
                                         .enableLazyImageLoad(false)
                                         .enableVideoPreload(false)
                                         .enableAutoPlay(false)
                                         .enablePauseOnScroll(false)
                                         .setBrandName("brand")
                                         .setTitle("title")
                                         .setDescription("desc")
                                         .setActionText("go")
                                         .setClickUrl("https://c")
                                         .setActionUrl("app://a");
    EXPECT_EQ(&chained, &builder);
    const auto config = builder.build();
    // Changes the builder after build(), so the checks below prove that the first configuration is
    // independent of it.
    builder.setTitle("later").setSizeSpec(nullptr).setAspect(1, 1);
    EXPECT_EQ(config->materialType(), FeedV2Config::MaterialType::video);
    EXPECT_EQ(config->aspectW(), 0.0f);
    EXPECT_EQ(config->aspectH(), -2.0f);
    EXPECT_EQ(config->sizeSpec(), sizeRule);
    // The four switches default to on, and the joined condition is false only if every one was
    // turned off.
    EXPECT_FALSE(config->enableLazyImageLoad() || config->enableVideoPreload() || config->enableAutoPlay() ||
                 config->enablePauseOnScroll());
    EXPECT_EQ(config->brandName(), "brand");
    EXPECT_EQ(config->title(), "title");
    EXPECT_EQ(config->descriptionText(), "desc");
    EXPECT_EQ(config->actionText(), "go");
    EXPECT_EQ(config->clickUrl(), "https://c");
    EXPECT_EQ(config->actionUrl(), "app://a");
    // A null rule kept the shared one.
    EXPECT_EQ(builder.build()->sizeSpec(), sizeRule);
    EXPECT_EQ(builder.build()->title(), "later");
}

// Parsing matches the raw names exactly, so lower case or a leading blank gives no value.
TEST(FeedV2ConfigTest, MaterialTypeRawValues) {
    EXPECT_EQ(toString(FeedV2Config::MaterialType::image), "IMAGE");
    EXPECT_EQ(toString(FeedV2Config::MaterialType::video), "VIDEO");
    EXPECT_EQ(fromString<FeedV2Config::MaterialType>("VIDEO"), FeedV2Config::MaterialType::video);
    EXPECT_FALSE(fromString<FeedV2Config::MaterialType>("video").has_value());
    EXPECT_FALSE(fromString<FeedV2Config::MaterialType>(" IMAGE").has_value());
    EXPECT_EQ(std::hash<FeedV2Config::MaterialType>()(FeedV2Config::MaterialType::image),
              std::hash<std::string_view>()("IMAGE"));
}

struct FeedCellCase {
    const char* name;
    // In dp, or matchParent to use the screen width in pixels, in which case density affects only
    // the 120 dp minimum.
    float widthDp;
    float heightRatio;
    std::int64_t screenWidth;
    std::int64_t screenHeight;
    float density;
    float aspectW;
    float aspectH;
    std::int64_t expected;
};

class FeedCellHeightTest : public ::testing::TestWithParam<FeedCellCase> {};

// Each row makes its own rule, so no row depends on another. For the portrait row, 1080 x 16/9 =
// 1920 is lowered to 0.6 x 2340 = 1404; for the flat row, 1080 / 16 = 67.5 rounds to 68 and is
// raised to 3 x 120 = 360.
TEST_P(FeedCellHeightTest, MatchesTheAndroidLayout) {
    const FeedCellCase& c = GetParam();
    const FeedSizeSpec sizeRule(c.widthDp, c.heightRatio);
    EXPECT_EQ(sizeRule.calcHeightPxForAspect(c.screenWidth, c.screenHeight, c.density, c.aspectW, c.aspectH),
              c.expected);
}

// Special values may meet more than one limit. A NaN density makes both the width and the 120 dp
// minimum 0, so the result is 0, while a NaN container width still leaves a minimum of 360. An
// infinite density saturates that minimum, which then beats the screen share of 1404.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedCellHeightTest,
    ::testing::Values(
        // 1080 x 9/16 = 607.5, rounded away from zero (the style matcher truncates the same case to 607).
        FeedCellCase{"defaultRulePhone", 360, 0.6f, 1080, 2340, 3.0f, 16, 9, 608},
        FeedCellCase{"matchParent", FeedSizeSpec::matchParent, 0.6f, 1080, 2340, 3.0f, 16, 9, 608},
        FeedCellCase{"matchParentUsesScreenWidth", FeedSizeSpec::matchParent, 0.6f, 1170, 2532, 3.0f, 16, 9, 658},
        FeedCellCase{"portraitAspectCappedByScreenShare", 360, 0.6f, 1080, 2340, 3.0f, 9, 16, 1404},
        FeedCellCase{"flatAspectRaisedTo120dp", 360, 0.6f, 1080, 2340, 3.0f, 16, 1, 360},
        // 360 dp at density 2 is 720 px, not the screen's 750.
        FeedCellCase{"density2", 360, 0.6f, 750, 1334, 2.0f, 16, 9, 405},
        // 360 x 2.75 + 0.5 = 990.5 -> 990; 990 x 9/16 = 556.875.
        FeedCellCase{"density275", 360, 0.6f, 1080, 2340, 2.75f, 16, 9, 557},
        FeedCellCase{"zeroAspectWidthIsOneHundredth", 360, 0.6f, 1080, 2340, 3.0f, 0, 9, 1404},
        FeedCellCase{"negativeAspectWidthIsOneHundredth", 360, 0.6f, 1080, 2340, 3.0f, -4, 9, 1404},
        FeedCellCase{"nanAspectWidthIsOneHundredth", 360, 0.6f, 1080, 2340, 3.0f, std::nanf(""), 9, 1404},
        // The minimum wins when the limits cross.
        FeedCellCase{"minimumWinsOverShare", 360, 0.1f, 1080, 2340, 3.0f, 16, 9, 360},
        // Not-a-number reads as 0 and beyond the 64-bit range saturates, in whichever step it appears.
        FeedCellCase{"nanAspectHeight", 360, 0.6f, 1080, 2340, 3.0f, 16, std::nanf(""), 360},
        FeedCellCase{"nanWidthIsNotMatchParent", std::nanf(""), 0.6f, 1080, 2340, 3.0f, 16, 9, 360},
        FeedCellCase{"nanDensity", 360, 0.6f, 1080, 2340, std::nanf(""), 16, 9, 0},
        FeedCellCase{"infiniteShare", 360, kFeedInf, 1080, 2340, 3.0f, 9, 16, 1920},
        FeedCellCase{"infiniteWidth", kFeedInf, kFeedInf, 1080, 2340, 3.0f, 9, 16, kFeedMax},
        FeedCellCase{"infiniteDensity", 360, 0.6f, 1080, 2340, kFeedInf, 16, 9, kFeedMax},
        FeedCellCase{"hugeScreen", FeedSizeSpec::matchParent, 1.0f, kFeedMax, kFeedMax, 3.0f, 1, 1, kFeedMax},
        FeedCellCase{"negativeScreenHeight", 360, 0.6f, 1080, -100, 3.0f, 16, 9, 360}),
    [](const ::testing::TestParamInfo<FeedCellCase>& info) { return std::string(info.param.name); });

// Starts from a case that plays and then breaks one condition at a time, so each of the three is
// shown to be able to stop playback alone.
TEST(FeedV2AutoPlayManagerTest, PlaysOnlyAtRestHalfVisibleAndEnabled) {
    EXPECT_EQ(FeedV2AutoPlayManager::visibleThreshold, 0.5f);
    // The threshold itself counts as visible enough; 0.49 below does not.
    EXPECT_TRUE(FeedV2AutoPlayManager::shouldPlay(0.5f, false, true));
    EXPECT_TRUE(FeedV2AutoPlayManager::shouldPlay(1.0f, false, true));
    EXPECT_FALSE(FeedV2AutoPlayManager::shouldPlay(0.49f, false, true));
    EXPECT_FALSE(FeedV2AutoPlayManager::shouldPlay(0.5f, true, true));
    EXPECT_FALSE(FeedV2AutoPlayManager::shouldPlay(1.0f, false, false));
    // Comparisons with NaN are false, so the ratio check fails without a separate test for it.
    EXPECT_FALSE(FeedV2AutoPlayManager::shouldPlay(std::nanf(""), false, true));
}

}  // namespace
}  // namespace qor
