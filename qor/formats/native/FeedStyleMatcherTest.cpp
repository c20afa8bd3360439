/*
 * Pins down the feed style names, the configuration builder and the matcher that combines them
 * into a layout and a size. The plain tests check the enum and builder first, because the matcher
 * table relies on both: each of its rows changes a fresh builder, builds a configuration and
 * compares the whole result with an expected one. Expected sizes are worked out by hand, so a
 * change in rounding, clamping order or saturation shows up as a failing named row. The last tests
 * cover the result's text and equality and the two grid helpers. No test shares mutable state with
 * another, so they can run in any order.
 */
#include "qor/formats/native/FeedStyleMatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "qor/formats/native/FeedAdConfig.h"
#include "qor/formats/native/FeedAdStyle.h"

namespace qor {
namespace {

using FeedMatch = FeedStyleMatcher::StyleMatchResult;
// Both ends of the 64-bit range serve as screen sizes, limits, paddings and image counts. An
// expected value written with them means the result saturated or was passed through, not that it
// wrapped round.
constexpr std::int64_t kFeedMatcherMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kFeedMatcherMin = std::numeric_limits<std::int64_t>::min();

// Checks each style against one row of facts. Image counts are the number of pictures a style is
// meant for, not a limit on what the host may pass: auto_ and the two mixed styles answer 1.
TEST(FeedAdStyleTest, RawValuesNamesAndImageCounts) {
    struct Row {
        FeedAdStyle style;
        const char* raw;
        const char* displayName;
        // The two flags are separate predicates and not opposites: auto_ is neither mixed nor
        // pure, since it stands for a layout still to be chosen.
        bool mixed;
        bool pureImage;
        std::int64_t optimalImages;
    };
    // Rows must stand in the order of allCases, because the row index is also the expected
    // ordinal. A new style needs its row at the matching position.
    const std::vector<Row> rows{
        {FeedAdStyle::auto_, "AUTO", "自动匹配", false, false, 1},
        {FeedAdStyle::singleImg, "SINGLE_IMG", "单图通栏", false, true, 1},
        {FeedAdStyle::doubleImg, "DOUBLE_IMG", "双图并列", false, true, 2},
        {FeedAdStyle::threeImg, "THREE_IMG", "三图矩阵", false, true, 3},
        {FeedAdStyle::fourImgGrid, "FOUR_IMG_GRID", "四图网格", false, true, 4},
        {FeedAdStyle::leftTextRightImg, "LEFT_TEXT_RIGHT_IMG", "左文右图", true, false, 1},
        {FeedAdStyle::leftImgRightText, "LEFT_IMG_RIGHT_TEXT", "右文左图", true, false, 1},
    };
    // An ASSERT and not an EXPECT: the loop below indexes allCases with the row number, so going
    // on after a size mismatch could read past its end.
    ASSERT_EQ(allCases<FeedAdStyle>().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Adds the raw name to any failure inside this pass; the checks themselves would not tell
        // which row they belong to.
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allCases<FeedAdStyle>()[i], row.style);
        EXPECT_EQ(ordinal(row.style), static_cast<std::int64_t>(i));
        EXPECT_EQ(rawValue(row.style), row.raw);
        // The parsed value is optional, so this comparison fails both on a wrong style and on an
        // empty result.
        EXPECT_EQ(fromString<FeedAdStyle>(row.raw), row.style);
        EXPECT_EQ(getDisplayName(row.style), row.displayName);
        EXPECT_EQ(isTextImageMixedStyle(row.style), row.mixed);
        EXPECT_EQ(isPureImageStyle(row.style), row.pureImage);
        EXPECT_EQ(getOptimalImageCount(row.style), row.optimalImages);
        // Ties the hash of a style to the hash of its raw text, so neither the ordinal nor the
        // display name may be used for hashing.
        EXPECT_EQ(std::hash<FeedAdStyle>()(row.style), std::hash<std::string_view>()(row.raw));
    }
    EXPECT_EQ(getDescription(FeedAdStyle::fourImgGrid), "4张图片2x2网格布局");
    // Parsing is exact: lower case, a blank at either end and empty text all give no value, rather
    // than falling back to auto_.
    for (const char* other : {"auto", "three_img", " THREE_IMG", "THREE_IMG ", ""}) {
        EXPECT_FALSE(fromString<FeedAdStyle>(other).has_value()) << other;
    }
}

// Counts 1 to 4 each have a pure picture layout. The counts on either side of that range, 0 and 5,
// and the far ends of the integer range all fall to leftTextRightImg, so the lookup has an answer
// for them too.
TEST(FeedAdStyleTest, StyleByImageCount) {
    const std::vector<std::pair<std::int64_t, FeedAdStyle>> cases{{1, FeedAdStyle::singleImg},
                                                                  {2, FeedAdStyle::doubleImg},
                                                                  {3, FeedAdStyle::threeImg},
                                                                  {4, FeedAdStyle::fourImgGrid},
                                                                  {0, FeedAdStyle::leftTextRightImg},
                                                                  {-1, FeedAdStyle::leftTextRightImg},
                                                                  {5, FeedAdStyle::leftTextRightImg},
                                                                  {kFeedMatcherMax, FeedAdStyle::leftTextRightImg},
                                                                  {kFeedMatcherMin, FeedAdStyle::leftTextRightImg}};
    for (const auto& [count, style] : cases) EXPECT_EQ(getStyleByImageCount(count), style) << count;
}

// The first half fixes the defaults, which the table rows further down depend on when they leave
// the builder alone. The second half sets every value to something other than its default, so a
// setter that wrote to the wrong field would be noticed.
TEST(FeedAdConfigTest, DefaultsAndSettersThatChain) {
    const auto defaults = FeedAdConfig::Builder().build();
    EXPECT_EQ(defaults->getFeedAdStyle(), FeedAdStyle::auto_);
    EXPECT_EQ(defaults->getStyleDirection(), "auto");
    EXPECT_EQ(defaults->getMinContainerWidth(), 320);
    EXPECT_EQ(defaults->getMaxContainerWidth(), 1980);
    EXPECT_EQ(defaults->getMaxContainerHeight(), 800);
    // Compared exactly, with no tolerance: the expected value must be the same double division,
    // since 16/9 has no exact binary form.
    EXPECT_EQ(defaults->getAspectRatio(), 16.0 / 9.0);
    // One sum covers four paddings and the corner radius, expected to be 0 when each starts at 0.
    EXPECT_EQ(defaults->getPaddingLeft() + defaults->getPaddingTop() + defaults->getPaddingRight() +
                  defaults->getPaddingBottom() + defaults->getCornerRadius(),
              0);
    EXPECT_FALSE(defaults->isLazyLoadEnabled());
    EXPECT_EQ(defaults->getLazyLoadThreshold(), 0.5f);
    EXPECT_EQ(defaults->getLazyLoadDelay(), 100);
    EXPECT_EQ(defaults->getImageLoadTimeout(), 1.5f);
    EXPECT_EQ(defaults->getImageCornerRadius(), 8);
    // The f suffix matters here: 0.6f widened to double differs from 0.6, so a double literal
    // would not compare equal. For 0.5 and 1.5 both forms are exact.
    EXPECT_EQ(defaults->getLandscapeWidthRatio(), 0.6f);

    FeedAdConfig::Builder builder;
    // Several values are odd on purpose: blanks around the direction, a minimum width above the
    // maximum, a negative height. The builder stores them as given; crossed limits are settled
    // later by the matcher, where the minimum wins.
    FeedAdConfig::Builder& chained = builder.setFeedAdStyle(FeedAdStyle::doubleImg)
                                         .setStyleDirection(" rtl ")
                                         .setContainerWidthRange(500, 400)
                                         .setMaxContainerHeight(-3)
                                         .setAspectRatio(2)
                                         .setPadding(1, 2, 3, 4)
                                         .setCornerRadius(5)
                                         .setLazyLoad(true, 0.25f, 7)
                                         .setImageLoadTimeout(2.5f)
                                         .setImageCornerRadius(9)
                                         .setLandscapeWidthRatio(0.75f);
    // Compares addresses, so a setter that returned a copy of the builder would fail even if its
    // values were right.
    EXPECT_EQ(&chained, &builder);
    const auto config = builder.build();
    // A later change on the builder leaves the configuration already built alone.
    builder.setFeedAdStyle(FeedAdStyle::threeImg).setPadding(0, 0, 0, 0);
    EXPECT_EQ(config->getFeedAdStyle(), FeedAdStyle::doubleImg);
    EXPECT_EQ(config->getStyleDirection(), " rtl ");
    EXPECT_EQ(config->getMinContainerWidth(), 500);
    EXPECT_EQ(config->getMaxContainerWidth(), 400);
    EXPECT_EQ(config->getMaxContainerHeight(), -3);
    EXPECT_EQ(config->getAspectRatio(), 2.0);
    EXPECT_EQ(config->getPaddingLeft(), 1);
    EXPECT_EQ(config->getPaddingTop(), 2);
    EXPECT_EQ(config->getPaddingRight(), 3);
    EXPECT_EQ(config->getPaddingBottom(), 4);
    EXPECT_EQ(config->getCornerRadius(), 5);
    EXPECT_TRUE(config->isLazyLoadEnabled());
    EXPECT_EQ(config->getLazyLoadThreshold(), 0.25f);
    EXPECT_EQ(config->getLazyLoadDelay(), 7);
    EXPECT_EQ(config->getImageLoadTimeout(), 2.5f);
    EXPECT_EQ(config->getImageCornerRadius(), 9);
    EXPECT_EQ(config->getLandscapeWidthRatio(), 0.75f);
    // build() does not use the builder up: a second call gives a configuration with the later
    // style, while the first keeps doubleImg.
    EXPECT_EQ(builder.build()->getFeedAdStyle(), FeedAdStyle::threeImg);
}

TEST(FeedAdConfigTest, AspectRatioKeepsThePreviousValueUnlessPositive) {
    // Neither zero, whatever its sign, nor NaN is greater than 0, so they are refused along with
    // the negative values.
    for (double refused : {0.0, -0.0, -1.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(FeedAdConfig::Builder().setAspectRatio(refused).build()->getAspectRatio(), 16.0 / 9.0) << refused;
        // Setting 3 first tells keeping the previous value apart from going back to the default: a
        // reset would give 16/9 here.
        EXPECT_EQ(FeedAdConfig::Builder().setAspectRatio(3).setAspectRatio(refused).build()->getAspectRatio(), 3.0);
    }
    // The builder has no lower bound beyond being positive. The floor of 0.01 seen in the
    // tiny-ratio row belongs to the matcher.
    EXPECT_EQ(FeedAdConfig::Builder().setAspectRatio(1e-9).build()->getAspectRatio(), 1e-9);
}

// One row of the matcher table. For example, paddings of 40 on both sides turn a 1080 screen into
// a width of 1000, and 1000 x 9/16 = 562.5 is truncated to 562; top and bottom paddings of 999
// leave the height alone.
struct FeedMatchCase {
    // Becomes part of the test's name, so it must be unique within the table and made of letters,
    // digits or underscores.
    const char* name;
    // May be empty, which leaves the builder at its defaults: width 320 to 1980, height up to 800,
    // ratio 16:9, landscape share 0.6.
    std::function<void(FeedAdConfig::Builder&)> configure;
    std::int64_t screenWidth;
    std::int64_t screenHeight;
    bool landscape;
    // Handed back unchanged in the result, even when negative or when the style is narrowed. Zero
    // does not narrow a configured grid: with 0 images fourImgGrid stays, with 1 it becomes
    // singleImg.
    std::int64_t images;
    // The heights also fix an order of steps: a screen height of 0 gives 1, yet a maximum of -5
    // stays -5, so the maximum must be applied after the floor of 1.
    FeedMatch expected;
};

// Empty on purpose: the fixture only gives the parameterised test a name and a row type, and every
// pass makes its own builder.
class FeedStyleMatcherTableTest : public ::testing::TestWithParam<FeedMatchCase> {};

// Runs once for each row. Besides the row's own result it checks a rule common to all of them:
// auto_ is a request, and the matcher must answer it with a concrete layout.
TEST_P(FeedStyleMatcherTableTest, Matches) {
    const FeedMatchCase& c = GetParam();
    FeedAdConfig::Builder builder;
    // Calling an empty std::function throws std::bad_function_call, so rows without a change have
    // to be skipped here.
    if (c.configure) c.configure(builder);
    // The built configuration is a temporary that lasts until the end of this statement. That is
    // enough, because the result holds plain values and refers to nothing in it.
    const FeedMatch result =
        FeedStyleMatcher::matchOptimalStyle(c.screenWidth, c.screenHeight, c.landscape, c.images, *builder.build());
    // Equality covers all five fields at once, so both descriptions are printed to show which one
    // differs.
    EXPECT_EQ(result, c.expected) << result.description() << "\nexpected " << c.expected.description();
    EXPECT_NE(result.getStyle(), FeedAdStyle::auto_);
}

// An empty function, not one that does nothing; the test body checks for it before calling.
const auto kFeedNone = std::function<void(FeedAdConfig::Builder&)>();
// Makes a change that sets only the style. The inner lambda captures the style by value because it
// runs long after this call, and its parameter, are gone.
const auto kFeedStyle = [](FeedAdStyle style) {
    return [style](FeedAdConfig::Builder& b) { b.setFeedAdStyle(style); };
};
// Lowers the minimum width from 320 to 100. With the default, a 280 or 199 screen would be raised
// to 320 and the rules for small containers would never be reached. At 280 the mixed layout for
// five images becomes singleImg with height 157 (157.5 truncated); at 300 it is kept, with height
// 168 (168.75 truncated).
const auto kFeedLowMinimum = [](FeedAdConfig::Builder& b) { b.setContainerWidthRange(100, 1980); };

// A table: one case a line, wider than the tree's lines, so that its columns read down.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedStyleMatcherTableTest,
    ::testing::Values(
        // The Android layout's own figures: 1080 / (16/9) = 607.5, truncated.
        FeedMatchCase{"phonePortraitThreeImages", kFeedNone, 1080, 2340, false, 3, {FeedAdStyle::threeImg, 1080, 607, 3, false}},
        // 2400 x 0.6 = 1440; the aspect height 810 and the screen 1080 both exceed the maximum 800.
        FeedMatchCase{"tabletLandscape", kFeedNone, 2400, 1080, true, 1, {FeedAdStyle::singleImg, 1440, 800, 1, true}},
        FeedMatchCase{"landscapeShareBeforeClamping", kFeedNone, 1000, 2000, true, 1, {FeedAdStyle::singleImg, 600, 337, 1, true}},
        // 1000 x 0.7f is 699.99998... in double precision but rounds to 700 in single precision, as on Android.
        FeedMatchCase{"landscapeShareInSinglePrecision", [](FeedAdConfig::Builder& b) { b.setLandscapeWidthRatio(0.7f); },
                  1000, 2340, true, 2, {FeedAdStyle::doubleImg, 700, 393, 2, true}},
        FeedMatchCase{"narrowScreenRaisedToMinimum", kFeedNone, 240, 2000, false, 2, {FeedAdStyle::doubleImg, 320, 180, 2, false}},
        FeedMatchCase{"wideScreenLoweredToMaximum", kFeedNone, 5000, 400, false, 4, {FeedAdStyle::fourImgGrid, 1980, 400, 4, false}},
        FeedMatchCase{"shortScreenIsSingleImage", kFeedNone, 1080, 50, false, 3, {FeedAdStyle::singleImg, 1080, 50, 3, false}},
        FeedMatchCase{"zeroScreenHeightCountsAsOne", kFeedNone, 1080, 0, false, 2, {FeedAdStyle::singleImg, 1080, 1, 2, false}},
        FeedMatchCase{"gridWithTwoImages", kFeedStyle(FeedAdStyle::fourImgGrid), 1080, 2340, false, 2, {FeedAdStyle::doubleImg, 1080, 607, 2, false}},
        FeedMatchCase{"gridWithOneImage", kFeedStyle(FeedAdStyle::fourImgGrid), 1080, 2340, false, 1, {FeedAdStyle::singleImg, 1080, 607, 1, false}},
        FeedMatchCase{"gridWithFourImages", kFeedStyle(FeedAdStyle::fourImgGrid), 1080, 2340, false, 4, {FeedAdStyle::fourImgGrid, 1080, 607, 4, false}},
        FeedMatchCase{"gridWithNineImages", kFeedStyle(FeedAdStyle::fourImgGrid), 1080, 2340, false, 9, {FeedAdStyle::fourImgGrid, 1080, 607, 9, false}},
        FeedMatchCase{"gridWithNoImages", kFeedStyle(FeedAdStyle::fourImgGrid), 1080, 2340, false, 0, {FeedAdStyle::fourImgGrid, 1080, 607, 0, false}},
        FeedMatchCase{"threeWithTwoImages", kFeedStyle(FeedAdStyle::threeImg), 1080, 2340, false, 2, {FeedAdStyle::doubleImg, 1080, 607, 2, false}},
        FeedMatchCase{"autoWithoutImages", kFeedNone, 1080, 2340, false, 0, {FeedAdStyle::leftTextRightImg, 1080, 607, 0, false}},
        FeedMatchCase{"autoWithFiveImages", kFeedNone, 1080, 2340, false, 5, {FeedAdStyle::leftTextRightImg, 1080, 607, 5, false}},
        FeedMatchCase{"autoNegativeCountPassedThrough", kFeedNone, 1080, 2340, false, -4, {FeedAdStyle::leftTextRightImg, 1080, 607, -4, false}},
        FeedMatchCase{"mixedBelow300", kFeedLowMinimum, 280, 2340, false, 5, {FeedAdStyle::singleImg, 280, 157, 5, false}},
        FeedMatchCase{"mixedAt300", kFeedLowMinimum, 300, 2340, false, 0, {FeedAdStyle::leftTextRightImg, 300, 168, 0, false}},
        FeedMatchCase{"rightTextBelow300", [](FeedAdConfig::Builder& b) { b.setContainerWidthRange(100, 1980).setFeedAdStyle(FeedAdStyle::leftImgRightText); },
                  290, 2340, false, 1, {FeedAdStyle::singleImg, 290, 163, 1, false}},
        FeedMatchCase{"narrowBelow200", kFeedLowMinimum, 199, 2340, false, 4, {FeedAdStyle::singleImg, 199, 111, 4, false}},
        FeedMatchCase{"paddingsNarrowTheWidth", [](FeedAdConfig::Builder& b) { b.setPadding(40, 999, 40, 999); },
                  1080, 2340, false, 1, {FeedAdStyle::singleImg, 1000, 562, 1, false}},
        FeedMatchCase{"paddingsWiderThanScreen", [](FeedAdConfig::Builder& b) { b.setPadding(900, 0, 900, 0).setContainerWidthRange(0, 1980); },
                  1080, 2340, false, 1, {FeedAdStyle::singleImg, 0, 1, 1, false}},
        FeedMatchCase{"invertedRangeMinimumWins", [](FeedAdConfig::Builder& b) { b.setContainerWidthRange(700, 500); },
                  1080, 2340, false, 2, {FeedAdStyle::doubleImg, 700, 393, 2, false}},
        FeedMatchCase{"squareRatio", [](FeedAdConfig::Builder& b) { b.setAspectRatio(1).setMaxContainerHeight(5000); },
                  1080, 2340, false, 1, {FeedAdStyle::singleImg, 1080, 1080, 1, false}},
        FeedMatchCase{"tinyRatioFloorsAtOneHundredth", [](FeedAdConfig::Builder& b) { b.setAspectRatio(1e-6).setMaxContainerHeight(kFeedMatcherMax); },
                  1080, kFeedMatcherMax, false, 1, {FeedAdStyle::singleImg, 1080, 108000, 1, false}},
        FeedMatchCase{"infiniteRatioGivesHeightOne", [](FeedAdConfig::Builder& b) { b.setAspectRatio(std::numeric_limits<double>::infinity()); },
                  1080, 2340, false, 1, {FeedAdStyle::singleImg, 1080, 1, 1, false}},
        // Values near the integer limits saturate rather than wrap.
        FeedMatchCase{"paddingOverflowSaturates", [](FeedAdConfig::Builder& b) { b.setPadding(kFeedMatcherMin, 0, 0, 0).setContainerWidthRange(0, kFeedMatcherMax); },
                  kFeedMatcherMax, 2340, false, 1, {FeedAdStyle::singleImg, kFeedMatcherMax, 800, 1, false}},
        FeedMatchCase{"negativeOverflowIsZero", [](FeedAdConfig::Builder& b) { b.setPadding(kFeedMatcherMax, 0, kFeedMatcherMax, 0).setContainerWidthRange(0, kFeedMatcherMax); },
                  kFeedMatcherMin, 2340, false, 1, {FeedAdStyle::singleImg, 0, 1, 1, false}},
        FeedMatchCase{"hugeLandscapeSaturates", [](FeedAdConfig::Builder& b) { b.setLandscapeWidthRatio(4).setContainerWidthRange(0, kFeedMatcherMax); },
                  kFeedMatcherMax, 2340, true, 1, {FeedAdStyle::singleImg, kFeedMatcherMax, 800, 1, true}},
        FeedMatchCase{"nanLandscapeRatioCountsAsOne", [](FeedAdConfig::Builder& b) { b.setLandscapeWidthRatio(std::nanf("")); },
                  1080, 2340, true, 3, {FeedAdStyle::threeImg, 1080, 607, 3, true}},
        FeedMatchCase{"infiniteLandscapeRatioCountsAsOne", [](FeedAdConfig::Builder& b) { b.setLandscapeWidthRatio(std::numeric_limits<float>::infinity()); },
                  1080, 2340, true, 3, {FeedAdStyle::threeImg, 1080, 607, 3, true}},
        FeedMatchCase{"negativeLandscapeRatioRaisedToMinimum", [](FeedAdConfig::Builder& b) { b.setLandscapeWidthRatio(-1); },
                  1080, 2340, true, 2, {FeedAdStyle::doubleImg, 320, 180, 2, true}},
        FeedMatchCase{"negativeMaximumHeightIsKept", [](FeedAdConfig::Builder& b) { b.setMaxContainerHeight(-5); },
                  1080, 2340, false, 2, {FeedAdStyle::singleImg, 1080, -5, 2, false}}),
    [](const ::testing::TestParamInfo<FeedMatchCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(FeedStyleMatcherTest, DescriptionReadsAsTheAndroidToString) {
    // Checks the text of a real match through toString(), and then of a result made by hand
    // through description(), so both ways to the same text are covered. The style appears as its
    // raw name, not its display name.
    const auto config = FeedAdConfig::Builder().build();
    const FeedMatch portrait = FeedStyleMatcher::matchOptimalStyle(1080, 2340, false, 3, *config);
    EXPECT_EQ(portrait.toString(),
              "StyleMatchResult{style=THREE_IMG, containerWidth=1080, containerHeight=607, imageCount=3, "
              "isLandscape=false}");
    // Constructed directly because matching is not needed for formatting: the class accepts any
    // values, and a negative width and the largest 64-bit height must print in full.
    EXPECT_EQ(FeedMatch(FeedAdStyle::leftImgRightText, -1, kFeedMatcherMax, 0, true).description(),
              "StyleMatchResult{style=LEFT_IMG_RIGHT_TEXT, containerWidth=-1, containerHeight=9223372036854775807, "
              "imageCount=0, isLandscape=true}");
}

// Each unequal case changes exactly one field from the base, so a comparison that left out a field
// would fail on that field's line. A field added to the result needs a line of its own.
TEST(FeedStyleMatcherTest, ResultsAreEqualOnlyWhenEveryFieldIs) {
    const FeedMatch base(FeedAdStyle::doubleImg, 1080, 607, 2, false);
    EXPECT_EQ(base, FeedMatch(FeedAdStyle::doubleImg, 1080, 607, 2, false));
    EXPECT_NE(base, FeedMatch(FeedAdStyle::threeImg, 1080, 607, 2, false));
    EXPECT_NE(base, FeedMatch(FeedAdStyle::doubleImg, 1081, 607, 2, false));
    EXPECT_NE(base, FeedMatch(FeedAdStyle::doubleImg, 1080, 608, 2, false));
    EXPECT_NE(base, FeedMatch(FeedAdStyle::doubleImg, 1080, 607, 3, false));
    EXPECT_NE(base, FeedMatch(FeedAdStyle::doubleImg, 1080, 607, 2, true));
}

// Fixes the two orders that are easy to swap: a layout is rows then columns, while an item size is
// width then height. The extra parentheses round each Pair keep the comma inside the braces from
// splitting the macro's arguments.
TEST(FeedStyleMatcherTest, GridLayoutAndItemSize) {
    using Pair = std::array<std::int64_t, 2>;
    // Counts below one, down to the lowest integer, still give one cell, so a caller always gets a
    // layout it can divide by.
    EXPECT_EQ(FeedStyleMatcher::calculateGridLayout(kFeedMatcherMin), (Pair{1, 1}));
    EXPECT_EQ(FeedStyleMatcher::calculateGridLayout(0), (Pair{1, 1}));
    EXPECT_EQ(FeedStyleMatcher::calculateGridLayout(1), (Pair{1, 1}));
    EXPECT_EQ(FeedStyleMatcher::calculateGridLayout(2), (Pair{1, 2}));
    EXPECT_EQ(FeedStyleMatcher::calculateGridLayout(3), (Pair{2, 2}));
    // The grid stops growing at 2x2: any count from three up uses it, however large.
    EXPECT_EQ(FeedStyleMatcher::calculateGridLayout(kFeedMatcherMax), (Pair{2, 2}));

    // One row and two columns: the width is halved to 540 and the height stays 607. Swapped
    // arguments would give 1080 and 303 instead.
    EXPECT_EQ(FeedStyleMatcher::calculateGridItemSize(1080, 607, 1, 2), (Pair{540, 607}));
    EXPECT_EQ(FeedStyleMatcher::calculateGridItemSize(1080, 607, 2, 2), (Pair{540, 303}));
    // Zero rows or columns count as one, which keeps the division defined and returns the whole
    // container.
    EXPECT_EQ(FeedStyleMatcher::calculateGridItemSize(1080, 607, 0, 0), (Pair{1080, 607}));
    // Negative divisors count as one too. This also rules out dividing the lowest integer by -1,
    // the one quotient that does not fit in 64 bits.
    EXPECT_EQ(FeedStyleMatcher::calculateGridItemSize(1080, 607, -3, kFeedMatcherMin), (Pair{1080, 607}));
    // Truncation toward zero, and no overflow at the lower limit.
    EXPECT_EQ(FeedStyleMatcher::calculateGridItemSize(-7, kFeedMatcherMin, 2, 2), (Pair{-3, kFeedMatcherMin / 2}));
    // Uses the helpers together as a caller would: three images give 2 rows and 2 columns, passed
    // on in that same order, and 607 / 2 is truncated to 303.
    const auto [rows, columns] = FeedStyleMatcher::calculateGridLayout(3);
    EXPECT_EQ(FeedStyleMatcher::calculateGridItemSize(1080, 607, rows, columns), (Pair{540, 303}));
}

}  // namespace
}  // namespace qor
